#include "KavennaApp/MainWindow/ContentView.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <glibmm/main.h>

#include "KVNCore/Records/CaptureWidths.hpp"
#include "KVNCore/Records/ResponsiveWidth.hpp"
#include "KVNCore/Text/CharacterPrefix.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/Library/PermanentDeleteConfirmation.hpp"
#include "KavennaApp/MainWindow/MainSplitMetrics.hpp"
#include "KavennaApp/MainWindow/MainWindowStyle.hpp"
#include "KavennaApp/Widgets/ReleaseLater.hpp"
#include "KavennaApp/Services/AppSettings.hpp"
#include "KavennaApp/Widgets/AppTheme.hpp"
#include "KavennaApp/Widgets/MessageDialogText.hpp"

namespace kvn {

namespace {

// The capture widths as the settings give them now, for the texts that name widths.
CaptureWidths configuredCaptureWidths(const UserDefaults& defaults) {
  CaptureWidths widths;
  for (const ResponsiveWidth& width : ResponsiveWidth::allCases) {
    widths[width] = CaptureWidths::Size{
        .points = AppSettings::captureWidthPoints(width, defaults),
        .viewportHeight = AppSettings::captureViewportHeightPoints(width, defaults)};
  }
  return widths;
}

}  // namespace

ContentView::ContentView(Services services)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0),
      services_(std::move(services)),
      captureBar_(services_.viewModel, services_.openCaptureWindow,
                  [this] { presentSiteRegistration(); }),
      onboardingHint_(services_.defaults),
      searchBar_(services_.viewModel, [this] { onSearchSubmitted(); }),
      banners_(services_.viewModel),
      divider_(Gtk::Orientation::HORIZONTAL),
      sidebarSplit_(Gtk::Orientation::HORIZONTAL),
      detailSplit_(Gtk::Orientation::HORIZONTAL),
      sidebar_(services_.viewModel, services_.defaults),
      gridPane_(services_.viewModel,
                ItemGridPane::Services{
                    .viewModel = services_.viewModel,
                    .defaults = services_.defaults,
                    .commands = commands_,
                    .cardImages = services_.cardImages,
                    .openCaptureWindow = services_.openCaptureWindow,
                    .presentSiteRegistration = [this] { presentSiteRegistration(); },
                    .openSettings = services_.openSettings,
                    .isTrueFirstLaunch = services_.isTrueFirstLaunch,
                },
                SiteOverviewPane::Services{
                    .viewModel = services_.viewModel,
                    .commands = commands_,
                    .cardImages = services_.cardImages,
                    .presentSiteRegistration = [this] { presentSiteRegistration(); },
                    .presentSiteSchedule =
                        [this](const std::string& domain) { presentSiteSchedule(domain); },
                }),
      detailPane_(services_.viewModel, services_.itemDetail),
      urlDrop_([&viewModel = services_.viewModel](const std::string& url) {
        viewModel.openConfirmedCapture(url, std::nullopt);
      }),
      keyHandler_(MainWindowKeyHandler::Context{
          .viewModel = services_.viewModel,
          .sites = gridPane_.siteOverview(),
          .gridColumns = [this] { return gridColumns(); },
          .searchFieldFocused = [this] { return searchBar_.fieldHasFocus(); },
      }),
      refresh_([this] { refresh(); }) {
  MainWindowStyle::install();
  add_css_class(AppTheme::chromeBackgroundClass);
  append(captureBar_);
  append(onboardingHint_);
  append(searchBar_);
  append(banners_);
  append(divider_);
  buildColumns();
  urlDrop_.install(*this);

  // Return that nothing else takes opens the browse-and-capture window, as the capture bar's
  // first button is the window's default.
  signal_realize().connect([this] {
    if (Gtk::Window* window = parentWindow()) {
      window->set_default_widget(captureBar_.confirmAndCaptureButton());
      keyHandler_.install(*window);
    }
  });
  signal_unrealize().connect([this] { keyHandler_.remove(); });

  LibraryViewModel& viewModel = services_.viewModel;
  using Property = LibraryViewModel::Property;
  propertyChanged_ = refresh_.scheduleOnChangesOf(
      viewModel, {Property::items, Property::pendingDeleteItemIDs,
                  Property::pendingPermanentDeleteItemIDs, Property::incompleteWidthCaptureAlert,
                  Property::gifExportProgress});
  searchFocusTokenChanged_ =
      viewModel.signalSearchFocusTokenChanged().connect([this](std::int64_t) {
        searchFocusRequested_ = true;
        refresh_.schedule();
      });
  connectCommands();
  refresh();
}

