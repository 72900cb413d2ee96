/*
 * Shows a captured item's favicon, title, address and capture state, and lets the user open or
 * copy the address. The constructor builds three rows of widgets once, and update() then only
 * changes what they hold. It keeps the raw address in url_, which the two button handlers read at
 * the moment of a click, while the label gets a display form. The favicon takes a path of its own:
 * its file and a version go to faviconLoad_, whose callback fills the picture or leaves it hidden.
 */
#include "KavennaApp/ItemDetail/ItemHeaderSection.hpp"

#include <gdkmm/clipboard.h>

#include "KVNCore/Library/LibraryStore.hpp"
#include "KVNCore/Text/DisplayText.hpp"
#include "KVNCore/URL/HostSafetyPolicy.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/ItemDetail/DetailChip.hpp"
#include "KavennaApp/ItemDetail/ItemDetailStyle.hpp"
#include "KavennaApp/Library/LibraryViewModel.hpp"
#include "KavennaApp/Thumbnails/CaptureThumbnailService.hpp"
#include "KavennaApp/Widgets/AccessibleLabel.hpp"
#include "KavennaApp/Widgets/AppTheme.hpp"
#include "KavennaApp/Widgets/QueriedTooltip.hpp"
#include "KavennaApp/Widgets/SymbolAndTitle.hpp"
#include "KavennaApp/Widgets/WrappingLabel.hpp"

