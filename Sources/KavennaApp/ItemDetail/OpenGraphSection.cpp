/*
 * Shows a page's Open Graph and Twitter card metadata as a foldable list with a thumbnail and a
 * button for the social preview. update() picks the metadata and image file from the displayed
 * generation or the item, rebuilds the field rows, and stores the file and version in members. The
 * image itself is loaded only while the section is unfolded, either by update() or by toggle(),
 * and both go through loadImage(). Folding keeps the rows but drops the picture and its load.
 */
#include "KavennaApp/ItemDetail/OpenGraphSection.hpp"

#include <algorithm>
#include <array>

#include "KVNCore/Library/LibraryStore.hpp"
#include "KVNCore/Text/DisplayText.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/ItemDetail/ItemDetailStyle.hpp"
#include "KavennaApp/Library/LibraryViewModel.hpp"
#include "KavennaApp/Thumbnails/CaptureThumbnailService.hpp"
#include "KavennaApp/Widgets/AccessibleLabel.hpp"
#include "KavennaApp/Widgets/AppTheme.hpp"
#include "KavennaApp/Widgets/PointingHandCursor.hpp"
#include "KavennaApp/Widgets/QueriedTooltip.hpp"
#include "KavennaApp/Widgets/SymbolAndTitle.hpp"
#include "KavennaApp/Widgets/WrappingLabel.hpp"

