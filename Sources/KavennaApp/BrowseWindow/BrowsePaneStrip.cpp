#include "KavennaApp/BrowseWindow/BrowsePaneStrip.hpp"

#include <algorithm>

#include <gtk/gtk.h>
#include <gtkmm/scrollbar.h>

#include "KavennaApp/BrowseWindow/BrowseWindowStyle.hpp"
#include "KavennaApp/Widgets/AppTheme.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"

namespace kvn {

namespace {

std::size_t paneIndex(ResponsiveWidth width) { return static_cast<std::size_t>(width.caseValue()); }

}  // namespace

BrowsePaneStrip::BrowsePaneStrip(BrowseModel& model, std::function<void()> onCancelCapture,
                                 CaptureWidths widths)
    : model_(model), onCancelCapture_(std::move(onCancelCapture)), widths_(widths) {
  BrowseWindowStyle::install();
  for (const ResponsiveWidth width : {ResponsiveWidth::pc, ResponsiveWidth::tablet,
                                      ResponsiveWidth::sp}) {
    columns_[paneIndex(width)] = std::make_unique<BrowsePaneColumn>(width, widths_[width]);
    columns_[paneIndex(width)]->set_valign(Gtk::Align::START);
  }

  row_.set_margin(spacing);
  row_.set_halign(Gtk::Align::START);
  row_.set_valign(Gtk::Align::START);
  scroller_.set_policy(Gtk::PolicyType::AUTOMATIC, Gtk::PolicyType::AUTOMATIC);
  scroller_.set_hexpand(true);
  scroller_.set_vexpand(true);
  scroller_.add_css_class(BrowseWindowStyle::stripClass);
  // The scrolled window's own viewport would scroll to every widget that takes the focus.
  viewport_.set_scroll_to_focus(false);
  viewport_.set_child(row_);
  scroller_.set_child(viewport_);
  set_child(scroller_);

  spinner_.set_size_request(48, 48);
  progress_.add_css_class(BrowseWindowStyle::calloutClass);
  progress_.add_css_class(AppTheme::secondaryTextClass);
  progress_.set_wrap(true);
  progress_.set_justify(Gtk::Justification::CENTER);
  cancel_.set_label(KVNLocalization::text("取り込みを中止"));
  cancel_.add_css_class("destructive-action");
  cancel_.set_halign(Gtk::Align::CENTER);
  cancel_.signal_clicked().connect([this] {
    if (onCancelCapture_) onCancelCapture_();
  });
  coverContent_.add_css_class(BrowseWindowStyle::busyPanelClass);
  coverContent_.set_halign(Gtk::Align::CENTER);
  coverContent_.set_valign(Gtk::Align::CENTER);
  coverContent_.set_vexpand(true);
  coverContent_.append(spinner_);
  coverContent_.append(progress_);
  coverContent_.append(cancel_);
  // The cover's background fills the strip and takes the clicks meant for the panes.
  coverBackground_.add_css_class(BrowseWindowStyle::busyCoverClass);
  coverBackground_.append(coverContent_);
  cover_.set_transition_type(Gtk::RevealerTransitionType::CROSSFADE);
  cover_.set_transition_duration(coverFadeMilliseconds);
  cover_.set_child(coverBackground_);
  cover_.set_halign(Gtk::Align::FILL);
  cover_.set_valign(Gtk::Align::FILL);
  cover_.set_reveal_child(false);
  cover_.set_visible(false);
  cover_.set_can_target(false);
  // Once faded out, the cover leaves the strip.
  cover_.property_child_revealed().signal_changed().connect([this] {
    if (!cover_.get_child_revealed() && !cover_.get_reveal_child()) cover_.set_visible(false);
  });
  add_overlay(cover_);

  propertyChanged_ = model_.signalPropertyChanged().connect([this](BrowseModel::Property) {
    refresh();
  });
  connectPaneSignals();
  refresh();
}

BrowsePaneStrip::~BrowsePaneStrip() {
  propertyChanged_.disconnect();
  disconnectPaneSignals();
  // The web views go back to the model unharmed.
  for (auto& column : columns_) column->detach();
  for (BrowsePaneColumn* column : shownColumns()) row_.remove(*column);
}

int BrowsePaneStrip::panesContentWidth(const BrowseModelState& state,
                                       const CaptureWidths& widths) {
  const std::vector<ResponsiveWidth> shown = shownWidths(state);
  int total = 2 * spacing + spacing * static_cast<int>(shown.size() - 1);
  for (const ResponsiveWidth width : shown) total += widths.points(width);
  return total;
}

int BrowsePaneStrip::neededWidth() const {
  int minimum = 0;
  int natural = 0;
  int ignored = 0;
  viewport_.measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, ignored, ignored);
  int needed = std::max(minimum, natural);
  const Gtk::Widget* scrollBar = scroller_.get_vscrollbar();
  if (!scroller_.get_overlay_scrolling() && scrollBar) {
    scrollBar->measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, ignored, ignored);
    needed += natural;
  }
  return needed;
}

