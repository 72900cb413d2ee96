#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "KavennaApp/Browse/BrowseMessageKind.hpp"
#include "KavennaApp/Browse/BrowseScrollMetrics.hpp"

namespace kvn {

// The decisions of one scroll-to-bottom run of the browse panes, without the panes: after each
// pass, whether the page looks like an infinite scroll and whether the run ends, and with which
// message. The browse model feeds it every pane's answer to the step script.
//
// The run ends when every pane that answered was at the bottom in two passes in a row. A pass in
// which no pane answered is not at the bottom; two such passes in a row end the run with the
// message that the page could not be scrolled, and so does a limit reached right after one.
class BrowseScrollToBottomRun {
 public:
  enum class Ending {
    // The page stopped growing in every pane.
    atBottom,
    // The time or pass limit was reached.
    limitReached,
    // No pane answered the step script.
    couldNotScroll,
  };

  // A pane's answer to the step script of one pass: none when it gave no usable result.
  struct PaneAnswer {
    std::size_t index = 0;
    std::optional<BrowseScrollMetrics> metrics;
  };

  struct PassDecision {
    // The page has just come to look like an infinite scroll; said once per run.
    bool warnInfiniteScroll = false;
    std::optional<Ending> ending;
  };

  // A pane is at the bottom when it is at most this far above its maximum, in points.
  static constexpr double atBottomTolerance = 8;
  // The run ends after the first pass that finishes later than this after the start.
  static constexpr std::chrono::seconds timeLimit{30};
  static constexpr int passLimit = 45;
  static constexpr std::chrono::milliseconds pause{350};

  // The script each pane runs once per pass: it scrolls down by one step (the larger of 240 and
  // 82 % of the window's height, never past the end) and returns {y, max, height}.
  static const std::string& stepScript();

  // Takes the answers of the pass just run (the PC pane has index 0) and the time since the run
  // started.
  PassDecision finishPass(std::span<const PaneAnswer> answers, std::chrono::nanoseconds elapsed);
  // Called after the pause that follows a pass that did not end the run: the ending when that
  // pass was the last one allowed; otherwise the run goes on with the next pass.
  std::optional<Ending> finishPause();

  int passCount() const { return passCount_; }

  // The localised message a run that ends so shows, and its kind: a success at the bottom, a
  // warning when the run stopped before it.
  static std::string message(Ending ending);
  static BrowseMessageKind messageKind(Ending ending);
  // The localised message of a run stopped by the user's plain stop button.
  static std::string stoppedMessage();
  // The localised message of the "stop as infinite scroll" button.
  static std::string stoppedAsInfiniteScrollMessage();
  // The localised notice that the page may scroll endlessly.
  static std::string infiniteScrollWarning();
  // The localised message shown while the run goes on.
  static std::string runningMessage();
  // The localised warning that panes which failed or never loaded were not scrolled.
  static std::string panesNotLoadedMessage();

 private:
  Ending limitEnding() const;

  int passCount_ = 1;
  bool previousPassAtBottom_ = false;
  bool thisPassAtBottom_ = false;
  int silentPassesInARow_ = 0;
  bool warned_ = false;
  std::vector<double> pcMaxOffsets_;
};

}  // namespace kvn