void ContentView::connectCommands() {
  LibraryViewModel& viewModel = services_.viewModel;
  commands_.toggleSelectionMode.connect([&viewModel] { viewModel.toggleSelectionMode(); });
  commands_.toggleItemSelection.connect(
      [&viewModel](const std::string& id) { viewModel.toggleItemSelection(id); });
  commands_.selectAllDisplayed.connect([&viewModel] { viewModel.selectAllDisplayed(); });
  commands_.bulkRemoveSchedule.connect([&viewModel] { viewModel.bulkRemoveSchedule(); });
  commands_.confirmPendingDelete.connect([&viewModel] { viewModel.confirmPendingDelete(); });
  commands_.showBulkSchedule.connect([this] { presentBulkSchedule(); });
}

ContentView::~ContentView() {
  firstResult_.disconnect();
  propertyChanged_.disconnect();
  searchFocusTokenChanged_.disconnect();
}

void ContentView::buildColumns() {
  sidebar_.set_size_request(MainSplitMetrics::sidebarMin, -1);
  gridPane_.set_size_request(MainSplitMetrics::gridMin, -1);
  gridPane_.set_hexpand(true);
  detailPane_.set_size_request(MainSplitMetrics::detailMin, -1);
  detailPane_.add_css_class(AppTheme::surfaceBackgroundClass);

  detailSplit_.set_start_child(gridPane_);
  detailSplit_.set_end_child(detailPane_);
  detailSplit_.set_resize_start_child(true);
  detailSplit_.set_resize_end_child(true);
  detailSplit_.set_shrink_start_child(false);
  detailSplit_.set_shrink_end_child(false);

  // The sidebar keeps its width when the window grows; the other two columns share the rest.
  sidebarSplit_.set_start_child(sidebar_);
  sidebarSplit_.set_end_child(detailSplit_);
  sidebarSplit_.set_resize_start_child(false);
  sidebarSplit_.set_resize_end_child(true);
  sidebarSplit_.set_shrink_start_child(false);
  sidebarSplit_.set_shrink_end_child(false);
  sidebarSplit_.set_position(MainSplitMetrics::sidebarIdeal);
  sidebarSplit_.set_vexpand(true);
  // The toolkit's split knows a least width but no greatest one; a wider sidebar is pulled back.
  sidebarSplit_.property_position().signal_changed().connect([this] {
    if (sidebarSplit_.get_position() > MainSplitMetrics::sidebarMax) {
      sidebarSplit_.set_position(MainSplitMetrics::sidebarMax);
    }
  });
  // The library and detail panes share their width in the proportion of their ideal widths,
  // each at least at its minimum, at every size of the window until the user moves the divider.
  detailSplit_.property_max_position().signal_changed().connect([this] {
    if (!userPlacedDetailSplit_) placeDetailSplit();
  });
  detailSplit_.property_position().signal_changed().connect([this] {
    // A move while the width stays is the user's; a resize changes the width as well.
    if (!placingDetailSplit_ &&
        detailSplit_.property_max_position().get_value() == placedSplitWidth_ &&
        detailSplit_.get_position() != placedSplitPosition_) {
      userPlacedDetailSplit_ = true;
    }
  });
  append(sidebarSplit_);
}