std::vector<ResponsiveWidth> BrowsePaneStrip::shownWidths(const BrowseModelState& state) {
  std::vector<ResponsiveWidth> shown;
  if (state.responsivePanesLoaded) shown.push_back(ResponsiveWidth::sp);
  if (state.responsivePanesLoaded && state.tabletPaneLoaded) {
    shown.push_back(ResponsiveWidth::tablet);
  }
  shown.push_back(ResponsiveWidth::pc);
  return shown;
}

BrowsePaneColumn& BrowsePaneStrip::column(ResponsiveWidth width) {
  return *columns_[paneIndex(width)];
}

std::vector<BrowsePaneColumn*> BrowsePaneStrip::shownColumns() {
  std::vector<BrowsePaneColumn*> shown;
  for (const ResponsiveWidth width : placed_) shown.push_back(&column(width));
  return shown;
}

void BrowsePaneStrip::refresh() {
  placeColumns();
  refreshPanes();
  refreshCover();
}

void BrowsePaneStrip::placeColumns() {
  const std::vector<ResponsiveWidth> wanted = shownWidths(model_.state());
  if (wanted == placed_) return;
  // Columns that stay keep their web views in place, so their pages are not disturbed.
  for (BrowsePaneColumn* shown : shownColumns()) {
    if (std::find(wanted.begin(), wanted.end(), shown->width()) != wanted.end()) continue;
    shown->detach();
    row_.remove(*shown);
  }
  BrowsePaneColumn* previous = nullptr;
  for (const ResponsiveWidth width : wanted) {
    BrowsePaneColumn& shown = column(width);
    const bool inRow = std::find(placed_.begin(), placed_.end(), width) != placed_.end();
    if (!inRow) {
      shown.attach(model_.pane(paneIndex(width)).widget());
      if (previous) {
        row_.insert_child_after(shown, *previous);
      } else {
        row_.prepend(shown);
      }
    } else if (previous) {
      row_.reorder_child_after(shown, *previous);
    } else {
      row_.reorder_child_at_start(shown);
    }
    previous = &shown;
  }
  placed_ = wanted;
  // The row is at least as wide as its panes need, whatever the window's width.
  row_.set_size_request(panesContentWidth(model_.state(), widths_) - 2 * spacing, -1);
}

void BrowsePaneStrip::refreshPanes() {
  const BrowseModelState& state = model_.state();
  for (const ResponsiveWidth width : placed_) {
    const bool adjusted = model_.isAdjusting(width);
    const std::size_t index = paneIndex(width);
    const BrowsePaneStatus status = model_.paneStatus(model_.pane(index));
    column(width).setLook(BrowsePaneColumn::Look{
        .status = status,
        .isAdjusted = adjusted,
        .isDimmed = state.activeAdjustmentWidth.has_value() && !adjusted,
        .failure = status == BrowsePaneStatus::failed ? model_.paneFailure(index) : std::nullopt,
    });
  }
}

void BrowsePaneStrip::refreshCover() {
  const BrowseModelState& state = model_.state();
  const std::string message = state.capturePhase.message();
  progress_.set_text(message.empty() ? KVNLocalization::text("取り込み中…") : message);
  if (state.isBusy == cover_.get_reveal_child()) return;
  if (state.isBusy) {
    cover_.set_visible(true);
    cover_.set_can_target(true);
    spinner_.start();
    cover_.set_reveal_child(true);
  } else {
    cover_.set_can_target(false);
    spinner_.stop();
    cover_.set_reveal_child(false);
  }
}

void BrowsePaneStrip::connectPaneSignals() {
  // A pane's status follows its own loading and URL, which change without the model
  // publishing anything when another pane keeps the window loading.
  for (std::size_t index = 0; index < columns_.size(); ++index) {
    GtkWidget* widget = model_.pane(index).widget();
    if (!widget) continue;
    for (const char* signal : {"notify::is-loading", "notify::uri"}) {
      const unsigned long handler =
          g_signal_connect(widget, signal, G_CALLBACK(&BrowsePaneStrip::onPaneNotify), this);
      g_object_ref(widget);
      paneHandlers_.emplace_back(widget, handler);
    }
  }
}

void BrowsePaneStrip::disconnectPaneSignals() {
  for (const auto& [object, handler] : paneHandlers_) {
    g_signal_handler_disconnect(object, handler);
    g_object_unref(object);
  }
  paneHandlers_.clear();
}

void BrowsePaneStrip::onPaneNotify(void*, void*, void* data) {
  static_cast<BrowsePaneStrip*>(data)->refreshPanes();
}

}  // namespace kvn
