/*
 * Checks that library paths inside well-known cloud sync folders are recognised, and that the
 * user's home directory is read from the user database. The detector takes the home directory as
 * an argument, so its cases need no real folders. The home test changes the HOME variable of the
 * whole process for a moment and puts it back before checking results.
 */
#include "KVNCore/Storage/CloudSyncDetector.hpp"
#include "KVNCore/Storage/RealHomeDirectory.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <pwd.h>
#include <unistd.h>

namespace kvn {
namespace {

TEST(CloudSyncDetector, MatchesRootsRegardlessOfCaseSpacesAndFinalSlashes) {
  struct Case {
    const char* path;
    const char* home;
    std::optional<std::string> expected;
  };
  // A root counts only directly under the given home, so Documents/Dropbox does not match. The
  // result is the root's own spelling, so dropbox still gives Dropbox. A blank home matches
  // nothing.
  const Case cases[] = {
      {"/home/ann/Dropbox/Kavenna", "/home/ann", "Dropbox"},
      {"/home/ann/Dropbox", "/home/ann", "Dropbox"},
      {"/home/ann/dropbox/Kavenna", "/home/ann", "Dropbox"},
      {"  /home/ann/Nextcloud/Library/\t", "/home/ann", "Nextcloud"},
      {"/home/ann/ownCloud///", "/home/ann/", "ownCloud"},
      {"/HOME/ANN/pCloudDrive/x", "/home/ann", "pCloudDrive"},
      {"/home/ann/Google Drive/Library", "/home/ann", "Google Drive"},
      {"/home/ann/MEGA/Library", "/home/ann", "MEGA"},
      {"/home/ann/OneDrive/Library", "/home/ann/", "OneDrive"},
      // A sibling whose name begins with a root's name is not inside it.
      {"/home/ann/Dropbox-old/Kavenna", "/home/ann", std::nullopt},
      {"/home/ann/MEGAbackup", "/home/ann", std::nullopt},
      {"/home/ann/Documents/Dropbox", "/home/ann", std::nullopt},
      {"/home/bob/Dropbox", "/home/ann", std::nullopt},
      {"/home/ann/Dropbox", "", std::nullopt},
      {"/home/ann/Dropbox", "  \t", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CloudSyncDetector::matchedCloudRoot(c.path, c.home), c.expected)
        << c.path << " with home " << c.home;
    EXPECT_EQ(CloudSyncDetector::isLikelyCloudSyncPath(c.path, c.home), c.expected.has_value())
        << c.path;
  }
}

TEST(RealHomeDirectory, ComesFromTheUserDatabaseNotFromHOME) {
  // The returned record may be overwritten by a later lookup, so its directory is copied into a
  // string before the code under test runs.
  const passwd* entry = ::getpwuid(::getuid());
  if (!entry || !entry->pw_dir || entry->pw_dir[0] == '\0') {
    GTEST_SKIP() << "the user has no entry in the user database";
  }
  const std::string expected = entry->pw_dir;
  const char* savedHome = std::getenv("HOME");
  // Copied because setenv may invalidate the pointer from getenv. The pointer itself is kept only
  // to tell an unset HOME from an empty one.
  const std::string saved = savedHome ? savedHome : "";
  ::setenv("HOME", "/tmp/kvn-not-the-home", 1);
  const std::string home = RealHomeDirectory::path();
  // A HOME that was unset is removed again, not left as an empty string, so later tests in the
  // process see the same environment.
  if (savedHome) {
    ::setenv("HOME", saved.c_str(), 1);
  } else {
    ::unsetenv("HOME");
  }
  EXPECT_EQ(home, expected);
  EXPECT_EQ(RealHomeDirectory::url(), std::filesystem::path(expected));
}

}  // namespace
}  // namespace kvn
