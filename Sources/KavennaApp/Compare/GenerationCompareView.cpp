/*
 * Shows two stored generations of one item against each other as an onion skin, a swipe, side by
 * side or as a difference picture. A choice in the control bar goes to the model first;
 * syncControls then copies the model back into the widgets, and reloadImages or updateDiff fetches
 * what the choice needs before rebuildArea makes the page area anew. Decoding and differencing run
 * on detached threads that touch no widget and post their results to the main context, where
 * alive_ and a serial number decide whether a result still counts. The pages are laid out at one
 * common scale, which is worked out again on an idle turn after the scroller's width changes.
 */
#include "KavennaApp/Compare/GenerationCompareView.hpp"

#include <algorithm>
#include <cmath>
#include <thread>
#include <utility>

#include <glibmm/main.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/gesturedrag.h>
#include <gtkmm/image.h>
#include <gtkmm/overlay.h>
#include <gtkmm/scale.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/separator.h>
#include <gtkmm/spinner.h>
#include <gtkmm/stringlist.h>

#include "KVNCaptureKit/Images/CaptureImageLoader.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KVNPlatform/Tasks/Task.hpp"
#include "KavennaApp/Compare/CompareStyle.hpp"
#include "KavennaApp/Widgets/AppTheme.hpp"
#include "KavennaApp/Widgets/AccessibleLabel.hpp"
#include "KavennaApp/Widgets/StripImageView.hpp"

namespace kvn {

namespace {

using KVNLocalization::text;
using Size = GenerationCompareModel::Size;

Gtk::Label& captionLabel(const std::string& content, const char* colourClass) {
  auto& label = *Gtk::make_managed<Gtk::Label>(content);
  label.add_css_class(CompareStyle::captionClass);
  label.add_css_class(colourClass);
  return label;
}

// An empty box that takes the row's spare width, so that whatever is appended after it ends up at
// the far end.
Gtk::Widget& flexibleSpace() {
  auto& space = *Gtk::make_managed<Gtk::Box>();
  space.set_hexpand(true);
  return space;
}

// Overlay scrolling is off so that scroll bars take room of their own: the horizontal adjustment's
// page size is then the width really free for the pages, which is what fitToWidth reads.
Gtk::ScrolledWindow& scroller(Gtk::Widget& child) {
  auto& scrolled = *Gtk::make_managed<Gtk::ScrolledWindow>();
  scrolled.set_policy(Gtk::PolicyType::AUTOMATIC, Gtk::PolicyType::AUTOMATIC);
  scrolled.set_overlay_scrolling(false);
  scrolled.set_hexpand(true);
  scrolled.set_vexpand(true);
  scrolled.set_child(child);
  return scrolled;
}

// The side of the swipe divider's round handle.
constexpr int handleSize = 36;
// The gap between the two pages side by side, and the inset on either side of them.
constexpr int sideBySideSpacing = 12;
constexpr int sideBySideInset = 4;
// The least size of a missing page's placeholder.
constexpr double placeholderMinWidth = 200;
constexpr double placeholderMinHeight = 120;
// Reduced pages grow back only when the room gained is wider than a scroll bar, so a vertical
// scroll bar that comes and goes with the pages' height cannot resize them back and forth.
constexpr double growSlack = 24;

// Turns a computed size into whole units of at least 1: 612.5 gives 613, and 0.3 gives 1 instead
// of a vanishing widget.
int units(double value) { return std::max(1, static_cast<int>(std::lround(value))); }

// A view of `image` drawn at `display` (its width sets the scale; the height follows the
// image's aspect ratio, as the stored sizes give it).
StripImageView& imageView(const std::shared_ptr<StripImage>& image, Size display) {
  auto& view = *Gtk::make_managed<StripImageView>();
  // An image 2,000 pixels wide shown 1,000 wide gets 2 pixels per unit. A display width of zero
  // would divide by zero, and an image without width would give a scale of 0; both fall back to 1.
  const double pixelsPerUnit =
      display.width > 0 ? static_cast<double>(image->pixelWidth()) / display.width : 1.0;
  view.setImage(image, pixelsPerUnit > 0 ? pixelsPerUnit : 1.0);
  view.set_halign(Gtk::Align::START);
  view.set_valign(Gtk::Align::START);
  return view;
}

Gtk::Widget& spinner() {
  auto& spinner = *Gtk::make_managed<Gtk::Spinner>();
  spinner.set_spinning(true);
  spinner.set_size_request(32, 32);
  spinner.set_halign(Gtk::Align::CENTER);
  spinner.set_valign(Gtk::Align::CENTER);
  spinner.set_vexpand(true);
  return spinner;
}

// Only a centred text claims the spare height. One aligned to the start stays directly below
// whatever stands above it.
Gtk::Widget& centredText(const std::string& content, Gtk::Align valign) {
  auto& label = *Gtk::make_managed<Gtk::Label>(content);
  label.add_css_class(AppTheme::secondaryTextClass);
  label.set_wrap(true);
  label.set_margin(16);
  label.set_halign(Gtk::Align::CENTER);
  label.set_valign(valign);
  label.set_vexpand(valign == Gtk::Align::CENTER);
  return label;
}

// Removing a managed child destroys it unless something else holds it, so a caller that keeps raw
// pointers into the box has to reset them as well.
void clear(Gtk::Box& box) {
  while (Gtk::Widget* child = box.get_first_child()) box.remove(*child);
}

}  // namespace

GenerationCompareView::GenerationCompareView(const ItemMetadata& item, ImageResolver resolveImage,
                                             std::function<void()> onClose,
                                             std::shared_ptr<ReleaseQueue> releases,
                                             ImageDecoder decodeImage)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0),
      model_(item),
      resolveImage_(std::move(resolveImage)),
      decodeImage_(std::move(decodeImage)),
      releases_(std::move(releases)),
      onClose_(std::move(onClose)) {
  // Without a decoder from the caller, pages are read from their path by the capture loader. The
  // decoder serves the pages only; updateDiff hands the stored images to ImageDiff::highlight
  // instead.
  if (!decodeImage_) {
    decodeImage_ = [](const ImageDiff::StoredImage& image, std::stop_token stop) {
      return CaptureImageLoader::loadWidthConstrained(image.path, image.maxPixelWidth,
                                                      image.absoluteMaxLongEdge, stop);
    };
  }
  CompareStyle::install();
  buildControlBar();
  append(bar_);
  append(*Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::HORIZONTAL));
  area_.set_vexpand(true);
  area_.set_hexpand(true);
  append(area_);
  syncControls();
  rebuildArea();
  // The images load once the view's first frame is on screen, as with every later change of the
  // pair. Started at mapping, the decoder would share the processors with that first frame, the
  // window's heaviest: its first styling, layout and the painting of a new surface.
  signal_map().connect([this] {
    // loadSerial_ is 0 until the first reload and firstFrameTick_ is 0 unless a wait is under way,
    // so mapping the view again neither loads twice nor starts a second wait.
    if (loadSerial_ != 0 || firstFrameTick_ != 0) return;
    // The first tick comes before the first frame is drawn, the second after it.
    firstFrameTick_ = add_tick_callback(
        [this, ticks = std::make_shared<int>(0)](const Glib::RefPtr<Gdk::FrameClock>&) {
          // Returning true keeps the callback for another tick. On the second one the id is
          // cleared first, because returning false removes the callback and the unmap handler must
          // not remove it again. A choice made in between has already started a load, hence the
          // second look at loadSerial_.
          if (++*ticks < 2) return true;
          firstFrameTick_ = 0;
          if (loadSerial_ == 0) reloadImages();
          return false;
        });
  });
  // Hidden before its second tick, the view gives up the wait. With loadSerial_ still 0, the next
  // mapping starts it afresh.
  signal_unmap().connect([this] {
    if (firstFrameTick_ == 0) return;
    remove_tick_callback(firstFrameTick_);
    firstFrameTick_ = 0;
  });
  // Pages are decoded for the scale factor noted in decodedScale_, so a change of scale needs new
  // ones. Before the first load there is nothing to replace, and that load reads the current
  // factor itself.
  property_scale_factor().signal_changed().connect([this] {
    if (loadSerial_ != 0 && get_scale_factor() != decodedScale_) reloadImages();
  });
}

