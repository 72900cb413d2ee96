#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KavennaApp/Browse/BrowseCapturePhase.hpp"
#include "KavennaApp/Browse/BrowseMessageKind.hpp"
#include "KavennaApp/Browse/BrowsePaneStatus.hpp"
#include "KavennaApp/Services/AppSettings.hpp"
#include "KVNCore/Records/CaptureAdjustments.hpp"
#include "KVNCore/Records/CapturePageAppearance.hpp"
#include "KVNCore/Records/ResponsiveWidth.hpp"

namespace kvn {

// The published state of the browse-and-capture window, which its view shows, and the values
// derived from it. A value record; the browse model holds one and announces each change.
struct BrowseModelState {
  // The text of the URL field.
  std::string urlText;
  // The PC pane's back-forward state.
  bool canGoBack = false;
  bool canGoForward = false;
  // Some shown pane is loading.
  bool isLoading = false;
  // The short settling phase after loading ended.
  bool isSettlingAfterLoad = false;
  // The PC page's URL as last reported, as an absolute URL.
  std::optional<std::string> currentURL;
  // The one-line message the window shows, and what kind of outcome it tells.
  std::optional<std::string> queuedMessage;
  BrowseMessageKind queuedMessageKind = BrowseMessageKind::success;
  // A capture is running.
  bool isBusy = false;
  BrowseCapturePhase capturePhase = BrowseCapturePhase::idle();
  // The scroll synchronisation switch.
  bool scrollSyncEnabled = true;
  // The appearance forced on every pane.
  CapturePageAppearance pageAppearance = CapturePageAppearance::system;
  bool isScrollingToBottom = false;
  bool likelyInfiniteScroll = false;
  // The follower panes are shown; the smartphone pane is shown whenever this is true.
  bool responsivePanesLoaded = true;
  // The tablet pane is shown; only while responsivePanesLoaded.
  bool tabletPaneLoaded = false;
  // The URL the window was opened for.
  std::optional<std::string> captureStartURL;
  // Page adjustment: the width being adjusted, and the elements hidden per width.
  std::optional<ResponsiveWidth> activeAdjustmentWidth;
  CaptureAdjustments adjustmentCounts;

  // The state of a new window: every value as above, the panes shown as `widthMode` says (PC
  // alone, PC and smartphone, or all three) and the given appearance.
  static BrowseModelState initial(AppSettings::CaptureWidthMode widthMode,
                                  CapturePageAppearance appearance);

  // The widths of the shown panes, in pane order: PC, then tablet when shown, then smartphone
  // when shown.
  std::vector<ResponsiveWidth> activeWidths() const;

  // The page a capture would take: `currentURL`, else the PC pane's own URL (`pcPaneURL`, empty
  // when it has none); none when neither is present or host safety refuses it.
  std::optional<std::string> captureTargetURL(std::string_view pcPaneURL) const;
  // The page to capture is not the one the window was opened for (their normalised URLs
  // differ), so the view asks first.
  bool shouldConfirmDifferentCaptureURL(std::string_view pcPaneURL) const;
  // A page to capture is present and nothing is busy, loading, settling or scrolling.
  bool canCapture(std::string_view pcPaneURL) const;
  // "取り込み中…" while busy, "読み込み中…" while loading or settling, "下まで読み込み中…"
  // while scrolling to the bottom, else "取り込む"; localised.
  std::string captureButtonTitle() const;
  // The width mode the shown panes amount to.
  AppSettings::CaptureWidthMode paneConfiguration() const;
  // The status of the pane of `width`, given whether it is loading, whether its last load
  // failed and whether it shows a page: capturing when the running capture takes its width,
  // preparing while it loads or while the window settles, failed when its last load failed,
  // ready when it shows a page, else not loaded.
  BrowsePaneStatus paneStatus(ResponsiveWidth width, bool paneIsLoading, bool paneFailed,
                              bool paneShowsPage) const;
};

}  // namespace kvn
