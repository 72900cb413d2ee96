#pragma once

#include <string>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <sigc++/connection.h>

#include "KavennaApp/ItemDetail/ItemDetailServices.hpp"
#include "KavennaApp/Widgets/WideOrStackedLayout.hpp"

namespace kvn {

class LibraryViewModel;

// The green banner under the action bar right after a capture of the shown item: it confirms
// the save and offers the two next steps, comparing the new generation with the previous
// successful one and going on to the next page waiting for capture. It is shown while the view
// model names the item as just captured (for 8 seconds after a successful capture) and follows
// the view model's announcements; it stops following them when it goes. Main thread only.
class PostCaptureNextStepSection : public Gtk::Box {
 public:
  explicit PostCaptureNextStepSection(const ItemDetailServices& services);
  ~PostCaptureNextStepSection() override;

  // Shows the banner for `itemID` of `viewModel`; `canCompare` tells whether the item has two
  // comparable generations.
  void show(LibraryViewModel& viewModel, const std::string& itemID, bool canCompare);

  // Moves to the capture-waiting folder, selects the first waiting item other than the shown
  // one and opens the capture browser on it.
  void captureNextWaiting();

  // For tests.
  Gtk::Label& message() { return message_; }
  Gtk::Button& compareButton() { return compare_; }
  Gtk::Button& nextWaitingButton() { return nextWaiting_; }

 private:
  void refresh();

  ItemDetailServices services_;
  LibraryViewModel* viewModel_ = nullptr;
  std::string itemID_;
  bool canCompare_ = false;
  sigc::connection changes_;
  Gtk::Box title_;
  Gtk::Label message_;
  Gtk::Box spacer_;
  Gtk::Button compare_;
  Gtk::Button nextWaiting_;
  // The message with the buttons beside it or, in a narrow pane, under it; it goes before the
  // widgets it lays out.
  WideOrStackedLayout layout_;
};

}  // namespace kvn
