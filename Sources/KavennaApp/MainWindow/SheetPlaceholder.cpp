/*
 * Builds a titled modal window in which the button and the window's own controls end on one path:
 * the button calls close(), which raises the close request, and that request runs dismiss().
 */
#include "KavennaApp/MainWindow/SheetPlaceholder.hpp"

#include <utility>

#include <gtkmm/box.h>

#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/MainWindow/MainWindowStyle.hpp"

namespace kvn {

namespace {

constexpr int padding = 20;
constexpr int spacing = 16;

}  // namespace

SheetPlaceholder::SheetPlaceholder(Gtk::Window* parent, const std::string& title,
                                   std::function<void()> onDismiss)
    : title_(title), close_(KVNLocalization::text("閉じる")), onDismiss_(std::move(onDismiss)) {
  set_title(title);
  set_modal(true);
  set_hide_on_close(true);
  set_default_size(defaultWidth, defaultHeight);
  if (parent) set_transient_for(*parent);

  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, spacing);
  column->set_margin(padding);
  title_.add_css_class(MainWindowStyle::headlineClass);
  title_.set_wrap(true);
  title_.set_vexpand(true);
  column->append(title_);
  close_.set_halign(Gtk::Align::END);
  close_.signal_clicked().connect([this] { close(); });
  column->append(close_);
  set_child(*column);
  set_default_widget(close_);

  // Connected ahead of the default handler, which hides the window because of set_hide_on_close;
  // returning false lets the request go on to it.
  signal_close_request().connect(
      [this] {
        dismiss();
        return false;
      },
      false);
}

void SheetPlaceholder::dismiss() {
  // The member is emptied before the call, so a second close request, even one raised inside the
  // callback, finds nothing to run.
  std::function<void()> onDismiss = std::exchange(onDismiss_, nullptr);
  if (onDismiss) onDismiss();
}

}  // namespace kvn
