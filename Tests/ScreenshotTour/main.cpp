// kvn-screenshot-tour: pictures of every window state of the application, in Japanese and
// English, light and dark, on a generated library. `make screenshots` runs it under Xvfb.
//
//   kvn-screenshot-tour [--out FOLDER] [--languages ja,en] [--themes light,dark]
//                       [--only STATE,...] [--list]
//
// Writes <state>-<language>-<theme>.png into FOLDER (default "screenshots") and prints one
// line per run and a last line "pictures=N failures=M"; the exit status is 0 when every
// state was photographed.

#include "ScreenshotTour.hpp"

int main(int argc, char** argv) {
  const auto arguments = kvn::tour::ScreenshotTour::parse(argc, argv);
  if (!arguments) return 2;
  return arguments->isRun ? kvn::tour::ScreenshotTour::run(*arguments)
                          : kvn::tour::ScreenshotTour::tour(*arguments);
}
