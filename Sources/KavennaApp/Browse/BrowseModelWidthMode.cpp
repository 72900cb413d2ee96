// Width mode switching of the browse model: which follower panes are shown, and loading the
// window's page into a pane that is shown again.

#include "KavennaApp/Browse/BrowseModel.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"

namespace kvn {

void BrowseModel::setPaneConfiguration(AppSettings::CaptureWidthMode mode) {
  using Mode = AppSettings::CaptureWidthMode;
  if (invalidated_ || mode == paneConfiguration()) return;
  if (mode == Mode::pc) {
    hideFollowerPanes(/*includeSmartphone=*/true);
  } else if (mode == Mode::all) {
    // From PC and smartphone only the tablet is missing; from PC alone both are.
    if (state_.responsivePanesLoaded) {
      loadTabletPane();
    } else {
      showFollowerPanes(/*includeTablet=*/true);
    }
  } else if (!state_.responsivePanesLoaded) {
    showFollowerPanes(/*includeTablet=*/false);
  } else {
    hideFollowerPanes(/*includeSmartphone=*/false);
  }
}

void BrowseModel::hideFollowerPanes(bool includeSmartphone) {
  webTablet().stopLoading();
  stopLoadTimer(1);
  publish(state_.tabletPaneLoaded, false, Property::tabletPaneLoaded);
  if (includeSmartphone) {
    webSP().stopLoading();
    stopLoadTimer(2);
    publish(state_.responsivePanesLoaded, false, Property::responsivePanesLoaded);
  }
  refreshLoading();
  setQueuedMessage(
      KVNLocalization::text(includeSmartphone
                                ? "スマホ/タブレットを非表示にしました。この取り込みには含めません。"
                                : "タブレットを非表示にしました。この取り込みには含めません。"),
      BrowseMessageKind::success);
}

void BrowseModel::showFollowerPanes(bool includeTablet) {
  publish(state_.responsivePanesLoaded, true, Property::responsivePanesLoaded);
  if (includeTablet) publish(state_.tabletPaneLoaded, true, Property::tabletPaneLoaded);
  const auto url = additionalPaneURL();
  if (!url) return;
  std::vector<std::size_t> candidates;
  if (includeTablet) candidates.push_back(1);
  candidates.push_back(2);
  std::vector<std::size_t> toLoad;
  for (const auto index : candidates) {
    if (!paneShowsOrLoads(index, *url)) toLoad.push_back(index);
  }
  if (toLoad.empty()) {
    refreshLoading();
    setQueuedMessage(KVNLocalization::text(includeTablet ? "スマホ/タブレットを再表示しました。"
                                                         : "スマホを再表示しました。"),
                     BrowseMessageKind::success);
    return;
  }
  syncedURL_ = *url;
  markNavigationStarted();
  propagatedURLs_.insert(*url);
  for (const auto index : toLoad) loadPane(index, *url);
  refreshLoading();
  setQueuedMessage(KVNLocalization::text(includeTablet ? "スマホ/タブレットを追加で読み込みました。"
                                                       : "スマホを追加で読み込みました。"),
                   BrowseMessageKind::success);
}

void BrowseModel::loadTabletPane() {
  if (!state_.responsivePanesLoaded || state_.tabletPaneLoaded) return;
  publish(state_.tabletPaneLoaded, true, Property::tabletPaneLoaded);
  const auto url = additionalPaneURL();
  if (!url) return;
  if (paneShowsOrLoads(1, *url)) {
    refreshLoading();
    setQueuedMessage(KVNLocalization::text("タブレットを再表示しました。"),
                     BrowseMessageKind::success);
    return;
  }
  syncedURL_ = *url;
  markNavigationStarted();
  propagatedURLs_.insert(*url);
  loadPane(1, *url);
  refreshLoading();
  setQueuedMessage(KVNLocalization::text("タブレットを追加で読み込みました。"),
                   BrowseMessageKind::success);
}

}  // namespace kvn
