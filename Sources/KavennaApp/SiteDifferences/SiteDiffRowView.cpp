/*
 * Draws one list entry as a row of widgets that is built once and then filled again for each entry
 * bound to it. The constructor lays out the widgets and connects the button, bind writes an
 * entry's values into them, and unbind lets the entry go. Because a row is reused, bind has to
 * undo whatever the previous entry left behind. The bound entry is also what the button reads when
 * it is pressed.
 */
#include "KavennaApp/SiteDifferences/SiteDiffRowView.hpp"

#include <utility>

#include "KVNLocalization/Formats/UserFacingDateFormat.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/SiteDifferences/SiteDiffStyle.hpp"
#include "KavennaApp/Widgets/AppTheme.hpp"

namespace kvn {

namespace {

using KVNLocalization::text;

std::string failureText(SiteDiffFailedPage::Reason reason) {
  switch (reason) {
    case SiteDiffFailedPage::Reason::unreadableImage:
      return text("画像を読み込めません（ファイルがないか壊れています）");
    case SiteDiffFailedPage::Reason::incomparableImages:
      return text("画像の大きさが違いすぎて比較できません");
  }
  // Reached only by a value outside the enumeration, as both reasons return above.
  return {};
}

}  // namespace

SiteDiffRowView::SiteDiffRowView(Actions actions)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 10),
      actions_(std::move(actions)),
      texts_(Gtk::Orientation::VERTICAL, 2) {
  set_margin_top(2);
  set_margin_bottom(2);

  badge_.set_size_request(badgeWidth, -1);
  badge_.set_xalign(1);
  badge_.set_valign(Gtk::Align::CENTER);
  badge_.add_css_class(SiteDiffStyle::badgeClass);
  append(badge_);

  texts_.set_valign(Gtk::Align::CENTER);
  // The texts take the spare width, which pushes the button to the trailing edge.
  texts_.set_hexpand(true);
  title_.set_xalign(0);
  title_.set_single_line_mode(true);
  title_.set_ellipsize(Pango::EllipsizeMode::END);
  texts_.append(title_);
  dates_.set_xalign(0);
  dates_.set_ellipsize(Pango::EllipsizeMode::END);
  dates_.add_css_class(SiteDiffStyle::captionClass);
  dates_.add_css_class(AppTheme::secondaryTextClass);
  texts_.append(dates_);
  failure_.set_xalign(0);
  failure_.set_wrap(true);
  failure_.add_css_class(SiteDiffStyle::captionClass);
  failure_.add_css_class(SiteDiffStyle::orangeClass);
  failure_.set_visible(false);
  texts_.append(failure_);
  append(texts_);

  compare_.set_label(text("比較"));
  compare_.set_valign(Gtk::Align::CENTER);
  compare_.signal_clicked().connect([this] {
    // The action may replace the list and unbind this row; it works on its own copy.
    if (!entry_ || !actions_.openCompare) return;
    const std::string id = entry_->row().id;
    actions_.openCompare(id);
  });
  append(compare_);
}

SiteDiffRowView::~SiteDiffRowView() {
  // Runs while the row's own members still exist, so the callback can still use the reference it
  // gets.
  if (actions_.destroyed) actions_.destroyed(*this);
}

void SiteDiffRowView::bind(const Glib::RefPtr<SiteDiffEntry>& entry) {
  entry_ = entry;
  // A null entry leaves the widgets showing their previous contents, but the button then does
  // nothing.
  if (!entry_) return;
  const SiteDiffRow& row = entry_->row();
  // All three tone classes go first; a red left from the previous entry would stay beside the new
  // tone, and badgeTone would report it.
  badge_.remove_css_class(AppTheme::secondaryTextClass);
  badge_.remove_css_class(SiteDiffStyle::orangeClass);
  badge_.remove_css_class(SiteDiffStyle::redClass);
  // A failed entry keeps this dash, since its row holds a ratio of 0 that would otherwise read as
  // no change.
  SiteDiffBadge badge{.text = "—", .tone = SiteDiffBadge::Tone::secondary};
  if (!entry_->failure()) badge = SiteDiffBadge::forRatio(row.changedRatio);
  badge_.set_text(badge.text);
  switch (badge.tone) {
    case SiteDiffBadge::Tone::secondary:
      badge_.add_css_class(AppTheme::secondaryTextClass);
      break;
    case SiteDiffBadge::Tone::orange:
      badge_.add_css_class(SiteDiffStyle::orangeClass);
      break;
    case SiteDiffBadge::Tone::red:
      badge_.add_css_class(SiteDiffStyle::redClass);
      break;
  }
  title_.set_text(row.title);
  const DateFormatter& dates = UserFacingDateFormat::dateTimeFormatter();
  dates_.set_text(dates.string(row.olderDate) + " → " + dates.string(row.newerDate));
  // Set on every bind, so a reason shown for the previous entry is hidden again for a compared
  // page.
  failure_.set_visible(entry_->failure().has_value());
  if (entry_->failure()) failure_.set_text(failureText(*entry_->failure()));
}

void SiteDiffRowView::unbind() { entry_.reset(); }

SiteDiffBadge::Tone SiteDiffRowView::badgeTone() const {
  if (badge_.has_css_class(SiteDiffStyle::redClass)) return SiteDiffBadge::Tone::red;
  if (badge_.has_css_class(SiteDiffStyle::orangeClass)) return SiteDiffBadge::Tone::orange;
  return SiteDiffBadge::Tone::secondary;
}

}  // namespace kvn