// The detached threads are not waited for. They may still post a result that holds this view's
// address, so alive_, which they share, is set to false first and each posted function tests it
// before touching a member. The stop requests only let running work end early.
GenerationCompareView::~GenerationCompareView() {
  *alive_ = false;
  loadStop_.request_stop();
  diffStop_.request_stop();
}

// Runs once, from the constructor. Afterwards the pickers and buttons made here stay in place and
// syncControls alters their state, while the width picker and the second row are rebuilt inside
// their holders.
void GenerationCompareView::buildControlBar() {
  bar_.set_margin(12);
  std::vector<Glib::ustring> labels;
  for (std::int64_t i = 0; i < model_.count(); ++i) labels.push_back(model_.generationLabel(i));
  const auto picker = [&](Gtk::DropDown& dropDown, const char* role, bool older) {
    dropDown.set_model(Gtk::StringList::create(labels));
    setAccessibleLabel(dropDown, text(role));
    dropDown.property_selected().signal_changed().connect([this, &dropDown, older] {
      // syncControls sets the selection too and so raises this same signal. Without the flag, that
      // would count as a new choice and start another reload.
      if (syncing_) return;
      const auto index = static_cast<std::int64_t>(dropDown.get_selected());
      // With nothing selected, GTK reports the largest guint, 4,294,967,295. Widened to 64 bits it
      // stays positive, so it is the upper bound that turns it away.
      if (index < 0 || index >= model_.count()) return;
      if (older) {
        chooseOlder(index);
      } else {
        chooseNewer(index);
      }
    });
    auto& box = *Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    box.append(*Gtk::make_managed<Gtk::Label>(text(role)));
    box.append(dropDown);
    firstRow_.append(box);
  };
  picker(olderPicker_, "旧", true);
  auto& arrow = *Gtk::make_managed<Gtk::Image>();
  arrow.set_from_icon_name("go-next-symbolic");
  arrow.add_css_class(AppTheme::secondaryTextClass);
  firstRow_.append(arrow);
  picker(newerPicker_, "新", false);

  auto& steps = *Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
  stepBack_.set_icon_name("go-previous-symbolic");
  stepBack_.set_tooltip_text(text("1 つ前の世代ペアを比較"));
  setAccessibleLabel(stepBack_, text("1 つ前の世代ペア"));
  stepBack_.signal_clicked().connect([this] { stepGenerationPair(-1); });
  stepForward_.set_icon_name("go-next-symbolic");
  stepForward_.set_tooltip_text(text("1 つ後の世代ペアを比較"));
  setAccessibleLabel(stepForward_, text("1 つ後の世代ペア"));
  stepForward_.signal_clicked().connect([this] { stepGenerationPair(1); });
  for (Gtk::Button* button : {&stepBack_, &stepForward_}) {
    button->add_css_class("flat");
    steps.append(*button);
  }
  firstRow_.append(steps);
  firstRow_.append(flexibleSpace());

  widthPickerHolder_.set_tooltip_text(text("比較する幅を選びます（両世代に存在する幅のみ）"));
  firstRow_.append(widthPickerHolder_);

  modePicker_.add_css_class("linked");
  setAccessibleLabel(modePicker_, text("モード"));
  for (CompareMode mode : allCompareModes) {
    auto button = std::make_unique<Gtk::ToggleButton>(compareModeLabel(mode));
    // All buttons join the group of the first, so pressing one releases the other.
    if (!modeButtons_.empty()) button->set_group(*modeButtons_.front());
    button->signal_toggled().connect([this, mode, raw = button.get()] {
      // A change of mode toggles two buttons, the one released and the one pressed; only the one
      // now active may set the mode. The raw pointer stays good because modeButtons_ takes over
      // the same button object below.
      if (!syncing_ && raw->get_active()) setMode(mode);
    });
    modePicker_.append(*button);
    modeButtons_.push_back(std::move(button));
  }
  firstRow_.append(modePicker_);

  close_.set_label(text("閉じる"));
  close_.signal_clicked().connect([this] {
    if (onClose_) onClose_();
  });
  firstRow_.append(close_);
  firstRow_.set_valign(Gtk::Align::CENTER);

  bar_.append(firstRow_);
  bar_.append(secondRowHolder_);
}

