#pragma once

#include <optional>
#include <string>
#include <vector>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/picture.h>
#include <gtkmm/sizegroup.h>

#include "KVNCore/Records/OGPMetadata.hpp"
#include "KavennaApp/ItemDetail/ItemDetailSection.hpp"
#include "KavennaApp/ItemDetail/ItemDetailServices.hpp"
#include "KavennaApp/ItemDetail/LatestImageLoad.hpp"

namespace kvn {

// The foldable block of the page's Open Graph and social-card data, closed at first. Its header
// says whether the page's sharing image was saved; opened, it shows a thumbnail of the saved
// image (decoded on a worker to 512 pixels from a file of at most 10 MiB, refused unread when
// its header claims an oversized picture), one row per field that has a value, and the button
// that opens the social-card preview window. The displayed generation's data is shown when it
// has any, else the item's; with neither the section is hidden. Main thread only.
class OpenGraphSection : public ItemDetailSection {
 public:
  static constexpr int imagePixelSize = 512;
  static constexpr std::int64_t imageMaximumBytes = 10'485'760;
  // The thumbnail is at most this many points high.
  static constexpr int imageDisplayHeight = 80;

  explicit OpenGraphSection(const ItemDetailServices& services);

  void update(const ItemDetailContext& context) override;

  // Opens or closes the section.
  void toggle();
  bool isExpanded() const { return expanded_; }

  // The rows of `ogp` in field order, as label and value, leaving out absent and empty values.
  static std::vector<std::pair<std::string, std::string>> rows(const OGPMetadata& ogp);

  // For tests.
  Gtk::Button& headerButton() { return header_; }
  Gtk::Label& headerLabel() { return headerLabel_; }
  Gtk::Box& details() { return details_; }
  Gtk::Box& fieldRows() { return fieldRows_; }
  Gtk::Picture& image() { return image_; }
  Gtk::Button& previewButton() { return preview_; }
  bool isLoadingImage() const { return imageLoad_.isLoading(); }

 private:
  void showExpansion();
  void loadImage();

  ItemDetailServices services_;
  std::string itemID_;
  bool expanded_ = false;
  // The file the thumbnail comes from, as resolved for the shown data; none without one.
  std::optional<std::filesystem::path> imageFile_;
  std::string imageVersion_;

  Gtk::Button header_;
  Gtk::Box headerContent_;
  Gtk::Image chevron_;
  Gtk::Image symbol_;
  Gtk::Label headerLabel_;
  Gtk::Box details_;
  Gtk::Picture image_;
  Gtk::Box fieldRows_;
  // The field names of the rows, all as wide as the widest, so the values line up.
  Glib::RefPtr<Gtk::SizeGroup> fieldNames_;
  Gtk::Button preview_;
  LatestImageLoad imageLoad_;
};

}  // namespace kvn
