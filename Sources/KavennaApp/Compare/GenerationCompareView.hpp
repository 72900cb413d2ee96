#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/dropdown.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/togglebutton.h>

#include "KVNCaptureKit/Comparison/ImageDiff.hpp"
#include "KavennaApp/Compare/GenerationCompareModel.hpp"
#include "KavennaApp/Widgets/StripImage.hpp"

namespace kvn {

class StripImageView;

// The content of the compare window: a control bar (the pair, the width, the mode, the close
// button; a second row with the mode's slider or hint and the sizes of both images) over the
// comparison area. Images load on a worker thread, at most as wide as their page is shown on
// the display (its point width times the display's scale) and with their long edge capped, and
// are drawn in strips, only where they are in view, so pages 50,000 pixels tall show without
// stalling the main loop; the loaded pair serves every mode until the pair or the width changes; the difference is computed on a worker from the stored files
// whenever the difference mode is shown. A newer load or difference drops the older one's
// result. Pages wider than the window are shown reduced to its width, so both pages of a pair
// and the swipe divider's handle stay in view. Main thread only.
class GenerationCompareView : public Gtk::Box {
 public:
  // Gives the file of a name inside the item's folder; none for a name the library refuses.
  using ImageResolver =
      std::function<std::optional<std::filesystem::path>(const std::string& fileName)>;
  // Decodes a stored image on a worker thread, at most as large as asked; none when it cannot.
  using ImageDecoder =
      std::function<std::optional<Bitmap>(const ImageDiff::StoredImage& image, std::stop_token stop)>;

  // Without `decodeImage` the capture image loader decodes the pages. The pages' pixels are let
  // go of on `releases`.
  GenerationCompareView(const ItemMetadata& item, ImageResolver resolveImage,
                        std::function<void()> onClose, std::shared_ptr<ReleaseQueue> releases,
                        ImageDecoder decodeImage = {});
  ~GenerationCompareView() override;

  const GenerationCompareModel& model() const { return model_; }

  // What the control bar offers; for tests and the screenshot tour.
  void chooseOlder(std::int64_t index);
  void chooseNewer(std::int64_t index);
  void stepGenerationPair(std::int64_t step);
  void setMode(CompareMode mode);
  void setCompareWidth(ResponsiveWidth width);
  void setOnionOpacity(double opacity);
  void setSwipeFraction(double fraction);

  // No load or difference is running or waiting for the first frame.
  bool isSettled() const { return pendingWork_ == 0 && firstFrameTick_ == 0; }
  // The loaded images of the pair and the difference, when there are.
  const std::shared_ptr<StripImage>& olderImage() const { return older_.image; }
  const std::shared_ptr<StripImage>& newerImage() const { return newer_.image; }
  const std::shared_ptr<StripImage>& diffImage() const { return diffImage_; }
  std::optional<double> diffRatio() const { return diffRatio_; }

  // The controls; for tests.
  Gtk::Button& stepBackButton() { return stepBack_; }
  Gtk::Button& stepForwardButton() { return stepForward_; }
  bool isWidthPickerShown() const;
  Gtk::Widget& comparisonArea() { return area_; }
  // The widgets that show the older and the newer page (image or placeholder) in the overlay
  // and side-by-side modes, and the swipe divider's handle; null when not shown.
  Gtk::Widget* olderPageView() const { return pageViews_[0]; }
  Gtk::Widget* newerPageView() const { return pageViews_[1]; }
  Gtk::Widget* swipeHandle() const { return swipeHandle_; }
  // The share of their size at which the pages are shown, 1 when they fit the window's width.
  double fitScale() const { return fitScale_; }

 private:
  struct Loaded {
    std::shared_ptr<StripImage> image;
    bool attempted = false;
  };

  void buildControlBar();
  void syncControls();
  void rebuildWidthPicker();
  void rebuildSecondRow();
  void rebuildArea();

  void reloadImages();
  // Keeps `images` until a frame without them has been drawn: the last frame's drawing still
  // refers to their pixels, which cairo would copy whole if the images went first.
  void releaseAfterDrawing(std::vector<std::shared_ptr<StripImage>> images);
  void updateDiff();
  void startWork(std::function<std::function<void()>(std::stop_token)> work);