// rebuildWidthPicker leaves the holder empty when there is no choice of width, so a child in it
// means that the picker is shown.
bool GenerationCompareView::isWidthPickerShown() const {
  return widthPickerHolder_.get_first_child() != nullptr;
}

// Copies the model into the controls after a change. Both pickers are set whichever one was used,
// because the model may have altered the other index or the width to keep the pair valid.
void GenerationCompareView::syncControls() {
  syncing_ = true;
  if (model_.hasPair()) {
    olderPicker_.set_selected(static_cast<guint>(model_.olderIndex()));
    newerPicker_.set_selected(static_cast<guint>(model_.newerIndex()));
  }
  stepBack_.set_sensitive(model_.canStepBack());
  stepForward_.set_sensitive(model_.canStepForward());
  for (std::size_t i = 0; i < modeButtons_.size(); ++i) {
    // Relies on modeButtons_ having the order of allCompareModes, in which buildControlBar filled
    // it.
    modeButtons_[i]->set_active(allCompareModes[i] == model_.mode());
  }
  syncing_ = false;
  rebuildWidthPicker();
  rebuildSecondRow();
}

void GenerationCompareView::rebuildWidthPicker() {
  clear(widthPickerHolder_);
  const auto widths = model_.availableCompareWidths();
  // One shared width or none leaves nothing to choose, so the holder stays empty.
  if (widths.size() < 2) return;
  auto& picker = *Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
  picker.add_css_class("linked");
  setAccessibleLabel(picker, text("幅"));
  Gtk::ToggleButton* first = nullptr;
  for (ResponsiveWidth width : widths) {
    auto& button = *Gtk::make_managed<Gtk::ToggleButton>(width.label());
    if (first) button.set_group(*first);
    if (!first) first = &button;
    // The state is set before the handler is connected, so building the picker does not count as
    // choosing a width. The slider in rebuildSecondRow follows the same order.
    button.set_active(width == model_.compareWidth());
    button.signal_toggled().connect([this, width, &button] {
      if (!syncing_ && button.get_active()) setCompareWidth(width);
    });
    picker.append(button);
  }
  widthPickerHolder_.append(picker);
}

