#include "KavennaApp/Shell/MainWindow.hpp"

#include <utility>

#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include "KavennaApp/Shell/MainWindowFrame.hpp"
#include "KavennaApp/Widgets/AppTheme.hpp"
#include "KavennaApp/Widgets/MonitorWorkarea.hpp"
#include "KavennaApp/Widgets/WindowFocusGuard.hpp"

namespace kvn {

namespace {

// The placeholder's icon: large enough to read as the application's mark on an empty window.
constexpr int placeholderIconSize = 128;

Gtk::Widget& makePlaceholder() {
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
  box->add_css_class(AppTheme::chromeBackgroundClass);
  box->set_valign(Gtk::Align::FILL);
  box->set_halign(Gtk::Align::FILL);
  auto* icon = Gtk::make_managed<Gtk::Image>();
  icon->set_from_icon_name("com.tavimoro.Kavenna");
  icon->set_pixel_size(placeholderIconSize);
  icon->set_vexpand(true);
  icon->set_valign(Gtk::Align::END);
  auto* name = Gtk::make_managed<Gtk::Label>("Kavenna");
  name->add_css_class("title-1");
  name->set_vexpand(true);
  name->set_valign(Gtk::Align::START);
  box->append(*icon);
  box->append(*name);
  return *box;
}

}  // namespace

MainWindow::MainWindow(DirectDistributionManager& updates, UserDefaults* frameSettings)
    : frameSettings_(frameSettings), column_(Gtk::Orientation::VERTICAL) {
  set_title("Kavenna");
  set_name(identifier);
  set_size_request(minimumWidth, minimumHeight);
  set_default_size(minimumWidth, minimumHeight);
  restoreFrame();
  set_show_menubar(true);
  set_hide_on_close(true);
  add_css_class(AppTheme::chromeBackgroundClass);
  banner_ = Gtk::make_managed<DirectDistributionBanner>(updates);
  column_.append(*banner_);
  content_ = &makePlaceholder();
  contentFrame_.set_vexpand(true);
  contentFrame_.set_child(*content_);
  contentFrame_.add_overlay(dropOverlay_);
  column_.append(contentFrame_);
  set_child(column_);
  // The item detail is rebuilt for every item chosen, often while one of its buttons has the
  // focus (the one that opened a dialog or a menu keeps it after it closes), and the menu bar
  // takes the focus under the pointer: the window's keys must reach the library all the same.
  WindowFocusGuard::install(*this);
}

MainWindow::~MainWindow() {
  // The application quitting takes the window away while it is shown, without hiding it first.
  hidden_.disconnect();
  if (get_visible()) keepFrame();
  dropTargeted_.disconnect();
}

MainWindow::MainWindow(DirectDistributionManager& updates, ContentView::Services content)
    : MainWindow(updates, &content.defaults) {
  setRootView(*Gtk::make_managed<ContentView>(std::move(content)));
}

void MainWindow::restoreFrame() {
  if (!frameSettings_) return;
  const MainWindowFrame frame = MainWindowFrame::restored(
      MainWindowFrame::read(*frameSettings_), {.width = minimumWidth, .height = minimumHeight},
      MonitorWorkarea::forNewWindow());
  set_default_size(frame.width, frame.height);
  if (frame.maximized) maximize();
  // Closing hides the window, as does the application; either way the size is kept then.
  hidden_ = signal_hide().connect([this] { keepFrame(); });
}

void MainWindow::keepFrame() {
  if (!frameSettings_) return;
  MainWindowFrame frame;
  // The default size is the size the window has when not maximised: the toolkit follows the
  // user's resizing in it but leaves it while the window is maximised.
  get_default_size(frame.width, frame.height);
  frame.maximized = is_maximized();
  frame.write(*frameSettings_);
}

void MainWindow::setRootView(Gtk::Widget& rootView) {
  // Removing a managed widget from the column destroys it, so the view in place stays.
  if (&rootView == content_) return;
  dropTargeted_.disconnect();
  dropOverlay_.set_visible(false);
  contentFrame_.unset_child();
  rootView_ = &rootView;
  content_ = &rootView;
  rootView.set_vexpand(true);
  contentFrame_.set_child(rootView);
  if (ContentView* content = contentView()) {
    dropTargeted_ = content->urlDrop().signalTargetedChanged().connect(
        [this](bool targeted) { dropOverlay_.set_visible(targeted); });
  }
}

}  // namespace kvn