  Gtk::Widget& generationImage(const Loaded& loaded, GenerationCompareModel::Size display,
                               const std::string& roleLabel);
  Gtk::Widget& overlayArea();
  Gtk::Widget& sideBySideArea();
  Gtk::Widget& differenceArea();
  void placeSwipe();
  Gtk::ScrolledWindow& fittedScroller(Gtk::Widget& child);
  void scheduleFit();
  void fitToWidth();
  // Sets the scale for pages `pagesWidth` wide at their size, with `fixedWidth` of gaps that
  // keep their size, in the room the scroller last had.
  void fitTo(double pagesWidth, double fixedWidth = 0);

  // A generation's page at its own size, and as shown at the fitting scale.
  GenerationCompareModel::Size displaySize(std::int64_t index, const Loaded& loaded) const;
  GenerationCompareModel::Size shown(GenerationCompareModel::Size size) const;
  std::optional<ImageDiff::StoredImage> storedImage(std::int64_t index) const;
  // The stored image as the window shows it: at most its point width times the display's
  // scale wide, so a 2× capture on a 1× display is decoded at half its stored size.
  std::optional<ImageDiff::StoredImage> shownImage(std::int64_t index) const;

  GenerationCompareModel model_;
  ImageResolver resolveImage_;
  ImageDecoder decodeImage_;
  std::shared_ptr<ReleaseQueue> releases_;
  // The display scale the pair was decoded for; a window moved to a display of another scale
  // decodes it again.
  int decodedScale_ = 0;
  std::function<void()> onClose_;

  Gtk::Box bar_{Gtk::Orientation::VERTICAL, 8};
  Gtk::Box firstRow_{Gtk::Orientation::HORIZONTAL, 12};
  Gtk::Box secondRowHolder_{Gtk::Orientation::HORIZONTAL, 0};
  Gtk::DropDown olderPicker_;
  Gtk::DropDown newerPicker_;
  Gtk::Button stepBack_;
  Gtk::Button stepForward_;
  Gtk::Box widthPickerHolder_{Gtk::Orientation::HORIZONTAL, 0};
  Gtk::Box modePicker_{Gtk::Orientation::HORIZONTAL, 0};
  std::vector<std::unique_ptr<Gtk::ToggleButton>> modeButtons_;
  Gtk::Button close_;
  Gtk::Box area_{Gtk::Orientation::VERTICAL, 0};
  bool syncing_ = false;

  Loaded older_;
  Loaded newer_;
  std::shared_ptr<StripImage> diffImage_;
  std::optional<double> diffRatio_;

  // Swipe layers that follow the divider without a rebuild.
  StripImageView* swipeOlder_ = nullptr;
  Gtk::Widget* swipeDivider_ = nullptr;
  double swipeCanvasWidth_ = 0;
  double swipeOlderWidth_ = 0;
  double dragStartX_ = 0;
  StripImageView* onionNewer_ = nullptr;
  Gtk::Widget* swipeCanvas_ = nullptr;
  Gtk::Widget* swipeHandle_ = nullptr;
  std::array<Gtk::Widget*, 2> pageViews_{};

  // The comparison's scroller, the width of its pages at full size and of the gaps beside
  // them, the width the scroller last showed and the scale the pages are shown at; a change of
  // the scroller's width fits the pages again on a later turn.
  Gtk::ScrolledWindow* areaScroller_ = nullptr;
  double contentWidth_ = 0;
  double fixedWidth_ = 0;
  double availableWidth_ = 0;
  double fitScale_ = 1.0;
  bool fitPending_ = false;

  // Each load or difference gets the next serial; a result whose serial is not the latest of
  // its kind is dropped. The stop source of the running work is triggered when newer work
  // replaces it or the view goes.
  std::uint64_t loadSerial_ = 0;
  guint firstFrameTick_ = 0;
  std::uint64_t diffSerial_ = 0;
  int pendingWork_ = 0;
  std::stop_source loadStop_;
  std::stop_source diffStop_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kvn