void ContentView::placeDetailSplit() {
  // The split reports the range its divider may take: from the library pane's least width up
  // to its own width less the detail pane's least width.
  const int lowest = detailSplit_.property_min_position().get_value();
  const int highest = detailSplit_.property_max_position().get_value();
  int detailMinimum = 0;
  int detailNatural = 0;
  int ignored = 0;
  detailPane_.measure(Gtk::Orientation::HORIZONTAL, -1, detailMinimum, detailNatural, ignored,
                      ignored);
  const int width = highest + std::max(detailMinimum, MainSplitMetrics::detailMin);
  // Early layout passes measure the split narrower than its columns can be; they do not count.
  if (width < MainSplitMetrics::gridMin + MainSplitMetrics::detailMin || highest < lowest) return;
  const double share = static_cast<double>(MainSplitMetrics::gridIdeal) /
                       (MainSplitMetrics::gridIdeal + MainSplitMetrics::detailIdeal);
  const int position = std::clamp(static_cast<int>(std::lround(width * share)), lowest, highest);
  placedSplitWidth_ = highest;
  placedSplitPosition_ = position;
  placingDetailSplit_ = true;
  detailSplit_.set_position(position);
  placingDetailSplit_ = false;
}

Gtk::Window* ContentView::parentWindow() { return dynamic_cast<Gtk::Window*>(get_root()); }

void ContentView::refresh() {
  if (std::exchange(searchFocusRequested_, false)) searchBar_.focusField();

  const LibraryViewModel& viewModel = services_.viewModel;
  if (viewModel.pendingDeleteItemIDs()) {
    presentDeleteConfirmation();
  } else if (deleteConfirmation_) {
    deleteConfirmation_->hide();
    releaseLater(deleteConfirmation_);
  }
  if (viewModel.pendingPermanentDeleteItemIDs()) {
    presentPermanentDeleteConfirmation();
  } else if (permanentDeleteConfirmation_) {
    permanentDeleteConfirmation_->hide();
    releaseLater(permanentDeleteConfirmation_);
  }

  if (viewModel.incompleteWidthCaptureAlert()) {
    presentIncompleteWidthAlert();
  } else if (incompleteWidthAlert_) {
    incompleteWidthAlert_->hide();
    releaseLater(incompleteWidthAlert_);
    shownIncompleteWidthAlert_.reset();
  }
  presentGIFExportProgress();
}

void ContentView::presentGIFExportProgress() {
  const std::shared_ptr<GIFExportProgress>& progress = services_.viewModel.gifExportProgress();
  if (gifExportSheet_ && gifExportSheet_->progress() != progress) {
    gifExportSheet_->hide();
    releaseLater(gifExportSheet_);
  }
  if (!progress || gifExportSheet_) return;
  gifExportSheet_ = std::make_unique<GIFExportProgressSheet>(parentWindow(), progress);
  gifExportSheet_->present();
}

std::string ContentView::deleteConfirmTitle(const std::optional<std::vector<std::string>>& ids,
                                            const std::vector<LibraryItem>& items) {
  const std::size_t count = ids ? ids->size() : 0;
  if (count == 1) {
    const std::string& id = ids->front();
    const auto item = std::find_if(items.begin(), items.end(),
                                   [&id](const LibraryItem& each) { return each->id == id; });
    if (item != items.end()) {
      auto [title, cut] = CharacterPrefix::of((*item)->title, deleteTitleMaximumCharacters);
      if (cut) title += "…";
      return KVNLocalization::text("「%@」を削除しますか？", {title});
    }
  }
  if (count >= 2) {
    return KVNLocalization::text("%lld 件のアイテムを削除しますか？",
                                 {static_cast<std::int64_t>(count)});
  }
  return KVNLocalization::text("このアイテムを削除しますか？");
}

