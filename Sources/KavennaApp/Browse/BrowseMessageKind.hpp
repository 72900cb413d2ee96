#pragma once

namespace kvn {

// What kind of outcome the browse window's one-line message tells, chosen where the message is
// written: the window shows a success with the check mark, a warning or an error with the
// warning symbol.
enum class BrowseMessageKind {
  // Something went as asked, or the window says what it is doing.
  success,
  // Something the user should look at: a page that keeps moving, a run that stopped early, a
  // capture the user stopped.
  warning,
  // Something failed: a page or a capture.
  error,
};

}  // namespace kvn
