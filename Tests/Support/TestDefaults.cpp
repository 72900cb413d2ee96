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

// Runs while the program loads, before any test can create the standard store.
const bool kInstalled = (privateDefaults(), true);

}  // namespace

const std::filesystem::path& standardDefaultsFile() { return privateDefaults().file; }

bool standardDefaultsArePrivate() { return privateDefaults().isPrivate; }

}  // namespace kvn::test
