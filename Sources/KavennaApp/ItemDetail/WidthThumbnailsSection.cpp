/*
 * Fills a row with clickable previews of one capture generation and loads their images one at a
 * time. update() turns the context into sources, slots and a key; a change to them rebuilds the
 * cells, and a new key also empties the cache and starts loadNext() from index 0. Image boxes
 * register their pictures in targets_, and showLoaded() fills those whose path matches a finished
 * load. Cells and click handlers refer to sources_ by index, so sources_ and slots_ have to change
 * together and be followed by rebuild(). token_ ties pending callbacks to the generation they were
 * started for.
 */
#include "KavennaApp/ItemDetail/WidthThumbnailsSection.hpp"

#include <glibmm/main.h>
#include <gtkmm/button.h>
#include <gtkmm/fixed.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>

#include <array>
#include <utility>

#include "KVNCore/Library/LibraryStore.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/ItemDetail/ItemDetailStyle.hpp"
#include "KavennaApp/Library/LibraryViewModel.hpp"
#include "KavennaApp/Thumbnails/CaptureThumbnailService.hpp"
#include "KavennaApp/Widgets/AccessibleLabel.hpp"
#include "KavennaApp/Widgets/AppTheme.hpp"
#include "KavennaApp/Widgets/QueriedTooltip.hpp"
#include "KavennaApp/Widgets/SymbolAndTitle.hpp"

namespace kvn {

namespace {

using KVNLocalization::text;

// The miniatures of the all-widths cell and how far each is moved from the next.
constexpr int miniatureWidth = 52;
constexpr int miniatureHeight = 78;
constexpr double miniatureStepX = 14;
constexpr double miniatureStepY = 5;
// The cell shows at most three miniatures.
constexpr std::size_t maximumMiniatures = 3;
// The grid badge's size and where its centre sits from the cell's centre.
constexpr int badgeSize = 22;
constexpr int badgeOffsetX = 30;
constexpr int badgeOffsetY = -45;

constexpr std::array<ResponsiveWidth, 3> smallToLarge{ResponsiveWidth::sp, ResponsiveWidth::tablet,
                                                      ResponsiveWidth::pc};

Gtk::Label& captionLabel(const std::string& title) {
  auto& label = *Gtk::make_managed<Gtk::Label>(title);
  label.add_css_class(ItemDetailStyle::caption2Class);
  label.add_css_class(AppTheme::secondaryTextClass);
  label.set_single_line_mode(true);
  return label;
}

// A symbol in the middle of the box it fills.
Gtk::Image& centredSymbol(const char* iconName) {
  auto& symbol = makeSymbol(iconName);
  symbol.set_hexpand(true);
  symbol.set_vexpand(true);
  symbol.set_halign(Gtk::Align::CENTER);
  symbol.set_valign(Gtk::Align::CENTER);
  return symbol;
}

}  // namespace

WidthThumbnailsSection::WidthThumbnailsSection(const ItemDetailServices& services)
    : ItemDetailSection(Gtk::Orientation::VERTICAL, 0),
      services_(services),
      row_(Gtk::Orientation::HORIZONTAL, 12) {
  ItemDetailStyle::install();
  row_.set_valign(Gtk::Align::START);
  append(row_);
  set_visible(false);
}

// Expires the weak pointers held by pending image and idle callbacks, so they return before
// touching this object.
WidthThumbnailsSection::~WidthThumbnailsSection() { token_.reset(); }

std::vector<ResponsiveWidth> WidthThumbnailsSection::missingResponsiveWidths(
    const CaptureGeneration& generation) {
  std::vector<ResponsiveWidth> failed;
  if (!generation.variants) return failed;
  // The PC width is not looked at here, so it adds no failed cell. With an sp variant that has a
  // path and a tablet variant that has none, the result is {tablet}.
  for (ResponsiveWidth width : {ResponsiveWidth::sp, ResponsiveWidth::tablet}) {
    const auto variant = generation.variants->variant(width);
    if (variant && !variant->path) failed.push_back(width);
  }
  return failed;
}

// Walks the fixed width order and searches the sources for each width, so a source wins over a
// failure mark for the same width. Sources {pc, sp} with tablet failed give sp at index 1, tablet
// as failed, then pc at index 0.
std::vector<WidthThumbnailsSection::Slot> WidthThumbnailsSection::slots(
    const std::vector<PreviewSource>& sources, const std::vector<ResponsiveWidth>& failedWidths) {
  std::vector<Slot> result;
  for (ResponsiveWidth width : smallToLarge) {
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < sources.size(); ++i) {
      if (sources[i].width == width) {
        found = i;
        break;
      }
    }
    if (found) {
      result.push_back(Slot::available(width, *found));
    } else if (std::find(failedWidths.begin(), failedWidths.end(), width) != failedWidths.end()) {
      result.push_back(Slot::failed(width));
    }
  }
  return result;
}