namespace kvn {

using KVNLocalization::text;

ItemHeaderSection::ItemHeaderSection(const ItemDetailServices& services)
    : ItemDetailSection(Gtk::Orientation::VERTICAL, 6),
      services_(services),
      titleRow_(Gtk::Orientation::HORIZONTAL, 8),
      urlRow_(Gtk::Orientation::HORIZONTAL, 4),
      statusRow_(Gtk::Orientation::HORIZONTAL, 8),
      faviconLoad_(services) {
  ItemDetailStyle::install();
  fillDetailChip(truncated_, "edit-cut-symbolic", text("高さ上限で切り詰め"));
  fillDetailChip(waiting_, "alarm-symbolic", text("撮影待ち"));

  favicon_.set_size_request(faviconDisplaySize, faviconDisplaySize);
  // The texture may be up to 64 pixels wide while the picture is shown at 16; without shrinking,
  // the texture's own size would become the picture's minimum.
  favicon_.set_can_shrink(true);
  favicon_.set_content_fit(Gtk::ContentFit::CONTAIN);
  // Keeps the icon at the top of the row when the title wraps to several lines.
  favicon_.set_valign(Gtk::Align::START);
  favicon_.set_margin_top(5);
  favicon_.add_css_class(ItemDetailStyle::ogImageClass);
  favicon_.set_overflow(Gtk::Overflow::HIDDEN);
  favicon_.set_visible(false);
  favicon_.set_can_target(false);
  title_.add_css_class(ItemDetailStyle::titleClass);
  title_.set_selectable(true);
  // Selectable with the pointer, but not a stop of the keyboard focus: the first focus of the
  // window would otherwise select the whole title.
  title_.set_focusable(false);
  title_.set_wrap(true);
  // Breaks inside a word only when the word does not fit a line, so a long unbroken title cannot
  // force the pane wider.
  title_.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
  floorWrapMeasure(title_);
  title_.set_xalign(0);
  title_.set_hexpand(true);
  // A title holding "<b>" or "&" is shown with those characters and is not parsed as Pango markup.
  title_.set_use_markup(false);
  titleRow_.append(favicon_);
  titleRow_.append(title_);
  append(titleRow_);

  urlLabel_.add_css_class(ItemDetailStyle::calloutClass);
  // Cutting the middle keeps both the host at the start and the last part of the path readable.
  urlLabel_.set_ellipsize(Pango::EllipsizeMode::MIDDLE);
  urlLabel_.set_single_line_mode(true);
  urlLabel_.set_xalign(0);
  urlButton_.set_child(urlLabel_);
  urlButton_.add_css_class("link");
  urlButton_.add_css_class("flat");
  setQueriedTooltip(urlButton_, text("この URL をブラウザで開きます"));
  // The button takes no spare width, so the copy button follows directly after the address.
  urlButton_.set_hexpand(false);
  urlButton_.signal_clicked().connect([this] { openURL(); });
  copyButton_.set_child(makeSymbol("edit-copy-symbolic"));
  copyButton_.add_css_class("flat");
  copyButton_.get_child()->add_css_class(AppTheme::secondaryTextClass);
  setQueriedTooltip(copyButton_, text("URL をコピー"));
  setAccessibleLabel(copyButton_, text("URL をコピー"));
  copyButton_.signal_clicked().connect([this] { copyURL(); });
  urlRow_.append(urlButton_);
  urlRow_.append(copyButton_);
  append(urlRow_);

  statusRow_.append(status_);
  statusRow_.append(truncated_);
  statusRow_.append(waiting_);
  append(statusRow_);
}

// Can run any number of times on the same widgets: each value is set anew from the record, and
// only the favicon is skipped when its key has not changed.
void ItemHeaderSection::update(const ItemDetailContext& context) {
  const ItemMetadata& item = context.item;
  title_.set_text(DisplayText::shown(item.title));
  url_ = item.url;
  urlLabel_.set_text(DisplayText::shown(item.url));
  // An address the capture rule refuses (not http or https, no host, a host captures may not
  // reach) is shown and can be copied, but is not handed to the browser: the button is off.
  urlButton_.set_sensitive(static_cast<bool>(services_.openURL) &&
                           HostSafetyPolicy::isAllowedCaptureURL(item.url));
  status_.show(item.capture.captureStatus, item.capture.failureReason);
  truncated_.set_visible(item.capture.truncated);
  waiting_.set_visible(item.isCaptureWaiting());
  loadFavicon(context);
}

// Tests the same two conditions that set the button's sensitivity, so the address is checked at
// the point where it is handed over as well.
void ItemHeaderSection::openURL() {
  if (!services_.openURL || !HostSafetyPolicy::isAllowedCaptureURL(url_)) return;
  services_.openURL(url_);
}

// Copies the raw address from url_, not the label's display form.
void ItemHeaderSection::copyURL() { get_clipboard()->set_text(url_); }

void ItemHeaderSection::loadFavicon(const ItemDetailContext& context) {
  const ItemMetadata& item = context.item;
  const std::string version = CaptureThumbnailService::cacheVersion(item.capture.capturedAt);
  // A favicon "icon.png" gives the key "icon.png|" plus the version, and a missing one gives "-|"
  // plus the version. The item id is left out because a pane shows one item for its whole life.
  const std::string key = item.favicon.value_or("-") + "|" + version;
  std::optional<ItemDetailServices::ImageRequest> request;
  if (item.favicon) {
    try {
      request = ItemDetailServices::ImageRequest{
          .file = context.viewModel.store().imageURL(item.id, *item.favicon),
          .maxPixelWidth = faviconPixelSize,
          .maxPixelHeight = faviconPixelSize,
          .maxBytes = faviconMaximumBytes,
          .kind = ItemDetailServices::ImageRequest::Kind::pageImage,
          .cacheVersion = version,
      };
    } catch (const std::exception&) {
      // A file name the library refuses (a path, a name outside the item folder): no favicon.
    }
  }
  // Must come before the clearing below: for an unchanged key load() returns without calling the
  // callback, so a cleared favicon would stay hidden. A load that ended with no picture is
  // likewise not tried again until the key changes.
  if (faviconLoad_.isCurrent(key)) return;
  // The old favicon goes first: a picture at hand arrives within the call below.
  favicon_.set_paintable({});
  favicon_.set_visible(false);
  // Capturing this is sound because faviconLoad_ is the last member declared, so it is destroyed
  // first and drops its load while the picture still exists.
  faviconLoad_.load(key, request, [this](Glib::RefPtr<Gdk::Texture> texture) {
    favicon_.set_paintable(texture);
    favicon_.set_visible(static_cast<bool>(texture));
  });
}

}  // namespace kvn
