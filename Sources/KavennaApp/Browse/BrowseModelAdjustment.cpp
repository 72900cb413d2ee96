// The browse model's page adjustment: which pane is adjusted, the commands sent to the panes'
// adjustment scripts, their reports, and the hidden regions collected for a capture.
#include <utility>

#include "KavennaApp/Browse/BrowseJavaScriptEvaluator.hpp"
#include "KavennaApp/Browse/BrowseModel.hpp"
#include "KavennaApp/Browse/BrowsePageAdjustmentScript.hpp"

namespace kvn {

namespace {

std::size_t paneIndex(ResponsiveWidth width) {
  if (width == ResponsiveWidth::tablet) return 1;
  if (width == ResponsiveWidth::sp) return 2;
  return 0;
}

// Reports come from the bridges of the three panes; an index beyond them is taken as the PC
// pane's.
ResponsiveWidth bridgeWidth(std::size_t index) {
  switch (index) {
    case 1: return ResponsiveWidth::tablet;
    case 2: return ResponsiveWidth::sp;
    default: return ResponsiveWidth::pc;
  }
}

const std::string& adjustmentWorld() {
  static const std::string world(BrowsePageAdjustmentScript::contentWorld);
  return world;
}

}  // namespace

void BrowseModel::beginAdjustment(ResponsiveWidth width) {
  if (invalidated_ || state_.isBusy || state_.isLoading || state_.isSettlingAfterLoad) return;
  if (panes_[paneIndex(width)]->url().empty()) return;
  const auto previous = state_.activeAdjustmentWidth;
  setActiveAdjustmentWidth(width);
  std::vector<std::pair<ResponsiveWidth, std::string_view>> commands;
  if (previous && *previous != width) {
    commands.emplace_back(*previous, BrowsePageAdjustmentScript::exitCommand);
  }
  // Entering the pane that is adjusted already refreshes the blocking of its embedded frames.
  commands.emplace_back(width, BrowsePageAdjustmentScript::enterCommand);
  sendAdjustmentCommands(std::move(commands));
}

void BrowseModel::endAdjustment() {
  const auto active = state_.activeAdjustmentWidth;
  if (!active) return;
  setActiveAdjustmentWidth(std::nullopt);
  sendAdjustmentCommands({{*active, BrowsePageAdjustmentScript::exitCommand}});
}

void BrowseModel::undoLastAdjustment() {
  if (const auto active = state_.activeAdjustmentWidth) {
    sendAdjustmentCommands({{*active, BrowsePageAdjustmentScript::undoCommand}});
  }
}

void BrowseModel::resetAdjustmentsInActivePane() {
  if (const auto active = state_.activeAdjustmentWidth) {
    sendAdjustmentCommands({{*active, BrowsePageAdjustmentScript::resetCommand}});
  }
}

void BrowseModel::sendAdjustmentCommands(
    std::vector<std::pair<ResponsiveWidth, std::string_view>> commands) {
  if (invalidated_) return;
  std::vector<std::pair<std::shared_ptr<WebKitView>, std::string_view>> sends;
  for (const auto& [width, command] : commands) {
    sends.emplace_back(panes_[paneIndex(width)]->sharedView(), command);
  }
  auto run = runAdjustmentCommands(std::move(sends));
  std::move(run).start({});
}

Task<void> BrowseModel::runAdjustmentCommands(
    std::vector<std::pair<std::shared_ptr<WebKitView>, std::string_view>> commands) {
  // One after the other, so that a pane leaves adjustment mode before the next one enters it.
  for (const auto& [view, command] : commands) {
    try {
      auto evaluating =
          BrowseJavaScriptEvaluator::evaluate(std::string(command), *view, adjustmentWorld());
      co_await std::move(evaluating);
    } catch (...) {
      // A page that fails to answer keeps the state already published.
    }
  }
}

void BrowseModel::onAdjustmentEvent(std::size_t index, const BrowsePageAdjustmentReport& report) {
  if (invalidated_) return;
  const ResponsiveWidth width = bridgeWidth(index);
  // Reports of panes that are not being adjusted, such as the answers to exit and discard,
  // change nothing.
  if (state_.activeAdjustmentWidth != width) return;
  CaptureAdjustments counts = state_.adjustmentCounts;
  counts.setCount(report.count, width);
  setAdjustmentCounts(std::move(counts));
  // The page left adjustment mode by itself (the user pressed Escape).
  if (!report.active) setActiveAdjustmentWidth(std::nullopt);
}

void BrowseModel::setAdjustmentCounts(CaptureAdjustments counts) {
  publish(state_.adjustmentCounts, std::move(counts), Property::adjustmentCounts);
}

void BrowseModel::discardAdjustmentsForNavigation() {
  if (state_.activeAdjustmentWidth) setActiveAdjustmentWidth(std::nullopt);
  if (!(state_.adjustmentCounts == CaptureAdjustments())) setAdjustmentCounts(CaptureAdjustments());
  if (invalidated_) return;
  // Every pane, shown or not, without waiting: the page is about to go.
  for (const auto& pane : panes_) {
    pane->view().evaluateJavaScript(std::string(BrowsePageAdjustmentScript::discardCommand),
                                    adjustmentWorld(), [](Outcome<WebKitScriptResult>) {});
  }
}

Task<CaptureAdjustments> BrowseModel::prepareAdjustmentsForCapture() {
  std::weak_ptr<BrowseModel*> weak = self_;
  if (state_.activeAdjustmentWidth) setActiveAdjustmentWidth(std::nullopt);
  CaptureAdjustments result(0, 0, 0);
  // The follower panes count only while they are shown; the tablet pane is asked whether it
  // is shown or not, as a capture with the follower panes takes its width too.
  std::vector<std::size_t> indexes{0};
  if (state_.responsivePanesLoaded) indexes = {0, 1, 2};
  std::vector<std::shared_ptr<WebKitView>> views;
  for (const auto index : indexes) views.push_back(panes_[index]->sharedView());
  for (std::size_t position = 0; position < indexes.size(); ++position) {
    WebKitScriptResult answer;
    try {
      auto evaluating = BrowseJavaScriptEvaluator::evaluate(
          std::string(BrowsePageAdjustmentScript::prepareCommand), *views[position],
          adjustmentWorld());
      answer = co_await std::move(evaluating);
    } catch (...) {
      // A pane that does not answer contributes no regions.
    }
    result.setRegions(BrowsePageAdjustmentScript::regions(answer), width(indexes[position]));
  }
  if (const auto self = weak.lock()) (*self)->setAdjustmentCounts(result);
  if (result.totalCount() > 0) {
    try {
      auto waiting = sleepFor(adjustmentRepaint);
      co_await std::move(waiting);
    } catch (...) {
      // An interrupted wait only shortens the pause before the snapshots.
    }
  }
  co_return result;
}

}  // namespace kvn
