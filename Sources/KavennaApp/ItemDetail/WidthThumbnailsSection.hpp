#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gdkmm/texture.h>
#include <gtkmm/box.h>
#include <gtkmm/picture.h>

#include "KVNCore/Records/ResponsiveWidth.hpp"
#include "KavennaApp/ItemDetail/ItemDetailSection.hpp"
#include "KavennaApp/ItemDetail/ItemDetailServices.hpp"
#include "KavennaApp/Library/GenerationThumbnailSlot.hpp"
#include "KavennaApp/Library/PreviewSource.hpp"

namespace kvn {

// The previews of the displayed generation, one per captured width from the smartphone to the
// PC, a warning cell for each extra width whose capture failed, and, with two or more widths, a
// cell that stands for all widths together. Clicking a preview asks for the pop-out viewer on
// that width, the all-widths cell for all of them side by side.
//
// The previews are loaded once per displayed generation (its image path and capture time), one
// after another, smallest width first, and kept while the same generation is shown; a newer
// generation drops the loads of the older one. A preview that cannot be loaded keeps its
// placeholder. Main thread only.
class WidthThumbnailsSection : public ItemDetailSection {
 public:
  // One cell of the row: a width with its preview source, or a width whose capture failed.
  using Slot = GenerationThumbnailSlot;

  // The size of a cell's image box in points, and of the previews decoded for it: the top of
  // the capture, 240 × 320 pixels at most, its long edge never above 3,000 pixels.
  static constexpr int cellWidth = 84;
  static constexpr int cellHeight = 112;
  static constexpr int previewPixelWidth = 240;
  static constexpr int previewPixelHeight = 320;
  static constexpr int previewMaxLongEdge = 3000;

  explicit WidthThumbnailsSection(const ItemDetailServices& services);
  ~WidthThumbnailsSection() override;

  void update(const ItemDetailContext& context) override;

  // The extra widths of `generation` whose capture was attempted and failed (a variant entry
  // without an image), smartphone first.
  static std::vector<ResponsiveWidth> missingResponsiveWidths(const CaptureGeneration& generation);
  // The cells in display order: for smartphone, tablet and PC, the width's first source, else a
  // failed cell when it failed, else nothing.
  static std::vector<Slot> slots(const std::vector<PreviewSource>& sources,
                                 const std::vector<ResponsiveWidth>& failedWidths);

  // For tests: the sources shown, the cells in order, the cell widgets and the loaded previews.
  const std::vector<PreviewSource>& sources() const { return sources_; }
  const std::vector<Slot>& shownSlots() const { return slots_; }
  Gtk::Box& row() { return row_; }
  const std::map<std::string, Glib::RefPtr<Gdk::Texture>>& thumbnailCache() const {
    return cache_;
  }
  bool isLoading() const { return loading_; }

 private:
  struct PictureTarget {
    std::string path;
    Gtk::Picture* picture;
    Gtk::Widget* placeholder;
  };

  void rebuild(const std::string& title);
  Gtk::Widget& availableCell(const std::string& title, std::size_t sourceIndex);
  Gtk::Widget& missingCell(ResponsiveWidth width);
  Gtk::Widget& allWidthsCell(const std::string& title);
  // An image box of the given size showing the preview of `path` when loaded, else a
  // placeholder with a symbol.
  Gtk::Widget& imageBox(const std::string& path, int width, int height, const char* boxClass);
  void loadNext(std::size_t index);
  void showLoaded(const std::string& path);

  ItemDetailServices services_;
  Gtk::Box row_;
  std::vector<PreviewSource> sources_;
  std::vector<Slot> slots_;
  // The generation shown: its item, image path and capture time.
  std::string generationKey_;
  std::map<std::string, Glib::RefPtr<Gdk::Texture>> cache_;
  std::vector<PictureTarget> targets_;
  bool loading_ = false;
  ItemDetailServices::Interest interest_;
  // Replaced with every new generation; a preview of an older one is dropped.
  std::shared_ptr<int> token_;
};

}  // namespace kvn