void ContentView::presentDeleteConfirmation() {
  const std::string title =
      deleteConfirmTitle(services_.viewModel.pendingDeleteItemIDs(), *services_.viewModel.items());
  if (deleteConfirmation_) {
    deleteConfirmation_->set_message(title);
    return;
  }
  deleteConfirmation_ = std::make_unique<Gtk::MessageDialog>(
      title, false, Gtk::MessageType::QUESTION, Gtk::ButtonsType::NONE, true);
  Gtk::MessageDialog& dialog = *deleteConfirmation_;
  if (Gtk::Window* window = parentWindow()) dialog.set_transient_for(*window);
  dialog.set_hide_on_close(true);
  // Where the files go is said under the prescribed sentence, as the item detail's question says
  // it.
  dialog.set_secondary_text(
      KVNLocalization::text("全世代・画像・メタを削除します。") + "\n\n" +
      KVNLocalization::text(
          "アイテムのフォルダはゴミ箱へ移動します。ゴミ箱を使えないときは、完全に削除する前にもう一度確認します。"));
  keepMessageDialogLinesReadable(dialog);
  dialog.add_button(KVNLocalization::text("キャンセル"), Gtk::ResponseType::CANCEL);
  Gtk::Button* remove = dialog.add_button(KVNLocalization::text("削除"), Gtk::ResponseType::OK);
  remove->add_css_class("destructive-action");
  // Return keeps the items, as in every other question before a deletion.
  dialog.set_default_response(Gtk::ResponseType::CANCEL);
  dialog.signal_response().connect(
      [this](int response) { finishDeleteConfirmation(response == Gtk::ResponseType::OK); });
  dialog.present();
}

void ContentView::finishDeleteConfirmation(bool confirmed) {
  if (deleteConfirmation_) deleteConfirmation_->hide();
  releaseLater(deleteConfirmation_);
  // "削除" asks the view model to delete, which takes the pending ids first; every other answer,
  // and a deletion nobody carried out, ends the question here.
  if (confirmed) commands_.confirmPendingDelete.emit();
  if (services_.viewModel.pendingDeleteItemIDs()) {
    services_.viewModel.setPendingDeleteItemIDs(std::nullopt);
  }
}

void ContentView::presentPermanentDeleteConfirmation() {
  const PermanentDeleteConfirmation question = PermanentDeleteConfirmation::forItemCount(
      services_.viewModel.pendingPermanentDeleteItemIDs()->size());
  if (permanentDeleteConfirmation_) {
    permanentDeleteConfirmation_->set_message(question.title);
    return;
  }
  permanentDeleteConfirmation_ = std::make_unique<Gtk::MessageDialog>(
      question.title, false, Gtk::MessageType::WARNING, Gtk::ButtonsType::NONE, true);
  Gtk::MessageDialog& dialog = *permanentDeleteConfirmation_;
  if (Gtk::Window* window = parentWindow()) dialog.set_transient_for(*window);
  dialog.set_hide_on_close(true);
  dialog.set_secondary_text(question.message);
  keepMessageDialogLinesReadable(dialog);
  dialog.add_button(question.cancelLabel, Gtk::ResponseType::CANCEL);
  Gtk::Button* remove = dialog.add_button(question.confirmLabel, Gtk::ResponseType::OK);
  remove->add_css_class("destructive-action");
  // Nothing can be undone here, so Return keeps the items.
  dialog.set_default_response(Gtk::ResponseType::CANCEL);
  dialog.signal_response().connect([this](int response) {
    finishPermanentDeleteConfirmation(response == Gtk::ResponseType::OK);
  });
  dialog.present();
}

void ContentView::finishPermanentDeleteConfirmation(bool confirmed) {
  if (permanentDeleteConfirmation_) permanentDeleteConfirmation_->hide();
  releaseLater(permanentDeleteConfirmation_);
  LibraryViewModel& viewModel = services_.viewModel;
  if (confirmed) viewModel.confirmPendingPermanentDelete();
  if (viewModel.pendingPermanentDeleteItemIDs()) {
    viewModel.setPendingPermanentDeleteItemIDs(std::nullopt);
  }
}

