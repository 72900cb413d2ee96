#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <giomm/liststore.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/listview.h>
#include <gtkmm/noselection.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/signallistitemfactory.h>
#include <gtkmm/spinner.h>

#include "KavennaApp/Library/LibraryViewModel.hpp"
#include "KavennaApp/SiteDifferences/SiteDiffComputation.hpp"
#include "KavennaApp/SiteDifferences/SiteDiffEntry.hpp"
#include "KavennaApp/SiteDifferences/SiteDiffPass.hpp"
#include "KavennaApp/Widgets/PartByPartFill.hpp"

namespace kvn {

class SiteDiffRowView;

// The content of the site difference window: which pages of one site changed between their two
// latest captures, and how much, the largest change first. Top to bottom: the title
// "サイト差分 — <domain>" with the buttons "再計算" and "閉じる", a line that says what the list
// shows, the progress line while a pass runs, the line counting pages that could not be
// compared, and the list (a recycling list view, so a site of hundreds of pages costs only the
// rows on screen) or, when a finished pass found nothing to list, a text that says why.
//
// The first time the view comes on screen it starts a pass; "再計算" starts one over from the
// library as it is then. The pass takes the view model's item list as it is (shared, never
// changed) to a worker (SiteDiffPass), which chooses the site's pages and compares their
// images, so the main loop does no per-page work but showing the result; the result reaches
// the view only while it lives: destroying the view, or `stop`, ends the pass. The list takes
// the result a part per frame (`entriesPerFrame`), as the list view makes a row for each of up
// to about 200 entries at once; the pass counts as running until the list holds all of it.
// Main thread only.
class SiteDiffView : public Gtk::Box {
 public:
  struct Services {
    // The library whose items the view lists; it must outlive the view.
    LibraryViewModel& viewModel;
    // Opens the generation comparison window of an item; empty: "比較" does nothing.
    std::function<void(const std::string& itemID)> openComparison;
    // Compares one page's two images on the worker; empty: the stored captures, pixel by pixel.
    SiteDiffComputation::Measure measure;
  };

  // Outer margin and least size of the content.
  static constexpr int margin = 16;
  static constexpr int minimumWidth = 520;
  static constexpr int minimumHeight = 400;
  // How many entries of a result go into the list in one frame: a screenful and more, few enough
  // that making and laying out their rows leaves the frame short.
  static constexpr std::size_t entriesPerFrame = 32;

  // `onClose` runs when "閉じる" is pressed.
  SiteDiffView(std::string domain, std::function<void()> onClose, Services services);
  ~SiteDiffView() override;

  // Starts a pass unless one runs (or its result is still going into the list): the list is
  // emptied and the progress line shows, once the worker has chosen them, how many pages are
  // compared.
  void compute();
  // Ends a running pass, or the listing of its result, without the rest of it; the view shows the
  // state it had while computing.
  void stop();
  // Opens the comparison of the item with that id, when it is still in the library.
  void openCompare(const std::string& itemID);

  // ---- State, for tests and the screenshot tour ----

  const std::string& domain() const { return domain_; }
  const std::vector<SiteDiffRow>& rows() const { return rows_; }
  const std::vector<SiteDiffFailedPage>& failedPages() const { return failedPages_; }
  bool isComputing() const { return isComputing_; }
  const std::string& progress() const { return progress_; }
  std::int64_t skippedCount() const { return skippedCount_; }
  bool didRun() const { return didRun_; }

  Gtk::Label& titleLabel() { return title_; }
  Gtk::Button& recomputeButton() { return recompute_; }
  Gtk::Button& closeButton() { return close_; }
  Gtk::Label& progressLabel() { return progressText_; }
  Gtk::Label& failedSummaryLabel() { return failedSummary_; }
  Gtk::Label& emptyStateLabel() { return emptyState_; }
  Gtk::ScrolledWindow& listScroller() { return listScroller_; }
  Gtk::ListView& listView() { return list_; }
  // The entries of the list, in order.
  std::vector<Glib::RefPtr<SiteDiffEntry>> entries() const;
  // The rows the list has made, bound or not.
  const std::vector<SiteDiffRowView*>& rowViews() const { return *rowViews_; }

 private:
  void buildHeader();
  void buildList();
  void finish(SiteDiffOutcome outcome);
  // Adds the next part of the finished pass's entries to the list; whether some are left.
  bool listNextPart();
  void stopListing();
  void showState();

  std::string domain_;
  std::function<void()> onClose_;
  Services services_;

  std::vector<SiteDiffRow> rows_;
  std::vector<SiteDiffFailedPage> failedPages_;
  bool isComputing_ = false;
  std::string progress_;
  std::int64_t skippedCount_ = 0;
  bool didRun_ = false;
  std::unique_ptr<SiteDiffPass> pass_;
  // The finished pass's result while its entries go into the list, and how many are in.
  std::optional<SiteDiffOutcome> listing_;
  std::vector<Glib::RefPtr<SiteDiffEntry>> listedEntries_;
  std::size_t listedCount_ = 0;

  Gtk::Box header_;
  Gtk::Label title_;
  Gtk::Box headerSpace_;
  Gtk::Button recompute_;
  Gtk::Button close_;
  Gtk::Label explanation_;
  Gtk::Box progressRow_;
  Gtk::Spinner spinner_;
  Gtk::Label progressText_;
  Gtk::Label failedSummary_;
  Glib::RefPtr<Gio::ListStore<SiteDiffEntry>> store_;
  Glib::RefPtr<Gtk::NoSelection> selection_;
  Glib::RefPtr<Gtk::SignalListItemFactory> factory_;
  Gtk::ListView list_;
  Gtk::ScrolledWindow listScroller_;
  Gtk::Label emptyState_;
  // The rows the factory made; a row takes itself out as it goes.
  std::shared_ptr<std::vector<SiteDiffRowView*>> rowViews_;
  // Puts the parts of a finished pass's entries into the list in the list's frames.
  PartByPartFill listingParts_{list_, [this] { return listNextPart(); },
                               PartByPartFill::OffScreenStart::allAtOnce};
};

}  // namespace kvn