void GenerationCompareView::rebuildSecondRow() {
  clear(secondRowHolder_);
  // Until the area is rebuilt, the slider changes the model alone. Callers of syncControls
  // therefore have to go on to rebuildArea, directly or through reloadImages or updateDiff, which
  // sets this pointer again in onion skin mode.
  onionNewer_ = nullptr;
  auto& row = *Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  row.set_hexpand(true);
  switch (model_.mode()) {
    case CompareMode::onionSkin: {
      row.append(captionLabel(text("旧"), AppTheme::secondaryTextClass));
      auto& slider = *Gtk::make_managed<Gtk::Scale>(Gtk::Orientation::HORIZONTAL);
      slider.set_range(0, 1);
      slider.set_increments(0.05, 0.1);
      slider.set_value(model_.onionOpacity());
      slider.set_size_request(320, -1);
      setAccessibleLabel(slider, text("オニオンスキン"));
      slider.signal_value_changed().connect(
          [this, &slider] { setOnionOpacity(slider.get_value()); });
      row.append(slider);
      row.append(captionLabel(text("新"), AppTheme::secondaryTextClass));
      break;
    }
    case CompareMode::swipe:
      row.append(captionLabel(text("境界線をドラッグ: 左 = 旧 / 右 = 新"), AppTheme::secondaryTextClass));
      break;
    case CompareMode::sideBySide:
      row.append(captionLabel(text("旧（左）と新（右）を並べて表示（縦スクロールで全体を確認）"),
                              AppTheme::secondaryTextClass));
      break;
    case CompareMode::difference:
      row.append(captionLabel(
          text("変化した領域を赤くハイライト（共通の高さで比較。赤 = 変化 / グレー = 変化なし）"),
          AppTheme::secondaryTextClass));
      break;
  }
  row.append(flexibleSpace());
  if (const auto caption = model_.dimensionCaption()) {
    row.append(captionLabel(*caption, AppTheme::tertiaryTextClass));
  }
  secondRowHolder_.append(row);
  secondRowHolder_.set_hexpand(true);
}

// The order matters: the model settles the pair, syncControls shows the settled pair, and
// reloadImages reads its indexes from the model rather than from the argument.
void GenerationCompareView::chooseOlder(std::int64_t index) {
  model_.chooseOlder(index);
  syncControls();
  reloadImages();
}

void GenerationCompareView::chooseNewer(std::int64_t index) {
  model_.chooseNewer(index);
  syncControls();
  reloadImages();
}

void GenerationCompareView::stepGenerationPair(std::int64_t step) {
  // A step past either end leaves the pair as it was, and the pages on screen are then kept
  // instead of being decoded again.
  if (!model_.stepGenerationPair(step)) return;
  syncControls();
  reloadImages();
}

// The decoded pages serve every mode, so only the difference is worked out anew. updateDiff
// rebuilds the area on each of its paths, which is why no rebuild follows here.
void GenerationCompareView::setMode(CompareMode mode) {
  if (mode == model_.mode()) return;
  model_.setMode(mode);
  syncControls();
  updateDiff();
}

void GenerationCompareView::setCompareWidth(ResponsiveWidth width) {
  if (width == model_.compareWidth()) return;
  model_.setCompareWidth(width);
  syncControls();
  reloadImages();
}

// Changes the view in place, without a rebuild, so the slider can be dragged smoothly. The value
// is read back from the model, which may have adjusted it.
void GenerationCompareView::setOnionOpacity(double opacity) {
  model_.setOnionOpacity(opacity);
  if (onionNewer_) onionNewer_->setImageOpacity(model_.onionOpacity());
}

void GenerationCompareView::setSwipeFraction(double fraction) {
  model_.setSwipeFraction(fraction);
  placeSwipe();
}

// The path of a generation's image with its full stored limits. There is none when the generation
// has no image at the compare width, no resolver was given, or the resolver finds no path.
std::optional<ImageDiff::StoredImage> GenerationCompareView::storedImage(std::int64_t index) const {
  const auto load = model_.imageLoad(index);
  if (!load || !resolveImage_) return std::nullopt;
  const auto path = resolveImage_(load->fileName);
  if (!path) return std::nullopt;
  return ImageDiff::StoredImage{.path = *path,
                                .maxPixelWidth = load->maxPixelWidth,
                                .absoluteMaxLongEdge = load->absoluteMaxLongEdge};
}

// The callback does nothing but own the images: their references are dropped when it ends on the
// second tick, and not before the frame that replaces them. An unmapped view has no such frame to
// wait for, so the images are let go at once.
void GenerationCompareView::releaseAfterDrawing(std::vector<std::shared_ptr<StripImage>> images) {
  if (!get_mapped()) return;
  // The first tick comes before the next frame is drawn, the second after it.
  add_tick_callback([images = std::move(images), ticks = std::make_shared<int>(0)](
                        const Glib::RefPtr<Gdk::FrameClock>&) { return ++*ticks < 2; });
}

// Narrows the decoding to the pixels the screen can show. A page 1,280 points wide at scale 2
// needs 2,560 pixels; if the stored limit is 1,920, it stays 1,920. The stored limit has to be at
// least 1 for the clamp, and decodedScale_ has to be up to date before the call.
std::optional<ImageDiff::StoredImage> GenerationCompareView::shownImage(std::int64_t index) const {
  auto image = storedImage(index);
  const auto points = model_.pointSizeForCompareWidth(index);
  if (image && points && points->width > 0) {
    const auto shownWidth = static_cast<std::int64_t>(std::ceil(points->width * decodedScale_));
    image->maxPixelWidth = std::clamp<std::int64_t>(shownWidth, 1, image->maxPixelWidth);
  }
  return image;
}