void ContentView::presentBulkSchedule() {
  if (bulkSchedule_) {
    bulkSchedule_->present();
    return;
  }
  bulkSchedule_ = std::make_unique<SelectionScheduleSheet>(
      parentWindow(), services_.viewModel, [this] { releaseLater(bulkSchedule_); });
  bulkSchedule_->present();
}

void ContentView::presentIncompleteWidthAlert() {
  const IncompleteWidthCaptureAlert& alert = *services_.viewModel.incompleteWidthCaptureAlert();
  if (incompleteWidthAlert_ && shownIncompleteWidthAlert_ == alert) return;
  if (incompleteWidthAlert_) {
    incompleteWidthAlert_->hide();
    releaseLater(incompleteWidthAlert_);
  }
  shownIncompleteWidthAlert_ = alert;
  incompleteWidthAlert_ = std::make_unique<Gtk::MessageDialog>(
      KVNLocalization::text("一部の幅を撮影できませんでした"), false, Gtk::MessageType::WARNING,
      Gtk::ButtonsType::NONE, true);
  Gtk::MessageDialog& dialog = *incompleteWidthAlert_;
  if (Gtk::Window* window = parentWindow()) dialog.set_transient_for(*window);
  dialog.set_hide_on_close(true);
  dialog.set_secondary_text(alert.message(configuredCaptureWidths(services_.defaults)));
  keepMessageDialogLinesReadable(dialog);
  dialog.add_button(KVNLocalization::text("閉じる"), Gtk::ResponseType::CLOSE);
  if (alert.suggestsDisablingSeamCorrection) {
    dialog.add_button(KVNLocalization::text("設定を開く"), openSettingsResponse);
  }
  dialog.set_default_response(Gtk::ResponseType::CLOSE);
  dialog.signal_response().connect([this](int response) { finishIncompleteWidthAlert(response); });
  dialog.present();
}

void ContentView::finishIncompleteWidthAlert(int response) {
  if (incompleteWidthAlert_) incompleteWidthAlert_->hide();
  releaseLater(incompleteWidthAlert_);
  shownIncompleteWidthAlert_.reset();
  services_.viewModel.setIncompleteWidthCaptureAlert(std::nullopt);
  if (response == openSettingsResponse && services_.openSettings) services_.openSettings();
}

void ContentView::presentSiteRegistration() {
  if (siteRegistration_) {
    siteRegistration_->present();
    return;
  }
  siteRegistration_ = std::make_unique<SiteRegistrationSheet>(
      parentWindow(), services_.viewModel, [this] { releaseLater(siteRegistration_); });
  siteRegistration_->present();
}

void ContentView::presentSiteSchedule(const std::string& domain) {
  if (siteSchedule_) {
    siteSchedule_->hide();
    releaseLater(siteSchedule_);
  }
  siteScheduleTarget_ = domain;
  siteSchedule_ = std::make_unique<SiteScheduleSheet>(parentWindow(), services_.viewModel,
                                                      domain, [this] {
                                                        siteScheduleTarget_.reset();
                                                        releaseLater(siteSchedule_);
                                                      });
  siteSchedule_->present();
}

void ContentView::onSearchSubmitted() {
  // The field gives up the keyboard so that the keys act on the results.
  if (searchBar_.fieldHasFocus()) {
    if (Gtk::Window* window = parentWindow()) window->unset_focus();
  }
  // The first result is chosen on a turn of its own: choosing it makes the item's detail, which
  // need not hold up the turn that lists the results.
  firstResult_.disconnect();
  firstResult_ = Glib::signal_idle().connect([this] {
    focusFirstVisibleResult();
    return false;
  });
}

void ContentView::focusFirstVisibleResult() {
  LibraryViewModel& viewModel = services_.viewModel;
  if (viewModel.isViewingSites()) {
    gridPane_.siteOverview().focusFirstVisibleResult();
    return;
  }
  viewModel.selectFirstDisplayedItemIfNeeded();
}

}  // namespace kvn
