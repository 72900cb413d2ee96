#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kvn::tour {

// The screenshot tour: starts the real application on a freshly generated library (the
// fixture library's "done-when" preset) and writes a PNG of every state of TourState::all()
// into the output folder, once for each display language and theme.
//
// The display language and the toolkit theme are chosen once per process, so the tour starts
// itself again for each pair: the starting process generates a library and a settings file
// for each run (the language, and the library location pointing at the library) in a
// temporary folder, starts the run with that settings file and private XDG folders, and checks
// the pictures it reports. Needs a display; `make screenshots` runs it under Xvfb.
class ScreenshotTour {
 public:
  struct Arguments {
    std::filesystem::path outputFolder = "screenshots";
    std::vector<std::string> languages = {"ja", "en"};
    std::vector<std::string> themes = {"light", "dark"};
    // The names of the states to photograph; empty for all of them.
    std::vector<std::string> onlyStates;
    // Print the states' names and do nothing else.
    bool listsStates = false;
    // Set in a run the tour started: its one language and theme, and the file it lists its
    // pictures in.
    bool isRun = false;
    std::string runLanguage;
    std::string runTheme;
    std::filesystem::path runReport;
  };

  // The arguments of the command line; none, after printing why, when they are not usable.
  static std::optional<Arguments> parse(int argc, char** argv);

  // The whole tour, one run per language and theme; the process's exit status.
  static int tour(const Arguments& arguments);
  // One run: the application in this process, in the language of its settings file.
  static int run(const Arguments& arguments);
};

}  // namespace kvn::tour
