#pragma once

#include <string>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/picture.h>

#include "KavennaApp/ItemDetail/CaptureStatusBadge.hpp"
#include "KavennaApp/ItemDetail/ItemDetailSection.hpp"
#include "KavennaApp/ItemDetail/ItemDetailServices.hpp"
#include "KavennaApp/ItemDetail/LatestImageLoad.hpp"

namespace kvn {

// The head of the item detail pane: the item's favicon and title, its URL with buttons to open
// it in the browser and to copy it, and chips for the latest capture's state (status, cut at the
// height limit, waiting for capture). The favicon is loaded again when its file name or the
// item's capture time changes. Main thread only.
class ItemHeaderSection : public ItemDetailSection {
 public:
  // Favicons are decoded to 64 pixels from files of at most 10 MiB.
  static constexpr int faviconPixelSize = 64;
  static constexpr std::int64_t faviconMaximumBytes = 10'485'760;
  // Shown at 16 × 16.
  static constexpr int faviconDisplaySize = 16;

  explicit ItemHeaderSection(const ItemDetailServices& services);

  void update(const ItemDetailContext& context) override;

  // For tests.
  Gtk::Picture& favicon() { return favicon_; }
  Gtk::Label& titleLabel() { return title_; }
  Gtk::Button& urlButton() { return urlButton_; }
  Gtk::Label& urlLabel() { return urlLabel_; }
  Gtk::Button& copyButton() { return copyButton_; }
  CaptureStatusBadge& statusBadge() { return status_; }
  Gtk::Box& truncatedChip() { return truncated_; }
  Gtk::Box& waitingChip() { return waiting_; }
  bool isLoadingFavicon() const { return faviconLoad_.isLoading(); }

 private:
  void openURL();
  void copyURL();
  void loadFavicon(const ItemDetailContext& context);

  ItemDetailServices services_;
  std::string url_;
  Gtk::Box titleRow_;
  Gtk::Picture favicon_;
  Gtk::Label title_;
  Gtk::Box urlRow_;
  Gtk::Button urlButton_;
  Gtk::Label urlLabel_;
  Gtk::Button copyButton_;
  Gtk::Box statusRow_;
  CaptureStatusBadge status_;
  Gtk::Box truncated_;
  Gtk::Box waiting_;
  LatestImageLoad faviconLoad_;
};

}  // namespace kvn
