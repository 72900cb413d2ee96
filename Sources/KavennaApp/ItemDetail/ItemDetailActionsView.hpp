#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <giomm/menu.h>
#include <giomm/simpleactiongroup.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/messagedialog.h>

#include "KVNCore/Library/LibraryStore.hpp"
#include "KVNCore/Records/ItemMetadata.hpp"
#include "KavennaApp/ItemDetail/ItemDetailSection.hpp"
#include "KavennaApp/ItemDetail/ItemDetailServices.hpp"
#include "KavennaApp/ItemDetail/PostCaptureNextStepSection.hpp"
#include "KavennaApp/Widgets/FirstFittingLayout.hpp"

namespace kvn {

// The action bar of the detail pane and, under it, the banner after a capture: capture the page
// (again), record a scroll video into the latest successful generation, export the displayed
// generation's images or videos (or delete a video), and compare generations. The bar shows the
// first of four arrangements that fits its width: all controls with full titles, with short
// titles, in two rows of short titles, or only the capture button with a menu "その他" holding
// the rest. A control whose action does not apply is not shown; one whose window or export is
// not part of this build is shown off. Main thread only.
class ItemDetailActionsView : public ItemDetailSection {
 public:
  // The arrangements, in the order they are tried.
  enum class Arrangement { fullTitles, shortTitles, twoRows, compact };

  explicit ItemDetailActionsView(const ItemDetailServices& services);

  void update(const ItemDetailContext& context) override;

  // The export entries of a generation: its stored images, smartphone first, each with its
  // menu title, file and file-name suffix; images whose file name the library refuses are left
  // out.
  static std::vector<ItemDetailServices::ExportEntry> exportEntries(
      const LibraryStore& store, const std::string& itemID, const CaptureGeneration& generation);
  // The title of a video recorded at `width` points: the first capture width (PC, tablet,
  // smartphone) configured to that width with "（…px）", else the width followed by "px".
  static std::string videoWidthLabel(std::int64_t width, const CaptureWidths& widths);

  // For tests.
  Arrangement shownArrangement() const;
  FirstFittingLayout& bar() { return bar_; }
  // The controls of one arrangement, in order (capture button first).
  std::vector<Gtk::Widget*> controls(Arrangement arrangement);
  PostCaptureNextStepSection& postCapture() { return postCapture_; }
  // The open question whether to delete a video, null while none is shown.
  Gtk::MessageDialog* videoQuestion() const { return videoQuestion_.get(); }
  const Glib::RefPtr<Gio::SimpleActionGroup>& actions() const { return actions_; }

 private:
  enum class LabelMode { full, short_ };

  struct State {
    std::string itemID;
    std::string url;
    std::string title;
    bool lastCaptureFailed = false;
    std::optional<FailureReason> failureReason;
    // The latest successful generation's image path: where videos are recorded.
    std::optional<std::string> latestPath;
    std::optional<CaptureGeneration> displayed;
    std::vector<ItemDetailServices::ExportEntry> entries;
    bool canCompare = false;
    bool operator==(const State&) const;
    // Whether the controls built for `other` serve this state as they are.
    bool showsSameControls(const State& other) const;
  };

  void rebuild();
  void installActions();
  // The controls of a row, with titles of `mode`.
  void appendCaptureActions(Gtk::Box& row, LabelMode mode);
  void appendSecondaryActions(Gtk::Box& row, LabelMode mode);
  Gtk::Button& captureButton(LabelMode mode);
  Gtk::Widget& labelled(const std::string& full, const std::string& shortTitle, const char* icon,
                        LabelMode mode);
  Glib::RefPtr<Gio::Menu> imageExportMenu(bool alwaysSubmenus) const;
  Glib::RefPtr<Gio::Menu> videoExportMenu() const;
  bool hasOverflowActions() const;
  void exportImage(const std::string& target);
  void exportVideo(const std::string& target);
  void deleteVideo(std::size_t index);
  std::string videoLabel(std::int64_t width) const;

  ItemDetailServices services_;
  LibraryViewModel* viewModel_ = nullptr;
  State state_;
  bool built_ = false;
  Glib::RefPtr<Gio::SimpleActionGroup> actions_;
  // The arrangements outlive the bar that shows them.
  std::vector<std::unique_ptr<Gtk::Widget>> arrangements_;
  FirstFittingLayout bar_;
  PostCaptureNextStepSection postCapture_;
  std::unique_ptr<Gtk::MessageDialog> videoQuestion_;
};

}  // namespace kvn
