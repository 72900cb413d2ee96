#include "ScreenshotTour.hpp"

#include <unistd.h>

#include <fmt/format.h>
#include <glib.h>
#include <glibmm/main.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "KVNCore/Storage/LibraryBookmarkStore.hpp"
#include "KVNPlatform/Base/GLibPtr.hpp"
#include "KVNPlatform/Defaults/UserDefaults.hpp"
#include "KavennaApp/Services/AppSettings.hpp"
#include "KavennaApp/Shell/KavennaApp.hpp"
#include "KavennaApp/Widgets/AppTheme.hpp"
#include "Support/ActivatedRun.hpp"
#include "Support/FixtureLibrary.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "Support/ToolkitWarnings.hpp"
#include "Support/WindowScreenshot.hpp"
#include "TourState.hpp"

namespace kvn::tour {

namespace {

namespace fs = std::filesystem;

// A run that takes longer than this is stuck (a dialog nobody answers, a window that never
// maps); the alarm ends it so the tour reports it instead of waiting for ever. A run takes a
// few seconds per state, over a hundred states: about four minutes on an idle machine, and past
// five while a build or other tests share its cores.
constexpr unsigned kRunTimeLimitSeconds = 900;

constexpr std::string_view kUsage =
    "usage: kvn-screenshot-tour [--out FOLDER] [--languages ja,en] [--themes light,dark]\n"
    "                           [--only STATE,...] [--list]\n";

std::vector<std::string> commaSeparated(std::string_view text) {
  std::vector<std::string> parts;
  while (!text.empty()) {
    const auto comma = text.find(',');
    if (comma != 0) parts.emplace_back(text.substr(0, comma));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return parts;
}

bool isKnownState(const std::string& name) {
  const auto& states = TourState::all();
  return std::any_of(states.begin(), states.end(),
                     [&](const TourState& state) { return state.name == name; });
}

// The picture's file: "<state>[-part<n>]-<language>-<theme>.png".
fs::path pictureFile(const ScreenshotTour::Arguments& arguments, const std::string& state,
                     int part) {
  const std::string partSuffix = part > 1 ? fmt::format("-part{}", part) : std::string();
  return arguments.outputFolder / fmt::format("{}{}-{}-{}.png", state, partSuffix,
                                              arguments.runLanguage, arguments.runTheme);
}

// The state being photographed, and the toolkit's warnings of this run, each with that state.
std::string stateBeingPhotographed = "start";
std::vector<std::string> toolkitWarnings;

GLogWriterOutput recordToolkitWarnings(GLogLevelFlags level, const GLogField* fields, gsize count,
                                       gpointer) {
  if (auto warning = test::toolkitWarning(level, fields, count)) {
    toolkitWarnings.push_back(stateBeingPhotographed + ": " + *warning);
  }
  return g_log_writer_default(level, fields, count, nullptr);
}

// Photographs one state; the files written and the ones that failed are added to the lists.
void photograph(const ScreenshotTour::Arguments& arguments, const TourState& state, KavennaApp& app,
                std::vector<fs::path>& written, std::vector<std::string>& failed) {
  stateBeingPhotographed = state.name;
  const TourState::Shot shot = state.enter(app);
  if (!shot.window) {
    failed.push_back(state.name + " (not reached)");
    return;
  }
  std::vector<fs::path> files;
  std::vector<fs::path> unwritten;
  if (shot.pagedScroller) {
    unwritten = test::saveEveryScreenful(*shot.window, *shot.pagedScroller, [&](int part) {
      files.push_back(pictureFile(arguments, state.name, part));
      return files.back();
    });
  } else {
    if (!test::waitUntilSettled(*shot.window)) {
      fmt::print(stderr, "{}: the window did not settle; photographed as it is\n", state.name);
    }
    files.push_back(pictureFile(arguments, state.name, 1));
    if (!test::saveWindowPNG(*shot.window, files.back())) unwritten.push_back(files.back());
  }
  for (const fs::path& file : files) {
    if (std::find(unwritten.begin(), unwritten.end(), file) == unwritten.end()) {
      written.push_back(file);
    } else {
      failed.push_back(file.filename().string());
    }
  }
}

// Whether the file begins with the PNG signature.
bool isPNGFile(const fs::path& file) {
  static constexpr std::string_view signature = "\x89PNG\r\n\x1a\n";
  std::ifstream stream(file, std::ios::binary);
  std::string start(signature.size(), '\0');
  stream.read(start.data(), static_cast<std::streamsize>(start.size()));
  return stream && start == signature;
}

// Prepares the temporary folder of one run: the generated library and the settings file.
fs::path prepareRun(const fs::path& folder, const std::string& language) {
  const fs::path library = folder / "library";
  test::FixtureLibrary::generate(
      library, test::FixtureLibrary::doneWhen(test::FixtureLibrary::wholeSecondsNow()));
  const fs::path settingsFile = folder / "config" / "kavenna" / "defaults.json";
  fs::create_directories(settingsFile.parent_path());
  UserDefaults defaults(settingsFile);
  defaults.setString(AppSettings::appLanguageKey, language);
  AppSettings::setLibraryLocationPath(library, defaults);
  LibraryBookmarkStore::saveBookmark(library, defaults);
  return settingsFile;
}

// Starts one run of this program and waits for it; its output goes to ours. The exit status,
// or -1 when it could not be started.
int startRun(const ScreenshotTour::Arguments& arguments, const std::string& language,
             const std::string& theme, const fs::path& folder, const fs::path& settingsFile,
             const fs::path& report) {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error) return -1;
  std::vector<std::string> words = {
      self.string(), "--run",        "--language", language,
      "--theme",     theme,          "--out",      arguments.outputFolder.string(),
      "--report",    report.string()};
  if (!arguments.onlyStates.empty()) {
    std::string only;
    for (const std::string& name : arguments.onlyStates) only += (only.empty() ? "" : ",") + name;
    words.insert(words.end(), {"--only", only});
  }
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  // The run's own settings file and XDG folders, so nothing of the user's is read or written.
  const std::map<std::string, std::string> environment = {
      {"KVN_DEFAULTS_FILE", settingsFile.string()},
      {"GTK_THEME", test::toolkitThemeOf(theme)},
      {"GSETTINGS_BACKEND", "memory"},
      {"XDG_CONFIG_HOME", (folder / "config").string()},
      {"XDG_DATA_HOME", (folder / "data").string()},
      {"XDG_CACHE_HOME", (folder / "cache").string()},
      {"XDG_STATE_HOME", (folder / "state").string()},
  };
  gchar** envp = g_get_environ();
  for (const auto& [name, value] : environment) {
    envp = g_environ_setenv(envp, name.c_str(), value.c_str(), TRUE);
  }
  gint status = 0;
  GError* spawnError = nullptr;
  const gboolean spawned = g_spawn_sync(nullptr, argv.data(), envp, G_SPAWN_DEFAULT, nullptr,
                                        nullptr, nullptr, nullptr, &status, &spawnError);
  g_strfreev(envp);
  if (!spawned) {
    fmt::print(stderr, "cannot start a run: {}\n", spawnError ? spawnError->message : "");
    g_clear_error(&spawnError);
    return -1;
  }
  return g_spawn_check_wait_status(status, nullptr) ? 0 : 1;
}

std::vector<fs::path> reportedPictures(const fs::path& report) {
  std::vector<fs::path> pictures;
  std::ifstream stream(report);
  for (std::string line; std::getline(stream, line);) {
    if (!line.empty()) pictures.emplace_back(line);
  }
  return pictures;
}

}  // namespace

std::optional<ScreenshotTour::Arguments> ScreenshotTour::parse(int argc, char** argv) {
  Arguments arguments;
  for (int index = 1; index < argc; ++index) {
    const std::string_view name = argv[index];
    if (name == "--list") {
      arguments.listsStates = true;
      continue;
    }
    if (name == "--run") {
      arguments.isRun = true;
      continue;
    }
    if (index + 1 >= argc) {
      fmt::print(stderr, "{}", kUsage);
      return std::nullopt;
    }
    const std::string_view value = argv[++index];
    if (name == "--out") {
      arguments.outputFolder = value;
    } else if (name == "--languages") {
      arguments.languages = commaSeparated(value);
    } else if (name == "--themes") {
      arguments.themes = commaSeparated(value);
    } else if (name == "--only") {
      arguments.onlyStates = commaSeparated(value);
    } else if (name == "--language") {
      arguments.runLanguage = value;
    } else if (name == "--theme") {
      arguments.runTheme = value;
    } else if (name == "--report") {
      arguments.runReport = value;
    } else {
      fmt::print(stderr, "{}", kUsage);
      return std::nullopt;
    }
  }
  for (const std::string& state : arguments.onlyStates) {
    if (!isKnownState(state)) {
      fmt::print(stderr, "no state is named \"{}\"; --list shows them\n", state);
      return std::nullopt;
    }
  }
  for (const std::string& theme : arguments.themes) {
    if (std::find(test::screenshotThemes.begin(), test::screenshotThemes.end(), theme) ==
        test::screenshotThemes.end()) {
      fmt::print(stderr, "no theme is named \"{}\"; the themes are light and dark\n", theme);
      return std::nullopt;
    }
  }
  return arguments;
}

int ScreenshotTour::tour(const Arguments& arguments) {
  if (arguments.listsStates) {
    for (const TourState& state : TourState::all()) fmt::print("{}\n", state.name);
    return 0;
  }
  if (!g_getenv("DISPLAY") && !g_getenv("WAYLAND_DISPLAY")) {
    fmt::print(stderr, "the tour needs a display: run it under scripts/with-display\n");
    return 1;
  }
  fs::create_directories(arguments.outputFolder);
  std::int64_t pictures = 0;
  std::int64_t failures = 0;
  for (const std::string& language : arguments.languages) {
    for (const std::string& theme : arguments.themes) {
      const test::TemporaryDirectory folder;
      const fs::path report = folder / "pictures.txt";
      int status = -1;
      try {
        status = startRun(arguments, language, theme, folder.path(),
                          prepareRun(folder.path(), language), report);
      } catch (const std::exception& error) {
        fmt::print(stderr, "{} {}: cannot prepare the run: {}\n", language, theme, error.what());
      }
      std::int64_t runPictures = 0;
      for (const fs::path& picture : reportedPictures(report)) {
        if (isPNGFile(picture)) {
          ++runPictures;
        } else {
          fmt::print(stderr, "{} is not a PNG file\n", picture.string());
          ++failures;
        }
      }
      if (status != 0) ++failures;
      pictures += runPictures;
      fmt::print("{} {}: {} pictures{}\n", language, theme, runPictures,
                 status == 0 ? "" : ", the run failed");
    }
  }
  fmt::print("folder={}\npictures={} failures={}\n", fs::absolute(arguments.outputFolder).string(),
             pictures, failures);
  return failures == 0 && pictures > 0 ? 0 : 1;
}

int ScreenshotTour::run(const Arguments& arguments) {
  alarm(kRunTimeLimitSeconds);
  // A warning of the toolkit (a widget measured inconsistently, one finalised with children)
  // fails the run, named with the state that printed it.
  g_log_set_writer_func(recordToolkitWarnings, nullptr, nullptr);
  AppTheme::setColorScheme(test::colorSchemeOfTheme(arguments.runTheme));
  // The application as the program's entry makes it, with its standard services on the
  // settings file the tour prepared; not unique on the session bus, so it never hands its
  // activation to a copy the user is running.
  auto application = KavennaApp::create(KavennaApp::Services::standard(UserDefaults::standard()),
                                        Gio::Application::Flags::NON_UNIQUE);
  std::vector<fs::path> written;
  std::vector<std::string> failed;
  // The tour runs once, after the main window of the first activation came up.
  const bool ran = test::runOnceActivated(*application, [&] {
    for (const TourState& state : TourState::all()) {
      const auto& only = arguments.onlyStates;
      if (!only.empty() && std::find(only.begin(), only.end(), state.name) == only.end()) {
        continue;
      }
      photograph(arguments, state, *application, written, failed);
    }
  });

  std::ofstream report(arguments.runReport, std::ios::trunc);
  for (const fs::path& file : written) report << file.string() << '\n';
  for (const std::string& state : failed) {
    fmt::print(stderr, "{} {}: no picture of {}\n", arguments.runLanguage, arguments.runTheme,
               state);
  }
  for (const std::string& warning : toolkitWarnings) {
    fmt::print(stderr, "{} {}: {}\n", arguments.runLanguage, arguments.runTheme, warning);
  }
  return ran && failed.empty() && toolkitWarnings.empty() && report.flush() ? 0 : 1;
}

}  // namespace kvn::tour
