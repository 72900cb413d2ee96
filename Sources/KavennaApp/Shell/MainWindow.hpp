#pragma once

#include <gtkmm/applicationwindow.h>
#include <gtkmm/box.h>
#include <gtkmm/overlay.h>
#include <sigc++/connection.h>

#include "KVNPlatform/Defaults/UserDefaults.hpp"
#include "KavennaApp/MainWindow/ContentView.hpp"
#include "KavennaApp/MainWindow/DropOverlay.hpp"
#include "KavennaApp/Updates/DirectDistributionBanner.hpp"

namespace kvn {

// The library window "main", titled "Kavenna", never smaller than 960 × 640. It shows the
// application's menu bar and one column: the update banner as its first row, then the root view
// of the library, which the application puts in with `setRootView`; until then the column shows
// the application's icon and name. While a URL dragged from a browser hovers over the library's
// root view, the drop overlay covers the root view.
//
// Closing the window only hides it: the scene is a single window, and showing it again brings
// back the same window with the same root view.
//
// A window made with a settings store opens at the size and maximised state kept there
// (`MainWindowFrame`), fitted to the work area of its monitor, and keeps them there again each
// time it is hidden or closed and when it goes away while shown (the application quitting).
class MainWindow : public Gtk::ApplicationWindow {
 public:
  // The window's name, as the application's scene identifier.
  static constexpr const char* identifier = "main";
  static constexpr int minimumWidth = 960;
  static constexpr int minimumHeight = 640;

  // `updates` is the update check the banner shows and runs while the window is open; it must
  // outlive the window. With `frameSettings` the window's size is kept in that store, which
  // must outlive the window; without, the window opens at its minimum size and keeps nothing.
  explicit MainWindow(DirectDistributionManager& updates, UserDefaults* frameSettings = nullptr);
  // The same window showing the library: its root view is made with `content`, whose view model
  // and settings store must outlive the window; the window's size is kept in that store.
  MainWindow(DirectDistributionManager& updates, ContentView::Services content);
  ~MainWindow() override;

  // Replaces the content below the banner with the root view; the window takes ownership of a
  // managed widget.
  void setRootView(Gtk::Widget& rootView);
  // The root view, or null while the placeholder is shown.
  Gtk::Widget* rootView() const { return rootView_; }
  // The library's root view when the window was made with one; null otherwise.
  ContentView* contentView() const { return dynamic_cast<ContentView*>(rootView_); }

  // The update banner, the column's first row.
  DirectDistributionBanner& updateBanner() { return *banner_; }
  // The overlay shown while a URL hovers over the library's root view.
  DropOverlay& dropOverlay() { return dropOverlay_; }

 private:
  void restoreFrame();
  void keepFrame();

  UserDefaults* frameSettings_ = nullptr;
  sigc::connection hidden_;
  Gtk::Box column_;
  DirectDistributionBanner* banner_ = nullptr;
  // The column's second row, which stacks the drop overlay over its child: the placeholder,
  // then the root view.
  Gtk::Overlay contentFrame_;
  DropOverlay dropOverlay_;
  sigc::connection dropTargeted_;
  Gtk::Widget* content_ = nullptr;
  Gtk::Widget* rootView_ = nullptr;
};

}  // namespace kvn