void WidthThumbnailsSection::update(const ItemDetailContext& context) {
  const CaptureGeneration* generation = context.displayGeneration;
  std::vector<PreviewSource> sources;
  std::string key;
  if (generation) {
    const LibraryStore& store = context.viewModel.store();
    const std::string& itemID = context.item.id;
    const PreviewSource::ImageURLResolver resolve =
        [&store, &itemID](const std::string& name) -> std::optional<std::filesystem::path> {
      try {
        return store.imageURL(itemID, name);
      } catch (const std::exception&) {
        // A name the library refuses leaves its width out of the row.
        return std::nullopt;
      }
    };
    sources = PreviewSource::responsiveSources(*generation, resolve);
    // The key joins the item id, the image path and the capture time's version with bars, with "-"
    // for an absent path. loadNext() later cuts out the part after the last bar as the cache
    // version.
    key = context.item.id + "|" + generation->path.value_or("-") + "|" +
          CaptureThumbnailService::cacheVersion(generation->capturedAt);
  }
  const std::vector<Slot> newSlots =
      generation ? slots(sources, missingResponsiveWidths(*generation)) : std::vector<Slot>{};
  // Failed widths alone do not show the section; there has to be at least one preview.
  set_visible(generation && !sources.empty());
  if (key == generationKey_ && sources == sources_ && newSlots == slots_) return;
  const bool sameGeneration = key == generationKey_;
  generationKey_ = key;
  sources_ = std::move(sources);
  slots_ = newSlots;
  if (!sameGeneration) {
    // Dropping the token makes callbacks of the old generation return early. The cache has to be
    // empty before rebuild(), which shows whatever is in it.
    token_.reset();
    interest_.reset();
    cache_.clear();
    loading_ = false;
  }
  rebuild(context.item.title);
  if (!sameGeneration && !sources_.empty()) {
    // Only the token's lifetime matters, not its value. A generation without sources gets none.
    token_ = std::make_shared<int>(0);
    loadNext(0);
  }
}

void WidthThumbnailsSection::rebuild(const std::string& title) {
  // These entries hold raw pointers into the cells removed below, so they go first.
  targets_.clear();
  while (Gtk::Widget* child = row_.get_first_child()) row_.remove(*child);
  for (const Slot& slot : slots_) {
    row_.append(slot.sourceIndex ? availableCell(title, *slot.sourceIndex)
                                 : missingCell(slot.width));
  }
  if (sources_.size() >= 2) row_.append(allWidthsCell(title));
  for (const auto& [path, texture] : cache_) {
    (void)texture;
    showLoaded(path);
  }
}

// Stacks a hidden picture over a placeholder and records both in targets_, so that showLoaded()
// can swap them later. The same path can be registered twice, by a preview cell and by its
// miniature.
Gtk::Widget& WidthThumbnailsSection::imageBox(const std::string& path, int width, int height,
                                              const char* boxClass) {
  auto& overlay = *Gtk::make_managed<Gtk::Overlay>();
  overlay.set_size_request(width, height);
  overlay.set_halign(Gtk::Align::CENTER);
  overlay.set_valign(Gtk::Align::START);
  overlay.set_overflow(Gtk::Overflow::HIDDEN);
  overlay.add_css_class(boxClass);
  auto& placeholder = *Gtk::make_managed<Gtk::Box>();
  placeholder.add_css_class(ItemDetailStyle::previewPlaceholderClass);
  auto& symbol = centredSymbol("image-x-generic-symbolic");
  symbol.add_css_class(AppTheme::tertiaryTextClass);
  placeholder.append(symbol);
  overlay.set_child(placeholder);
  auto& picture = *Gtk::make_managed<Gtk::Picture>();
  picture.set_content_fit(Gtk::ContentFit::COVER);
  // Without this the picture would ask for at least the texture's own size and could widen the
  // cell.
  picture.set_can_shrink(true);
  picture.set_size_request(width, height);
  picture.set_visible(false);
  picture.set_can_target(false);
  overlay.add_overlay(picture);
  targets_.push_back(PictureTarget{.path = path, .picture = &picture, .placeholder = &placeholder});
  return overlay;
}