void GenerationCompareView::reloadImages() {
  // A stop source stays stopped once it was asked, so each load gets a new one. The serial covers
  // a load that finishes in spite of the request: its number no longer matches and its pages are
  // dropped.
  loadStop_.request_stop();
  loadStop_ = std::stop_source();
  const std::uint64_t serial = ++loadSerial_;
  // Has to come before the members are reset, while they still hold the images to be kept for the
  // coming frame.
  releaseAfterDrawing({older_.image, newer_.image, diffImage_});
  older_ = {};
  newer_ = {};
  // A running difference belongs to the former pair. Raising its serial makes a late result count
  // as outdated even though no new difference has been started yet.
  diffStop_.request_stop();
  ++diffSerial_;
  diffImage_.reset();
  diffRatio_.reset();
  // Set before shownImage is called below, which multiplies by it.
  decodedScale_ = std::max(1, get_scale_factor());
  // With older_ just reset, this shows the spinner while the pages load.
  rebuildArea();
  if (!model_.hasPair()) return;
  const auto older = shownImage(model_.olderIndex());
  const auto newer = shownImage(model_.newerIndex());
  // Counts threads whose result has not come back. It is raised on the main thread before the
  // start and lowered in the posted function.
  ++pendingWork_;
  // The thread works on copies of the decoder, the release queue and the stop token, and passes
  // `this` on without using it, because the view may be gone before the decoding ends.
  std::thread([older, newer, serial, alive = alive_, decode = decodeImage_, releases = releases_,
               stop = loadStop_.get_token(), this] {
    // The pages are what the window waits to show, so the thread keeps the process's priority:
    // below it, two busy programs of the desktop left it almost no processor.
    const auto load = [&](const std::optional<ImageDiff::StoredImage>& image) {
      std::shared_ptr<StripImage> strip;
      if (!image) return strip;
      // Decoding may give nothing, for instance when it fails. The page then stays null and is
      // shown as a placeholder.
      auto bitmap = decode(*image, stop);
      // Side by side the pages are mostly shown at about half their size.
      if (bitmap) strip = StripImage::make(std::move(*bitmap), releases, /*withHalfSize=*/true);
      return strip;
    };
    auto olderImage = load(older);
    auto newerImage = load(newer);
    postToMainContext([this, serial, alive, olderImage, newerImage] {
      if (!*alive) return;
      // Lowered before the serial is compared, so that an outdated load still balances its
      // increment.
      --pendingWork_;
      if (serial != loadSerial_) return;
      // The true marks the load as attempted even if the image is null; that tells a page which
      // could not be loaded, shown as a placeholder, from one still loading, shown as a spinner.
      older_ = {olderImage, true};
      newer_ = {newerImage, true};
      rebuildArea();
      updateDiff();
    });
  }).detach();
}

// Drops any earlier difference, then starts a new one only in difference mode with both pages
// loaded. Leaving that mode comes through here as well and so stops work that is still running.
void GenerationCompareView::updateDiff() {
  diffStop_.request_stop();
  diffStop_ = std::stop_source();
  const std::uint64_t serial = ++diffSerial_;
  diffImage_.reset();
  diffRatio_.reset();
  // The stored limits are used here, not the widths narrowed by shownImage, so the input of the
  // comparison does not depend on the screen's scale factor.
  const auto older = storedImage(model_.olderIndex());
  const auto newer = storedImage(model_.newerIndex());
  if (model_.mode() != CompareMode::difference || !older_.image || !newer_.image || !older ||
      !newer) {
    rebuildArea();
    return;
  }
  // Raised before the area is rebuilt: differenceArea reads the count to choose between the
  // spinner and the text for no differences.
  ++pendingWork_;
  rebuildArea();
  std::thread([this, older = *older, newer = *newer, serial, alive = alive_, releases = releases_,
               stop = diffStop_.get_token()] {
    auto result = ImageDiff::highlight(older, newer, ImageDiff::standardThreshold,
                                       ImageDiff::standardMaxWidth, stop);
    std::shared_ptr<StripImage> image;
    std::optional<double> ratio;
    if (result) {
      ratio = result->changedRatio;
      image = StripImage::make(std::move(result->image), releases);
    }
    postToMainContext([this, serial, alive, image, ratio] {
      if (!*alive) return;
      --pendingWork_;
      if (serial != diffSerial_) return;
      diffImage_ = image;
      // The ratio is kept only together with a picture, since differenceArea would otherwise print
      // a percentage above an empty result.
      diffRatio_ = image ? ratio : std::nullopt;
      rebuildArea();
    });
  }).detach();
}

GenerationCompareModel::Size GenerationCompareView::displaySize(std::int64_t index,
                                                                const Loaded& loaded) const {
  std::optional<Size> pixels;
  if (loaded.image) {
    pixels = Size{static_cast<double>(loaded.image->pixelWidth()),
                  static_cast<double>(loaded.image->pixelHeight())};
  }
  return model_.pointSize(index, pixels);
}

// Uses the scale last set by fitTo, so an area has to call fitTo for its own pages first. At 0.5,
// a page of 1,280 × 800 is shown at 640 × 400.
GenerationCompareModel::Size GenerationCompareView::shown(Size size) const {
  return Size{size.width * fitScale_, size.height * fitScale_};
}

