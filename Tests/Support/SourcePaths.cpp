#include "Support/SourcePaths.hpp"

namespace kvn::test {

const std::filesystem::path& fixturesDirectory() {
  static const std::filesystem::path folder = KVN_TEST_FIXTURES_DIR;
  return folder;
}

const std::filesystem::path& sourcesDirectory() {
  static const std::filesystem::path folder =
      fixturesDirectory().parent_path().parent_path() / "Sources";
  return folder;
}

}  // namespace kvn::test