Gtk::Widget& WidthThumbnailsSection::availableCell(const std::string& title,
                                                   std::size_t sourceIndex) {
  const PreviewSource& source = sources_[sourceIndex];
  auto& content = *Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
  content.append(imageBox(source.imageURL.string(), cellWidth, cellHeight,
                          ItemDetailStyle::previewClass));
  content.append(captionLabel(source.label));
  auto& button = *Gtk::make_managed<Gtk::Button>();
  button.add_css_class(ItemDetailStyle::plainButtonClass);
  button.set_child(content);
  setQueriedTooltip(button, text("%@ の画像を原寸で表示します", {source.label}));
  // The viewer is a window of its own; without it the preview is shown but cannot be opened.
  button.set_sensitive(static_cast<bool>(services_.openPreview));
  // Title and index are copied, while sources_ is read at the click. The index still fits, since
  // update() rebuilds the cells whenever it replaces sources_.
  button.signal_clicked().connect([this, title, sourceIndex] {
    if (services_.openPreview) services_.openPreview(title, sources_, sourceIndex);
  });
  auto& cell = *Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
  cell.set_valign(Gtk::Align::START);
  cell.append(button);
  std::string accessible = text("%@ の画像を表示", {source.label});
  if (source.adjustmentCount > 0) {
    // Under the button, so that it reads in full whether or not the viewer can be opened.
    const std::string adjustment = text("調整あり・%lld件", {source.adjustmentCount});
    auto& label = *Gtk::make_managed<Gtk::Label>(adjustment);
    label.add_css_class(ItemDetailStyle::caption2Class);
    label.add_css_class(ItemDetailStyle::semiboldClass);
    label.add_css_class(ItemDetailStyle::accentTextClass);
    label.set_ellipsize(Pango::EllipsizeMode::END);
    // The tiny natural width together with the ellipsis keeps a long adjustment text from widening
    // the cell; the size request then gives it the 84 points of the image box.
    label.set_max_width_chars(1);
    label.set_size_request(cellWidth, -1);
    cell.append(label);
    accessible = text("%@ の画像を表示、%@", {source.label, adjustment});
  }
  setAccessibleLabel(button, accessible);
  return cell;
}

Gtk::Widget& WidthThumbnailsSection::missingCell(ResponsiveWidth width) {
  // A failed width has no source to take a label from, so its points come from the captureWidths
  // service, or from a default CaptureWidths when the service is not set.
  const CaptureWidths widths = services_.captureWidths ? services_.captureWidths() : CaptureWidths{};
  auto& cell = *Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
  cell.set_valign(Gtk::Align::START);
  auto& box = *Gtk::make_managed<Gtk::Box>();
  box.set_size_request(cellWidth, cellHeight);
  box.set_halign(Gtk::Align::CENTER);
  box.add_css_class(ItemDetailStyle::missingWidthClass);
  auto& symbol = centredSymbol("dialog-warning-symbolic");
  symbol.set_pixel_size(24);
  box.append(symbol);
  cell.append(box);
  cell.append(captionLabel(width.labelWithPoints(widths.points(width))));
  const std::string help = text("%@幅は撮影に失敗しました", {width.label()});
  setQueriedTooltip(cell, help);
  setAccessibleLabel(cell, help);
  return cell;
}