Gtk::ScrolledWindow& GenerationCompareView::fittedScroller(Gtk::Widget& child) {
  Gtk::ScrolledWindow& scrolled = scroller(child);
  // fitToWidth reads the free width from this scroller. The pointer lasts until the next
  // rebuildArea, which clears it along with the widget.
  areaScroller_ = &scrolled;
  // The adjustment changes while the scroller is being laid out, when nothing may be resized:
  // the pages are fitted, and the handle placed, on a later turn.
  scrolled.get_hadjustment()->signal_changed().connect([this] { scheduleFit(); });
  // Scrolling sideways changes no size but moves the canvas under the swipe handle, so the handle
  // has to be placed again.
  scrolled.get_hadjustment()->signal_value_changed().connect([this] { scheduleFit(); });
  return scrolled;
}

// Several signals from one layout lead to a single pass. The flag is cleared before fitToWidth
// runs, so that signals caused by a rebuild there can schedule the next pass.
void GenerationCompareView::scheduleFit() {
  if (fitPending_) return;
  fitPending_ = true;
  Glib::signal_idle().connect_once([this, alive = alive_] {
    if (!*alive) return;
    fitPending_ = false;
    fitToWidth();
  });
}

// Sets the scale for pages `pagesWidth` wide in total, beside `fixedWidth` of gaps that do not
// shrink. Two pages of 1,280 with 20 of gaps in a room of 1,000 leave 978 for 2,560, a scale of
// about 0.38.
void GenerationCompareView::fitTo(double pagesWidth, double fixedWidth) {
  // Each page's width is rounded to whole pixels; the allowance keeps two rounded up within the
  // room, so no horizontal scroll bar comes for a pixel.
  constexpr double roundingAllowance = 2;
  contentWidth_ = pagesWidth;
  fixedWidth_ = fixedWidth;
  const double room = availableWidth_ - fixedWidth - roundingAllowance;
  // An unknown room is passed as 0, which stands for full size. A known room is held at 1 or more,
  // so that a very narrow window, say 15 − 20 − 2 = −7, is not mistaken for an unknown one.
  fitScale_ =
      GenerationCompareModel::fitScale(pagesWidth, availableWidth_ > 0 ? std::max(1.0, room) : 0);
}

void GenerationCompareView::fitToWidth() {
  const double available = areaScroller_ ? areaScroller_->get_hadjustment()->get_page_size() : 0;
  // Before its first layout a scroller reports 0, and the last known width is kept. rebuildArea
  // leaves that width alone too, so a new area is fitted from the start.
  if (available > 0) availableWidth_ = available;
  if (available > 0 && contentWidth_ > 0) {
    const double shownWidth = contentWidth_ * fitScale_ + fixedWidth_;
    // Pages of 1,280 in 1,002 are shown 1,000 wide. They shrink once the room falls below 999.5,
    // stay as they are at 1,020, where only 20 is free, and grow at 1,030, where 30 exceeds the
    // slack.
    const bool overflows = shownWidth > available + 0.5;
    const bool roomToGrow = fitScale_ < 1.0 && available - shownWidth > growSlack;
    if (overflows || roomToGrow) {
      rebuildArea();
      return;
    }
  }
  placeSwipe();
}

// Returns an image view for a loaded page and a plain box with a warning otherwise. overlayArea
// tells them apart with a dynamic_cast. The box is never smaller than 200 × 120, even when the
// scaled page would be.
Gtk::Widget& GenerationCompareView::generationImage(const Loaded& loaded, Size display,
                                                    const std::string& roleLabel) {
  if (loaded.image) return imageView(loaded.image, display);
  auto& placeholder = *Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
  placeholder.add_css_class(CompareStyle::placeholderClass);
  placeholder.set_size_request(units(std::max(placeholderMinWidth, display.width)),
                               units(std::max(placeholderMinHeight, display.height)));
  placeholder.set_halign(Gtk::Align::START);
  placeholder.set_valign(Gtk::Align::START);
  auto& column = *Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
  column.set_halign(Gtk::Align::CENTER);
  column.set_valign(Gtk::Align::CENTER);
  column.set_vexpand(true);
  auto& icon = *Gtk::make_managed<Gtk::Image>();
  icon.set_from_icon_name("dialog-warning-symbolic");
  icon.add_css_class(CompareStyle::warningClass);
  column.append(icon);
  column.append(captionLabel(text("%@世代の画像を読み込めません", {roleLabel}),
                             AppTheme::secondaryTextClass));
  placeholder.append(column);
  return placeholder;
}

void GenerationCompareView::rebuildArea() {
  clear(area_);
  // These pointers lead to widgets that clear has just removed. The area built below sets those it
  // uses, and the rest stay null, which placeSwipe and setOnionOpacity take as nothing to do.
  swipeOlder_ = nullptr;
  swipeDivider_ = nullptr;
  onionNewer_ = nullptr;
  swipeCanvas_ = nullptr;
  swipeHandle_ = nullptr;
  pageViews_ = {};
  areaScroller_ = nullptr;
  contentWidth_ = 0;
  fixedWidth_ = 0;
  // Tested before the attempt flag: without a pair reloadImages starts no load, and the spinner
  // would turn for ever.
  if (model_.count() < 2) {
    area_.append(centredText(text("比較できる成功世代が 2 つ以上ありません"), Gtk::Align::CENTER));
    return;
  }
  // One flag speaks for both pages, as a finished load sets the two together.
  if (!older_.attempted) {
    area_.append(spinner());
    return;
  }
  switch (model_.mode()) {
    case CompareMode::onionSkin:
    case CompareMode::swipe:
      area_.append(overlayArea());
      break;
    case CompareMode::sideBySide:
      area_.append(sideBySideArea());
      break;
    case CompareMode::difference:
      area_.append(differenceArea());
      break;
  }
}

