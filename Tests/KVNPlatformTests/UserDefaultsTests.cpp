#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "KVNPlatform/Defaults/UserDefaults.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace kvn {
namespace {

TEST(UserDefaults, KeepsTypesApartAcrossProcesses) {
  test::TemporaryDirectory folder;
  const auto file = folder / "nested" / "defaults.json";
  {
    UserDefaults defaults(file);
    defaults.setInteger("count", 25000);
    defaults.setString("text", "25000");
    defaults.setNumber("scale", 2.0);
    defaults.setBoolean("flag", false);
    defaults.setData("bytes", {0, 1, 254, 255});
  }
  UserDefaults reread(file);
  EXPECT_EQ(reread.integer("count"), 25000);
  EXPECT_EQ(reread.string("count"), std::nullopt);
  EXPECT_EQ(reread.string("text"), "25000");
  EXPECT_EQ(reread.integer("text"), std::nullopt);
  ASSERT_TRUE(reread.object("scale").has_value());
  EXPECT_TRUE(std::holds_alternative<double>(*reread.object("scale")));
  EXPECT_EQ(reread.integer("scale"), 2);  // a whole double reads as an integer
  EXPECT_EQ(reread.boolean("flag"), false);
  EXPECT_EQ(reread.integer("flag"), std::nullopt);
  EXPECT_EQ(reread.data("bytes"), (UserDefaults::Bytes{0, 1, 254, 255}));
}

TEST(UserDefaults, RemoveAndAbsentKeys) {
  test::TemporaryDirectory folder;
  UserDefaults defaults(folder / "d.json");
  EXPECT_FALSE(defaults.contains("missing"));
  defaults.setNumber("scale", 1.7);
  EXPECT_EQ(defaults.integer("scale"), std::nullopt);
  EXPECT_EQ(defaults.number("scale"), 1.7);
  defaults.remove("scale");
  EXPECT_FALSE(defaults.contains("scale"));
  UserDefaults reread(folder / "d.json");
  EXPECT_FALSE(reread.contains("scale"));
}

// Observers hear of every stored change once it is in place, may read the store while they
// are told, and are no longer told once their handle is gone.
TEST(UserDefaults, ObserversHearOfStoredChangesWhileTheirHandleLives) {
  test::TemporaryDirectory folder;
  UserDefaults defaults(folder / "d.json");
  std::vector<std::string> heard;
  auto observation = defaults.observeChanges([&](std::string_view key) {
    heard.push_back(std::string(key) + "=" +
                    std::to_string(defaults.integer(key).value_or(-1)));
  });
  defaults.setInteger("a", 1);
  defaults.setInteger("a", 1);
  defaults.remove("missing");
  defaults.remove("a");
  defaults.setInteger("b", 2);
  EXPECT_EQ(heard, (std::vector<std::string>{"a=1", "a=1", "a=-1", "b=2"}));

  observation.reset();
  defaults.setInteger("c", 3);
  EXPECT_EQ(heard.size(), 4u);
}

TEST(UserDefaults, CorruptFileStartsEmptyAndIsReplacedOnlyOnWrite) {
  test::TemporaryDirectory folder;
  const auto file = folder / "d.json";
  std::ofstream(file) << "{ not json";
  UserDefaults defaults(file);
  EXPECT_FALSE(defaults.contains("anything"));
  defaults.setBoolean("flag", true);
  UserDefaults reread(file);
  EXPECT_EQ(reread.boolean("flag"), true);
  // The write leaves no temporary file behind.
  int entries = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(folder.path())) ++entries;
  EXPECT_EQ(entries, 1);
}

// The settings file is readable by its owner only, whether it is new or replaces a file that
// allowed more, and a symbolic link in its place is replaced, not written through.
TEST(UserDefaults, StoredFileIsPrivateAndReplacesWhatWasThere) {
  namespace fs = std::filesystem;
  enum class Before { nothing, openFile, linkToOtherFile };
  struct Case {
    const char* name;
    Before before;
  };
  const Case cases[] = {
      {"new file", Before::nothing},
      {"file readable by all", Before::openFile},
      {"link to another file", Before::linkToOtherFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TemporaryDirectory folder;
    const auto file = folder / "d.json";
    const auto other = folder / "other.json";
    if (c.before == Before::openFile) {
      std::ofstream(file) << "{}";
      fs::permissions(file, fs::perms(0644));
    }
    if (c.before == Before::linkToOtherFile) {
      std::ofstream(other) << "{}";
      fs::create_symlink(other, file);
    }
    UserDefaults(file).setBoolean("flag", true);
    ASSERT_EQ(fs::symlink_status(file).type(), fs::file_type::regular);
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(UserDefaults(file).boolean("flag"), true);
    if (c.before == Before::linkToOtherFile) EXPECT_EQ(fs::file_size(other), 2u);
  }
}

}  // namespace
}  // namespace kvn
