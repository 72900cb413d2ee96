#pragma once

namespace kvn {

// What kind of outcome the browse window's one-line message tells, chosen where the message is
// written: the window shows a success with the check mark, a warning or an error with the
// warning symbol, and work still under way with no symbol.
enum class BrowseMessageKind {
  // Something went as asked.
  success,
  // Something the user should look at: a page that keeps moving, a run that stopped early, a
  // capture the user stopped.
  warning,
  // Something failed: a page or a capture.
  error,
  // The window says what it is doing now: a capture or a scroll to the bottom under way.
  progress,
};

}  // namespace kvn