Gtk::Widget& GenerationCompareView::overlayArea() {
  const Size olderFull = displaySize(model_.olderIndex(), older_);
  const Size newerFull = displaySize(model_.newerIndex(), newer_);
  // Both pages share the scale of the wider one, so they keep their relative widths and their top
  // left corners coincide.
  fitTo(std::max(olderFull.width, newerFull.width));
  const Size olderDisplay = shown(olderFull);
  const Size newerDisplay = shown(newerFull);
  const Size canvas{std::max(olderDisplay.width, newerDisplay.width),
                    std::max(olderDisplay.height, newerDisplay.height)};
  auto& overlay = *Gtk::make_managed<Gtk::Overlay>();
  // By default a Gtk::Overlay takes its size from its main child and not from what lies over it,
  // so this empty box gives the canvas the larger width and the larger height of the two pages.
  auto& base = *Gtk::make_managed<Gtk::Box>();
  base.set_size_request(units(canvas.width), units(canvas.height));
  overlay.set_child(base);
  overlay.set_halign(Gtk::Align::CENTER);
  overlay.set_valign(Gtk::Align::START);
  if (model_.mode() == CompareMode::onionSkin) {
    Gtk::Widget& older = generationImage(older_, olderDisplay, text("旧"));
    overlay.add_overlay(older);
    Gtk::Widget& newer = generationImage(newer_, newerDisplay, text("新"));
    pageViews_ = {&older, &newer};
    if (auto* view = dynamic_cast<StripImageView*>(&newer)) {
      onionNewer_ = view;
      view->setImageOpacity(model_.onionOpacity());
    } else {
      newer.set_opacity(model_.onionOpacity());
    }
    overlay.add_overlay(newer);
    return fittedScroller(overlay);
  }
  // The newer page lies below and the older one on top. Clipping the older page at the divider
  // uncovers the newer one to its right.
  Gtk::Widget& newer = generationImage(newer_, newerDisplay, text("新"));
  overlay.add_overlay(newer);
  Gtk::Widget& older = generationImage(older_, olderDisplay, text("旧"));
  pageViews_ = {&older, &newer};
  swipeOlder_ = dynamic_cast<StripImageView*>(&older);
  overlay.add_overlay(older);
  if (!swipeOlder_) older.set_overflow(Gtk::Overflow::HIDDEN);
  swipeOlderWidth_ = olderDisplay.width;
  swipeCanvasWidth_ = canvas.width;

  auto& divider = *Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
  divider.add_css_class(CompareStyle::dividerClass);
  divider.set_size_request(2, units(canvas.height));
  divider.set_halign(Gtk::Align::START);
  divider.set_valign(Gtk::Align::START);
  divider.set_can_target(false);
  overlay.add_overlay(divider);
  swipeDivider_ = &divider;
  swipeCanvas_ = &overlay;

  // The whole canvas takes the pointer: pressing moves the divider there, dragging follows.
  auto& surface = *Gtk::make_managed<Gtk::Box>();
  surface.set_size_request(units(canvas.width), units(canvas.height));
  overlay.add_overlay(surface);
  auto drag = Gtk::GestureDrag::create();
  drag->signal_drag_begin().connect([this](double x, double) {
    // Drag updates report the distance from the press, not a position, so the start is kept. On a
    // canvas 1,000 wide, a press at 300 gives 0.3, and a move by −50 from there gives 0.25.
    dragStartX_ = x;
    if (swipeCanvasWidth_ > 0) setSwipeFraction(x / swipeCanvasWidth_);
  });
  drag->signal_drag_update().connect([this](double offsetX, double) {
    if (swipeCanvasWidth_ > 0) setSwipeFraction((dragStartX_ + offsetX) / swipeCanvasWidth_);
  });
  surface.add_controller(drag);
  // The handle floats over the scroller at the middle of what is in view, however long the
  // pages are and wherever they are scrolled to; it follows the divider across.
  auto& frame = *Gtk::make_managed<Gtk::Overlay>();
  frame.set_child(fittedScroller(overlay));
  auto& handle = *Gtk::make_managed<Gtk::Label>("⇔");
  handle.add_css_class(CompareStyle::handleClass);
  handle.set_halign(Gtk::Align::START);
  handle.set_valign(Gtk::Align::CENTER);
  // The handle lies above the scroller, outside the canvas. Letting the pointer pass through it
  // means that a press on the handle still reaches the drag surface beneath.
  handle.set_can_target(false);
  handle.set_size_request(handleSize, handleSize);
  frame.add_overlay(handle);
  swipeHandle_ = &handle;
  // Puts the clip and the divider in place at once. The new frame has no width yet, so the handle
  // gets its real position in the fitToWidth pass that follows the layout.
  placeSwipe();
  return frame;
}