namespace kvn {

namespace {

using KVNLocalization::text;

// The least width of the label column of the field rows.
constexpr int fieldLabelWidth = 110;
// A field value longer than this is cut for display.
constexpr std::size_t maximumShownValueBytes = 4'000;

}  // namespace

OpenGraphSection::OpenGraphSection(const ItemDetailServices& services)
    : ItemDetailSection(Gtk::Orientation::VERTICAL, 0),
      services_(services),
      headerContent_(Gtk::Orientation::HORIZONTAL, 6),
      details_(Gtk::Orientation::VERTICAL, 4),
      fieldRows_(Gtk::Orientation::VERTICAL, 4),
      imageLoad_(services) {
  ItemDetailStyle::install();
  chevron_.set_size_request(12, -1);
  symbol_.set_from_icon_name("text-x-generic-symbolic");
  headerLabel_.add_css_class(ItemDetailStyle::calloutClass);
  headerLabel_.set_xalign(0);
  headerLabel_.set_hexpand(true);
  headerContent_.append(chevron_);
  headerContent_.append(symbol_);
  headerContent_.append(headerLabel_);
  header_.set_child(headerContent_);
  header_.add_css_class("flat");
  header_.set_hexpand(true);
  setQueriedTooltip(header_, text("クリックして OGP / SNS 情報を表示 / 非表示"));
  pointingHandCursor(header_);
  header_.signal_clicked().connect([this] { toggle(); });
  append(header_);

  details_.set_margin_top(4);
  // With shrinking allowed the texture sets no minimum size; the size request made in
  // loadImage()'s callback gives the picture its room.
  image_.set_can_shrink(true);
  image_.set_content_fit(Gtk::ContentFit::CONTAIN);
  image_.set_halign(Gtk::Align::START);
  image_.set_overflow(Gtk::Overflow::HIDDEN);
  image_.add_css_class(ItemDetailStyle::ogImageClass);
  image_.set_visible(false);
  setAccessibleLabel(image_, text("OGP 画像のサムネイル"));
  details_.append(image_);
  details_.append(fieldRows_);
  preview_.set_child(makeSymbolAndTitle("send-to-symbolic",
                                        *Gtk::make_managed<Gtk::Label>(text("SNS プレビューを開く"))));
  preview_.set_halign(Gtk::Align::START);
  preview_.set_margin_top(6);
  setQueriedTooltip(
      preview_,
      text("X / Facebook / LINE / Slack / Discord での見え方と OGP の検証結果を表示します"));
  // The item id is read at the click, so the handler uses the one stored by the latest update().
  preview_.signal_clicked().connect([this] {
    if (services_.openSocialPreview) services_.openSocialPreview(itemID_);
  });
  details_.append(preview_);
  append(details_);
  // Applies the initial fold state to the chevron and details. The section as a whole stays hidden
  // until update() finds metadata.
  showExpansion();
  set_visible(false);
}

// Returns label and value pairs in the fixed order of the table. Absent and empty values are both
// left out, so metadata with only a title and an empty description gives one row.
std::vector<std::pair<std::string, std::string>> OpenGraphSection::rows(const OGPMetadata& ogp) {
  // Holds pointers to the optionals, so no string is copied until a row is really made.
  const std::array<std::pair<const char*, const std::optional<std::string>*>, 9> fields{{
      {"og:title", &ogp.ogTitle},
      {"og:description", &ogp.ogDescription},
      {"og:image", &ogp.ogImage},
      {"og:type", &ogp.ogType},
      {"og:url", &ogp.ogUrl},
      {"twitter:card", &ogp.twitterCard},
      {"twitter:title", &ogp.twitterTitle},
      {"twitter:description", &ogp.twitterDescription},
      {"twitter:image", &ogp.twitterImage},
  }};
  std::vector<std::pair<std::string, std::string>> result;
  for (const auto& [label, value] : fields) {
    if (*value && !(*value)->empty()) result.emplace_back(label, **value);
  }
  return result;
}

void OpenGraphSection::update(const ItemDetailContext& context) {
  const ItemMetadata& item = context.item;
  const CaptureGeneration* generation = context.displayGeneration;
  itemID_ = item.id;
  // The choice is for the whole record, not field by field: if the generation's metadata has only
  // a title, only that title is listed, and the item's description is not mixed in.
  const std::optional<OGPMetadata>& ogp =
      generation && generation->ogp ? generation->ogp : item.ogp;
  set_visible(ogp.has_value());
  if (!ogp) {
    // Stops a load for a section that is now hidden and forgets its key, so metadata arriving
    // later loads its picture afresh if the section is still unfolded.
    imageLoad_.reset();
    return;
  }
  // The header speaks of the item's saved image, whichever generation is shown.
  headerLabel_.set_text(
      text("OGP / SNS（%@）", {text(item.ogImage ? "og.jpg 保存済み" : "画像未取得")}));

  while (Gtk::Widget* child = fieldRows_.get_first_child()) fieldRows_.remove(*child);
  // A new group for the new labels. It gives every name the width of the widest, so the values
  // line up: if one name needs 130 and the others fit in 110, all of them get 130.
  fieldNames_ = Gtk::SizeGroup::create(Gtk::SizeGroup::Mode::HORIZONTAL);
  for (const auto& [label, value] : rows(*ogp)) {
    auto& row = *Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    auto& name = *Gtk::make_managed<Gtk::Label>(label);
    auto& shown = *Gtk::make_managed<Gtk::Label>(DisplayText::shown(value, maximumShownValueBytes));
    for (Gtk::Label* part : {&name, &shown}) {
      part->add_css_class(ItemDetailStyle::captionClass);
      part->add_css_class(AppTheme::secondaryTextClass);
      part->set_xalign(0);
      part->set_valign(Gtk::Align::START);
    }
    // A name is shown whole ("twitter:description" is wider than the column's least width);
    // in a pane too narrow even for that it wraps.
    name.set_size_request(fieldLabelWidth, -1);
    name.set_wrap(true);
    name.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    fieldNames_->add_widget(name);
    shown.set_wrap(true);
    shown.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    floorWrapMeasure(shown);
    shown.set_selectable(true);
    // The value takes the width left beside the name column.
    shown.set_hexpand(true);
    row.append(name);
    row.append(shown);
    fieldRows_.append(row);
  }

  // Chosen separately from the metadata: a generation with its own metadata but no image file of
  // its own still shows the item's image. The reference binds to one of the two existing fields
  // and is used only within this call.
  const std::optional<std::string>& fileName =
      generation && generation->ogImageFile ? generation->ogImageFile : item.ogImage;
  // Cleared first, so a missing or refused file name leaves no path from an earlier update behind.
  imageFile_.reset();
  if (fileName) {
    try {
      imageFile_ = context.viewModel.store().imageURL(item.id, *fileName);
    } catch (const std::exception&) {
      // An unsafe file name: no thumbnail, no message.
    }
  }
  // Becomes part of both the load key and the request, so a changed version loads the picture
  // again even when the path is the same.
  imageVersion_ = CaptureThumbnailService::cacheVersion(
      generation ? generation->capturedAt : item.capture.capturedAt);
  preview_.set_sensitive(static_cast<bool>(services_.openSocialPreview));
  // While folded nothing is loaded; the file and version just stored wait for toggle().
  if (expanded_) loadImage();
}

// Changes only the fold state and the picture. The rows were already filled by update(), so
// unfolding does not need a new context.
void OpenGraphSection::toggle() {
  expanded_ = !expanded_;
  showExpansion();
  if (expanded_) {
    loadImage();
  } else {
    // Closing the section stops its load; opening it again loads anew.
    imageLoad_.reset();
    image_.set_paintable({});
    image_.set_visible(false);
  }
}

void OpenGraphSection::showExpansion() {
  chevron_.set_from_icon_name(expanded_ ? "pan-down-symbolic" : "pan-end-symbolic");
  details_.set_visible(expanded_);
}

void OpenGraphSection::loadImage() {
  // The key is the path, "|" and the version, or just "-" without a file. The "-" is recorded as a
  // key too, so repeated updates without an image return early below.
  const std::string key = imageFile_ ? imageFile_->string() + "|" + imageVersion_ : "-";
  std::optional<ItemDetailServices::ImageRequest> request;
  if (imageFile_) {
    request = ItemDetailServices::ImageRequest{
        .file = *imageFile_,
        .maxPixelWidth = imagePixelSize,
        .maxPixelHeight = imagePixelSize,
        .maxBytes = imageMaximumBytes,
        .kind = ItemDetailServices::ImageRequest::Kind::pageImage,
        .cacheVersion = imageVersion_,
    };
  }
  // Must precede the clearing: load() does not call the callback for a current key, so the picture
  // would be hidden by every update and never come back.
  if (imageLoad_.isCurrent(key)) return;
  // The old picture goes first: a picture at hand arrives within the call below.
  image_.set_paintable({});
  image_.set_visible(false);
  imageLoad_.load(key, request, [this](Glib::RefPtr<Gdk::Texture> texture) {
    image_.set_paintable(texture);
    image_.set_visible(static_cast<bool>(texture));
    if (!texture) return;
    // A picture lower than the display height keeps its own height; a higher one is scaled down in
    // proportion. For example, a 300 × 100 texture shown 50 high gets a width of 300 * 50 / 100 =
    // 150. The inner max avoids dividing by zero, and the outer one keeps a very narrow picture at
    // least 1 wide.
    const int height = std::min(imageDisplayHeight, texture->get_intrinsic_height());
    const int width = std::max(
        1, texture->get_intrinsic_width() * height / std::max(1, texture->get_intrinsic_height()));
    image_.set_size_request(width, height);
  });
}

}  // namespace kvn
