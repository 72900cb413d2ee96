#include "KavennaApp/BrowseWindow/BrowsePaneColumn.hpp"

#include <cstdint>

#include <gtk/gtk.h>

#include "KavennaApp/BrowseWindow/BrowseWindowStyle.hpp"
#include "KavennaApp/Widgets/AppTheme.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"

namespace kvn {

namespace {

void setAccessibleHidden(Gtk::Widget& widget, bool hidden) {
  gtk_accessible_update_state(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_STATE_HIDDEN,
                              hidden ? TRUE : FALSE, -1);
}

// Takes a widget out of the container it is in, keeping it alive while the caller holds it.
void takeFromParent(GtkWidget* widget) {
  GtkWidget* parent = gtk_widget_get_parent(widget);
  if (!parent) return;
  if (GTK_IS_OVERLAY(parent) && gtk_overlay_get_child(GTK_OVERLAY(parent)) == widget) {
    gtk_overlay_set_child(GTK_OVERLAY(parent), nullptr);
  } else if (GTK_IS_BOX(parent)) {
    gtk_box_remove(GTK_BOX(parent), widget);
  } else if (GTK_IS_WINDOW(parent)) {
    gtk_window_set_child(GTK_WINDOW(parent), nullptr);
  } else {
    gtk_widget_unparent(widget);
  }
}

}  // namespace

BrowsePaneColumn::BrowsePaneColumn(ResponsiveWidth width, CaptureWidths::Size size)
    : width_(width), size_(size) {
  BrowseWindowStyle::install();
  set_name(std::string("browse-pane-") + std::string(width.rawValue()));

  dot_.add_css_class(BrowseWindowStyle::dotBaseClass);
  dot_.set_size_request(7, 7);
  dot_.set_valign(Gtk::Align::CENTER);
  setAccessibleHidden(dot_, true);

  title_.set_text(KVNLocalization::text("%@（%lldpx）",
                                        {width.label(), static_cast<std::int64_t>(size.points)}));
  height_.set_text(
      KVNLocalization::text("表示高 %lldpx", {static_cast<std::int64_t>(size.viewportHeight)}));
  for (Gtk::Label* label : {&title_, &height_, &status_, &markLabel_}) {
    label->add_css_class(BrowseWindowStyle::captionClass);
    label->set_valign(Gtk::Align::CENTER);
  }
  for (Gtk::Label* label : {&title_, &height_, &status_}) {
    label->add_css_class(AppTheme::secondaryTextClass);
  }
  // The header never widens the column: the longer texts give way first.
  title_.set_ellipsize(Pango::EllipsizeMode::END);
  height_.set_ellipsize(Pango::EllipsizeMode::END);

  markIcon_.set_from_icon_name("emblem-ok-symbolic");
  markIcon_.set_pixel_size(12);
  markLabel_.set_text(KVNLocalization::text("調整対象"));
  mark_.add_css_class(BrowseWindowStyle::adjustmentMarkClass);
  mark_.set_valign(Gtk::Align::CENTER);
  mark_.append(markIcon_);
  mark_.append(markLabel_);
  mark_.set_visible(false);

  header_.append(dot_);
  header_.append(title_);
  header_.append(height_);
  header_.append(status_);
  header_.append(mark_);
  header_.set_parent(*this);

  frame_.add_css_class(BrowseWindowStyle::paneFrameClass);
  frame_.set_overflow(Gtk::Overflow::HIDDEN);
  frame_.set_size_request(size.points, webViewHeight(size.viewportHeight));
  outline_.add_css_class(BrowseWindowStyle::paneOutlineClass);
  outline_.set_can_target(false);
  buildFailurePanel();
  frame_.add_overlay(failurePanel_);
  frame_.add_overlay(outline_);
  frame_.set_parent(*this);

  // The cover is the last child, so it is drawn over the rest and picked first.
  dimming_.add_css_class(BrowseWindowStyle::dimmingClass);
  dimming_.set_visible(false);
  dimming_.set_parent(*this);

  setLook(Look{});
}

BrowsePaneColumn::~BrowsePaneColumn() {
  detach();
  header_.unparent();
  frame_.unparent();
  dimming_.unparent();
}

void BrowsePaneColumn::attach(GtkWidget* webView) {
  if (webView == webView_) return;
  detach();
  if (!webView) return;
  g_object_ref(webView);
  takeFromParent(webView);
  gtk_widget_set_size_request(webView, size_.points, webViewHeight(size_.viewportHeight));
  gtk_overlay_set_child(frame_.gobj(), webView);
  webView_ = webView;
}

void BrowsePaneColumn::detach() {
  if (!webView_) return;
  GtkWidget* webView = webView_;
  webView_ = nullptr;
  if (gtk_overlay_get_child(frame_.gobj()) == webView) gtk_overlay_set_child(frame_.gobj(), nullptr);
  g_object_unref(webView);
}

void BrowsePaneColumn::setLook(const Look& look) {
  if (lookShown_ && look == look_) return;
  if (lookShown_) dot_.remove_css_class(BrowseWindowStyle::dotClass(look_.status));
  look_ = look;
  lookShown_ = true;
  dot_.add_css_class(BrowseWindowStyle::dotClass(look.status));
  status_.set_text(label(look.status));
  // A ready pane's status reads green, a failed one's in the warning colour, every other one
  // in the secondary text colour.
  const char* statusColour = look.status == BrowsePaneStatus::ready    ? AppTheme::successTextClass
                             : look.status == BrowsePaneStatus::failed ? AppTheme::warningTextClass
                                                                       : AppTheme::secondaryTextClass;
  for (const char* colour :
       {AppTheme::successTextClass, AppTheme::warningTextClass, AppTheme::secondaryTextClass}) {
    if (colour != statusColour) status_.remove_css_class(colour);
  }
  status_.add_css_class(statusColour);
  showFailure(look.failure);
  mark_.set_visible(look.isAdjusted);
  if (look.isAdjusted) {
    outline_.add_css_class(BrowseWindowStyle::adjustedOutlineClass);
  } else {
    outline_.remove_css_class(BrowseWindowStyle::adjustedOutlineClass);
  }
  dimming_.set_visible(look.isDimmed);
  setAccessibleHidden(*this, look.isDimmed);
}

void BrowsePaneColumn::buildFailurePanel() {
  failurePanel_.add_css_class(BrowseWindowStyle::failurePanelClass);
  failurePanel_.set_valign(Gtk::Align::FILL);
  failurePanel_.set_halign(Gtk::Align::FILL);
  failureTitle_.set_text(KVNLocalization::text("このページを読み込めませんでした"));
  failureTitle_.add_css_class(BrowseWindowStyle::failureTitleClass);
  failureAddress_.set_selectable(true);
  failureAddress_.set_wrap(true);
  failureAddress_.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
  failureAddress_.add_css_class(BrowseWindowStyle::failureAddressClass);
  failureDetail_.add_css_class(BrowseWindowStyle::captionClass);
  failureDetail_.add_css_class(AppTheme::tertiaryTextClass);
  failureHint_.add_css_class(AppTheme::secondaryTextClass);
  for (Gtk::Label* label :
       {&failureTitle_, &failureAddress_, &failureReason_, &failureHint_, &failureDetail_}) {
    label->set_xalign(0);
    label->set_wrap(true);
    label->set_halign(Gtk::Align::FILL);
    failurePanel_.append(*label);
  }
  failurePanel_.set_visible(false);
}

void BrowsePaneColumn::showFailure(const std::optional<BrowsePaneFailure>& failure) {
  failurePanel_.set_visible(failure.has_value());
  if (!failure) return;
  failureAddress_.set_text(failure->url);
  failureReason_.set_text(failure->reason());
  const auto hint = failure->hint();
  failureHint_.set_text(hint.value_or(""));
  failureHint_.set_visible(hint.has_value());
  const auto detail = failure->shownDetail();
  failureDetail_.set_text(detail.value_or(""));
  failureDetail_.set_visible(detail.has_value());
}

int BrowsePaneColumn::headerHeight() const {
  int minimum = 0, natural = 0, minimumBaseline = -1, naturalBaseline = -1;
  header_.measure(Gtk::Orientation::VERTICAL, size_.points, minimum, natural, minimumBaseline,
                  naturalBaseline);
  return natural;
}

Gtk::SizeRequestMode BrowsePaneColumn::get_request_mode_vfunc() const {
  return Gtk::SizeRequestMode::CONSTANT_SIZE;
}

void BrowsePaneColumn::measure_vfunc(Gtk::Orientation orientation, int, int& minimum,
                                     int& natural, int& minimumBaseline,
                                     int& naturalBaseline) const {
  minimumBaseline = -1;
  naturalBaseline = -1;
  if (orientation == Gtk::Orientation::HORIZONTAL) {
    minimum = natural = size_.points;
  } else {
    minimum = natural = headerHeight() + headerGap + webViewHeight(size_.viewportHeight);
  }
}

void BrowsePaneColumn::size_allocate_vfunc(int width, int height, int) {
  const int header = headerHeight();
  // The header's children are measured for their own allocation by the header box.
  int minimum = 0, natural = 0, minimumBaseline = -1, naturalBaseline = -1;
  header_.measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, minimumBaseline,
                  naturalBaseline);
  header_.size_allocate(Gtk::Allocation(0, 0, width, header), -1);
  frame_.measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, minimumBaseline,
                 naturalBaseline);
  frame_.size_allocate(
      Gtk::Allocation(0, header + headerGap, width, webViewHeight(size_.viewportHeight)), -1);
  if (dimming_.get_visible()) {
    dimming_.measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, minimumBaseline,
                     naturalBaseline);
    dimming_.size_allocate(Gtk::Allocation(0, 0, width, height), -1);
  }
}

}  // namespace kvn