void GenerationCompareView::placeSwipe() {
  if (!swipeDivider_) return;
  const double x = model_.swipeFraction() * swipeCanvasWidth_;
  if (swipeOlder_) {
    // The clip is a share of the older page, not of the canvas. With a canvas of 1,000 and an
    // older page of 800, a fraction of 0.5 gives 500 / 800 = 0.625, and 0.9 gives the whole page.
    const double right = swipeOlderWidth_ > 0 ? std::min(1.0, x / swipeOlderWidth_) : 0.0;
    swipeOlder_->setHorizontalClip(StripImageView::HorizontalClip{.left = 0, .right = right});
  }
  // Moving it back by 1 centres the divider, 2 wide, on the boundary; at the left edge the margin
  // stops at 0.
  swipeDivider_->set_margin_start(std::max(0, static_cast<int>(std::lround(x - 1))));
  // The handle sits on the divider, where the canvas is now within the handle's frame, and
  // never beyond the frame's edges.
  Gtk::Widget* frame = swipeHandle_ ? swipeHandle_->get_parent() : nullptr;
  if (!frame || !swipeCanvas_) return;
  const graphene_point_t origin = GRAPHENE_POINT_INIT(0, 0);
  graphene_point_t canvasOrigin;
  // Includes the scroll position and the centring. If the canvas starts at −200 in the frame and x
  // is 500, the boundary lies at 300, and the handle, 36 wide, starts at 282.
  if (!gtk_widget_compute_point(swipeCanvas_->gobj(), frame->gobj(), &origin, &canvasOrigin)) {
    return;
  }
  const int left = static_cast<int>(std::lround(canvasOrigin.x + x)) - handleSize / 2;
  // In a frame 400 wide the handle starts at 364 at most. The inner maximum keeps the upper bound
  // from falling below 0 in a frame narrower than the handle, as std::clamp requires.
  swipeHandle_->set_margin_start(std::clamp(left, 0, std::max(0, frame->get_width() - handleSize)));
}

Gtk::Widget& GenerationCompareView::sideBySideArea() {
  auto& row = *Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, sideBySideSpacing);
  row.set_valign(Gtk::Align::START);
  row.set_halign(Gtk::Align::CENTER);
  row.set_margin_start(sideBySideInset);
  row.set_margin_end(sideBySideInset);
  const auto pageWidth = [&](const Loaded& loaded, std::int64_t index) {
    const double width = displaySize(index, loaded).width;
    // A placeholder takes at least 200 whatever the scale, so it is counted with that much; less
    // would let the row outgrow the room.
    return loaded.image ? width : std::max(placeholderMinWidth, width);
  };
  // The gap and both insets, 12 + 2 × 4 = 20, keep their size when the pages shrink and are
  // therefore passed apart from the page widths.
  fitTo(pageWidth(older_, model_.olderIndex()) + pageWidth(newer_, model_.newerIndex()),
        sideBySideSpacing + 2 * sideBySideInset);
  const auto column = [&](const Loaded& loaded, std::int64_t index, const char* role) {
    auto& box = *Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
    box.set_valign(Gtk::Align::START);
    auto& label = captionLabel(text(role), AppTheme::secondaryTextClass);
    label.set_halign(Gtk::Align::CENTER);
    box.append(label);
    Gtk::Widget& page = generationImage(loaded, shown(displaySize(index, loaded)), text(role));
    box.append(page);
    row.append(box);
    return &page;
  };
  Gtk::Widget* older = column(older_, model_.olderIndex(), "旧");
  Gtk::Widget* newer = column(newer_, model_.newerIndex(), "新");
  pageViews_ = {older, newer};
  return fittedScroller(row);
}

Gtk::Widget& GenerationCompareView::differenceArea() {
  auto& column = *Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
  column.set_vexpand(true);
  if (diffRatio_) {
    auto& ratio = captionLabel(
        text("変化領域 約 %@%%（赤 = 変化 / グレー = 変化なし・共通の高さで比較）",
             {ImageDiff::percentText(*diffRatio_)}),
        AppTheme::secondaryTextClass);
    ratio.set_margin_top(6);
    column.append(ratio);
  }
  if (diffImage_) {
    // Worked out from the unreduced page sizes, because fitTo needs the full width before shown
    // can apply the scale.
    const Size full = GenerationCompareModel::differenceDisplaySize(
        displaySize(model_.olderIndex(), older_), displaySize(model_.newerIndex(), newer_),
        diffImage_->pixelWidth(), diffImage_->pixelHeight());
    fitTo(full.width);
    auto& view = imageView(diffImage_, shown(full));
    view.set_halign(Gtk::Align::CENTER);
    column.append(fittedScroller(view));
  } else if (!older_.image || !newer_.image) {
    column.append(centredText(text("差分を表示できません（両世代の画像が必要です）。"), Gtk::Align::START));
  } else if (pendingWork_ > 0) {
    // Reached with both pages loaded and no picture yet, while a thread's result is still due.
    column.append(spinner());
  } else {
    column.append(centredText(text("差分がありません。"), Gtk::Align::START));
  }
  return column;
}

}  // namespace kvn
