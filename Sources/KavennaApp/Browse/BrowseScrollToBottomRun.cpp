#include "KavennaApp/Browse/BrowseScrollToBottomRun.hpp"

#include "KVNCore/Capture/InfiniteScrollHeuristic.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"

namespace kvn {

const std::string& BrowseScrollToBottomRun::stepScript() {
  // Every value is read defensively: pages replace or break the properties it reads.
  static const std::string text =
      "var root=document.documentElement;var body=document.body;\n"
      "var inner=window.innerHeight||(root?root.clientHeight:0)||0;\n"
      "var height=Math.max(root?(root.scrollHeight||0):0,body?(body.scrollHeight||0):0);\n"
      "var max=Math.max(0,height-inner);\n"
      "function offset(){var y=window.pageYOffset;\n"
      "  if(typeof y!=='number'){y=window.scrollY;}\n"
      "  if(typeof y!=='number'){y=root?root.scrollTop:0;}\n"
      "  return typeof y==='number'?y:0;}\n"
      "var step=Math.max(240,Math.floor(inner*0.82));\n"
      "var next=Math.min(max,offset()+step);\n"
      "window.scrollTo({top:next,left:0,behavior:'auto'});\n"
      "return {y:Math.round(offset()),max:Math.round(max),height:Math.round(height)};\n";
  return text;
}

BrowseScrollToBottomRun::PassDecision BrowseScrollToBottomRun::finishPass(
    std::span<const PaneAnswer> answers, std::chrono::nanoseconds elapsed) {
  bool anyAnswer = false;
  bool atBottom = true;
  for (const auto& answer : answers) {
    if (!answer.metrics) continue;
    anyAnswer = true;
    const auto& metrics = *answer.metrics;
    if (metrics.maximumOffset - metrics.offset > atBottomTolerance) atBottom = false;
    if (answer.index == 0) pcMaxOffsets_.push_back(metrics.maximumOffset);
  }
  // A pass nobody answered says nothing about the bottom.
  thisPassAtBottom_ = anyAnswer && atBottom;
  silentPassesInARow_ = anyAnswer ? 0 : silentPassesInARow_ + 1;

  PassDecision decision;
  if (!warned_ && InfiniteScrollHeuristic::isLikelyInfiniteScroll(pcMaxOffsets_)) {
    warned_ = true;
    decision.warnInfiniteScroll = true;
  }
  if (thisPassAtBottom_ && previousPassAtBottom_) {
    decision.ending = Ending::atBottom;
  } else if (silentPassesInARow_ >= 2) {
    decision.ending = Ending::couldNotScroll;
  } else if (elapsed > timeLimit) {
    decision.ending = limitEnding();
  }
  return decision;
}

std::optional<BrowseScrollToBottomRun::Ending> BrowseScrollToBottomRun::finishPause() {
  if (passCount_ >= passLimit) return limitEnding();
  ++passCount_;
  previousPassAtBottom_ = thisPassAtBottom_;
  return std::nullopt;
}

BrowseScrollToBottomRun::Ending BrowseScrollToBottomRun::limitEnding() const {
  return silentPassesInARow_ > 0 ? Ending::couldNotScroll : Ending::limitReached;
}

std::string BrowseScrollToBottomRun::message(Ending ending) {
  switch (ending) {
    case Ending::atBottom: return KVNLocalization::text("下まで読み込みました。表示を確認して取り込んでください。");
    case Ending::limitReached:
      return KVNLocalization::text("下まで読み込みを一度止めました。表示を確認して取り込んでください。");
    case Ending::couldNotScroll:
      return KVNLocalization::text("ページをスクロールできませんでした。表示を確認して取り込んでください。");
  }
  return {};
}

BrowseMessageKind BrowseScrollToBottomRun::messageKind(Ending ending) {
  return ending == Ending::atBottom ? BrowseMessageKind::success : BrowseMessageKind::warning;
}

std::string BrowseScrollToBottomRun::stoppedMessage() {
  return KVNLocalization::text("下まで読み込みを停止しました。表示を確認して取り込んでください。");
}

std::string BrowseScrollToBottomRun::stoppedAsInfiniteScrollMessage() {
  return KVNLocalization::text(
      "無限スクロールとしてここで止めました。非常に長いページは設定の高さ上限までを取り込みます。表示を確認して取り込みを試してください。");
}

std::string BrowseScrollToBottomRun::infiniteScrollWarning() {
  return KVNLocalization::text(
      "無限スクロールの可能性があります。「無限スクロールとして停止」でスクロールを止め、設定の高さ上限までの取り込みを試せます。");
}

std::string BrowseScrollToBottomRun::runningMessage() { return KVNLocalization::text("下まで読み込み中…"); }

std::string BrowseScrollToBottomRun::panesNotLoadedMessage() {
  return KVNLocalization::text(
      "ページを読み込めていない面は、下まで読み込んでいません。再読み込みをお試しください。");
}

}  // namespace kvn
