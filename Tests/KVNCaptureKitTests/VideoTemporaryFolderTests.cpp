#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "KVNCaptureKit/Video/VideoTemporaryFolder.hpp"

namespace kvn {
namespace {

TEST(VideoTemporaryFolder, IsOnePrivateFolderOfThisProcessUnderTheSystemTemporaryFolder) {
  const auto folder = VideoTemporaryFolder::path();
  EXPECT_EQ(VideoTemporaryFolder::path(), folder);
  EXPECT_EQ(folder.parent_path(), std::filesystem::temp_directory_path());
  struct stat status {};
  ASSERT_EQ(::lstat(folder.c_str(), &status), 0);
  EXPECT_TRUE(S_ISDIR(status.st_mode));
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  EXPECT_EQ(status.st_uid, ::getuid());
}

TEST(VideoTemporaryFolder, NamesCarryANewUpperCaseUUIDBetweenPrefixAndSuffix) {
  const std::regex form(
      "kvn-scroll-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.mp4");
  const std::string first = VideoTemporaryFolder::makeName("kvn-scroll-", ".mp4");
  const std::string second = VideoTemporaryFolder::makeName("kvn-scroll-", ".mp4");
  EXPECT_TRUE(std::regex_match(first, form)) << first;
  EXPECT_TRUE(std::regex_match(second, form)) << second;
  EXPECT_NE(first, second);
}

}  // namespace
}  // namespace kvn

namespace kvn {
namespace {

TEST(VideoTemporaryFolder, AFolderRemovedByATemporaryFolderCleanerIsMadeAgain) {
  const auto first = VideoTemporaryFolder::path();
  std::filesystem::remove_all(first);
  const auto second = VideoTemporaryFolder::path();
  struct stat status {};
  ASSERT_EQ(::lstat(second.c_str(), &status), 0);
  EXPECT_TRUE(S_ISDIR(status.st_mode));
  EXPECT_EQ(status.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace kvn