Gtk::Widget& WidthThumbnailsSection::allWidthsCell(const std::string& title) {
  auto& cell = *Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
  auto& fixed = *Gtk::make_managed<Gtk::Fixed>();
  fixed.set_size_request(cellWidth, cellHeight);
  fixed.set_halign(Gtk::Align::CENTER);
  fixed.set_overflow(Gtk::Overflow::HIDDEN);
  fixed.add_css_class(ItemDetailStyle::allWidthsClass);
  const std::size_t count = std::min(sources_.size(), maximumMiniatures);
  // Shifts are counted from the middle of the stack, so it stays centred for two or three
  // miniatures. With three the shifts are -1, 0 and 1, giving x = 2, 16, 30 and y = 12, 17, 22;
  // with two they are -0.5 and 0.5, giving x = 9, 23 and y = 14.5, 19.5.
  const double centre = (static_cast<double>(count) - 1) * 0.5;
  for (std::size_t i = 0; i < count; ++i) {
    Gtk::Widget& miniature = imageBox(sources_[i].imageURL.string(), miniatureWidth,
                                      miniatureHeight, ItemDetailStyle::miniatureClass);
    const double shift = static_cast<double>(i) - centre;
    fixed.put(miniature, (cellWidth - miniatureWidth) / 2.0 + shift * miniatureStepX,
              (cellHeight - miniatureHeight) / 2.0 + shift * miniatureStepY);
  }
  auto& badge = makeSymbol("view-grid-symbolic");
  badge.add_css_class(ItemDetailStyle::badgeClass);
  badge.set_size_request(badgeSize - 10, badgeSize - 10);
  // Fixed places a child by its top left corner, so half the badge size is taken off the centre: x
  // = 42 + 30 - 11 = 61 and y = 56 - 45 - 11 = 0.
  fixed.put(badge, cellWidth / 2.0 + badgeOffsetX - badgeSize / 2.0,
            cellHeight / 2.0 + badgeOffsetY - badgeSize / 2.0);
  cell.append(fixed);
  cell.append(captionLabel(text("すべて")));
  auto& button = *Gtk::make_managed<Gtk::Button>();
  button.add_css_class(ItemDetailStyle::plainButtonClass);
  button.set_child(cell);
  button.set_valign(Gtk::Align::START);
  setQueriedTooltip(button, text("撮影済みの幅をまとめて横並びで表示します"));
  setAccessibleLabel(button, text("すべての幅をまとめて表示"));
  button.set_sensitive(static_cast<bool>(services_.openPreview));
  // An index one past the last source asks for all widths side by side, so with three sources it
  // is 3.
  button.signal_clicked().connect([this, title] {
    if (services_.openPreview) services_.openPreview(title, sources_, sources_.size());
  });
  return button;
}

// Loads one preview, then schedules itself for the next index until the sources run out. Cached
// paths are skipped, and the chain also ends when there is no loader or no token.
void WidthThumbnailsSection::loadNext(std::size_t index) {
  while (index < sources_.size() && cache_.contains(sources_[index].imageURL.string())) ++index;
  if (index >= sources_.size() || !services_.loadImage || !token_) {
    loading_ = false;
    return;
  }
  loading_ = true;
  const std::string path = sources_[index].imageURL.string();
  std::weak_ptr<int> current = token_;
  const ItemDetailServices::ImageRequest request{
      .file = sources_[index].imageURL,
      .maxPixelWidth = previewPixelWidth,
      .maxPixelHeight = previewPixelHeight,
      .maxLongEdge = previewMaxLongEdge,
      .kind = ItemDetailServices::ImageRequest::Kind::capturePreview,
      .cacheVersion = generationKey_.substr(generationKey_.rfind('|') + 1),
  };
  // The returned handle is stored only after loadImage returns. A next load started inside the
  // callback would store its own handle first and then lose it to this assignment.
  interest_ = services_.loadImage(
      request, [this, current, path, index](Glib::RefPtr<Gdk::Texture> texture) {
        // A preview of a generation no longer shown is dropped, and its row stops loading.
        if (current.expired()) return;
        // A missing texture is passed over: the placeholder stays and the chain goes on with the
        // next index.
        if (texture) {
          cache_[path] = std::move(texture);
          showLoaded(path);
        }
        // The next load starts on a later turn: a result delivered from the cache arrives
        // inside the request, before the request's interest is kept.
        Glib::signal_idle().connect_once([this, current, index] {
          if (!current.expired()) loadNext(index + 1);
        });
      });
}

void WidthThumbnailsSection::showLoaded(const std::string& path) {
  const auto found = cache_.find(path);
  if (found == cache_.end()) return;
  for (const PictureTarget& target : targets_) {
    if (target.path != path) continue;
    target.picture->set_paintable(found->second);
    target.picture->set_visible(true);
    target.placeholder->set_visible(false);
  }
}

}  // namespace kvn
