#include "KavennaApp/Browse/BrowseModelState.hpp"

#include "KVNCore/URL/HostSafetyPolicy.hpp"
#include "KVNCore/URL/URLNormalizer.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"

namespace kvn {

BrowseModelState BrowseModelState::initial(AppSettings::CaptureWidthMode widthMode,
                                           CapturePageAppearance appearance) {
  return BrowseModelState{
      .pageAppearance = appearance,
      .responsivePanesLoaded = widthMode != AppSettings::CaptureWidthMode::pc,
      .tabletPaneLoaded = widthMode == AppSettings::CaptureWidthMode::all,
  };
}

std::vector<ResponsiveWidth> BrowseModelState::activeWidths() const {
  std::vector<ResponsiveWidth> widths{ResponsiveWidth::pc};
  if (tabletPaneLoaded) widths.push_back(ResponsiveWidth::tablet);
  if (responsivePanesLoaded) widths.push_back(ResponsiveWidth::sp);
  return widths;
}

std::optional<std::string> BrowseModelState::captureTargetURL(std::string_view pcPaneURL) const {
  const std::string url = currentURL ? *currentURL : std::string(pcPaneURL);
  if (url.empty() || !HostSafetyPolicy::isAllowedCaptureURL(url)) return std::nullopt;
  return url;
}

bool BrowseModelState::shouldConfirmDifferentCaptureURL(std::string_view pcPaneURL) const {
  const auto target = captureTargetURL(pcPaneURL);
  if (!captureStartURL || !target) return false;
  return URLNormalizer::normalize(*captureStartURL) != URLNormalizer::normalize(*target);
}

bool BrowseModelState::canCapture(std::string_view pcPaneURL) const {
  return captureTargetURL(pcPaneURL) && !isBusy && !isLoading && !isSettlingAfterLoad &&
         !isScrollingToBottom;
}

std::string BrowseModelState::captureButtonTitle() const {
  if (isBusy) return KVNLocalization::text("取り込み中…");
  if (isLoading || isSettlingAfterLoad) return KVNLocalization::text("読み込み中…");
  if (isScrollingToBottom) return KVNLocalization::text("下まで読み込み中…");
  return KVNLocalization::text("取り込む");
}

AppSettings::CaptureWidthMode BrowseModelState::paneConfiguration() const {
  if (!responsivePanesLoaded) return AppSettings::CaptureWidthMode::pc;
  return tabletPaneLoaded ? AppSettings::CaptureWidthMode::all
                          : AppSettings::CaptureWidthMode::pcSp;
}

BrowsePaneStatus BrowseModelState::paneStatus(ResponsiveWidth width, bool paneIsLoading,
                                              bool paneFailed, bool paneShowsPage) const {
  if (capturePhase.isCapturing(width)) return BrowsePaneStatus::capturing;
  if (paneIsLoading || isSettlingAfterLoad) return BrowsePaneStatus::preparing;
  if (paneFailed) return BrowsePaneStatus::failed;
  return paneShowsPage ? BrowsePaneStatus::ready : BrowsePaneStatus::notLoaded;
}

}  // namespace kvn
