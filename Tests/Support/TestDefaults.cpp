#include "Support/TestDefaults.hpp"

#include <cstdlib>
#include <fstream>

#include "Support/TemporaryDirectory.hpp"

namespace kvn::test {

namespace {

struct PrivateDefaults {
  TemporaryDirectory folder;
  std::filesystem::path file;
  bool isPrivate = false;

  PrivateDefaults() {
    if (const char* given = std::getenv("KVN_DEFAULTS_FILE"); given && *given) {
      file = given;
      return;
    }
    file = folder / "standard-defaults.json";
    std::ofstream(file) << "{\"KVNAppLanguage\": \"ja\"}\n";
    isPrivate = setenv("KVN_DEFAULTS_FILE", file.c_str(), /*overwrite=*/1) == 0;
  }
};

PrivateDefaults& privateDefaults() {
  static PrivateDefaults shared;
  return shared;
}

// The user's data folder of a test program, and with it the Trash where deleted library items go,
// is a temporary folder of its own: no test puts anything into the real user's Trash or data. A
// child process a test starts keeps the folder its parent chose or the one the test gives it.
struct PrivateDataHome {
  TemporaryDirectory folder;

  PrivateDataHome() {
    if (const char* inherited = std::getenv("KVN_TEST_DATA_HOME"); inherited && *inherited) return;
    const std::filesystem::path home = folder / "data";
    std::filesystem::create_directories(home);
    setenv("XDG_DATA_HOME", home.c_str(), /*overwrite=*/1);
    setenv("KVN_TEST_DATA_HOME", home.c_str(), /*overwrite=*/1);
  }
};

PrivateDataHome& privateDataHome() {
  static PrivateDataHome shared;
  return shared;
}

// The user's cache folder of a test program is a temporary folder of its own as well, removed
// when the program ends: the web engine's sandbox leaves a folder there for every web process
// it starts (".flatpak/webkit-<pid>-<n>"), and the content rule lists are compiled there. Each
// process, a fresh-process child too, gets its own, so none outlives the process that used it.
struct PrivateCacheHome {
  TemporaryDirectory folder;

  PrivateCacheHome() { setenv("XDG_CACHE_HOME", folder.path().c_str(), /*overwrite=*/1); }
};

PrivateCacheHome& privateCacheHome() {
  static PrivateCacheHome shared;
  return shared;
}

// Runs while the program loads, before any test can create the standard store or ask GLib for
// the user's folders.
const bool kInstalled = (privateDefaults(), privateDataHome(), privateCacheHome(), true);

}  // namespace

const std::filesystem::path& standardDefaultsFile() { return privateDefaults().file; }

bool standardDefaultsArePrivate() { return privateDefaults().isPrivate; }

}  // namespace kvn::test
