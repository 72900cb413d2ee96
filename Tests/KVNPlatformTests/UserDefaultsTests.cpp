#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "KVNPlatform/Defaults/UserDefaults.hpp"
#include "Support/FaultInjectingFileManager.hpp"
#include "Support/FileText.hpp"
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
  // The write leaves no temporary file behind: beside the file there is only the corrupt one,
  // kept aside when it could not be loaded.
  int entries = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(folder.path())) ++entries;
  EXPECT_EQ(entries, 2);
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

// No value makes the store throw: what the file cannot hold is refused, logged and leaves the
// stored values as they were.
TEST(UserDefaults, ValuesTheFileCannotHoldAreRefusedWithoutThrowing) {
  struct Case {
    const char* name;
    std::string key;
    UserDefaults::Value value;
    bool stored;
  };
  const Case cases[] = {
      {"text with Latin-1 bytes", "text", UserDefaults::Value(std::string("caf\xe9")), false},
      {"text with a broken sequence", "text", UserDefaults::Value(std::string("\xe3\x81")), false},
      {"key with Latin-1 bytes", "caf\xe9", UserDefaults::Value(std::string("ok")), false},
      {"text with a NUL", "text", UserDefaults::Value(std::string("a\0b", 3)), true},
      {"bytes of any value", "bytes", UserDefaults::Value(UserDefaults::Bytes{0xe9, 0xff}), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TemporaryDirectory folder;
    const auto file = folder / "d.json";
    UserDefaults defaults(file);
    ASSERT_TRUE(defaults.setString("kept", "before"));
    bool stored = false;
    EXPECT_NO_THROW(stored = defaults.set(c.key, c.value));
    EXPECT_EQ(stored, c.stored);
    EXPECT_EQ(defaults.contains(c.key), c.stored);
    UserDefaults reread(file);
    EXPECT_EQ(reread.string("kept"), "before");
    EXPECT_EQ(reread.object(c.key), c.stored ? std::optional(c.value) : std::nullopt);
  }
}

// A file path of any bytes reads back byte for byte from a fresh store; a UTF-8 path keeps the
// plain text form that older files hold, and such plain text still reads as a path.
TEST(UserDefaults, FilePathsRoundTripByteForByte) {
  struct Case {
    std::string path;
    bool plainText;
  };
  const Case cases[] = {
      {"/home/user/caf\xe9/MyLibrary.library", false},
      {"/media/\xff\xfe/\x80", false},
      {"/home/user/Captures/MyLibrary.library", true},
      {"/home/user/\xe6\x97\xa5\xe6\x9c\xac/100% #1?/MyLibrary.library", true},
      {"/home/user/caf\xc3\xa9", true},
  };
  test::TemporaryDirectory folder;
  const auto file = folder / "d.json";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ASSERT_TRUE(UserDefaults(file).setPath("location", c.path));
    UserDefaults reread(file);
    const auto path = reread.path("location");
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(path->native(), c.path);
    EXPECT_EQ(reread.string("location") == c.path, c.plainText);
  }
  EXPECT_FALSE(UserDefaults(file).setPath("location", "relative/caf\xe9"));
}

// The ways a settings file that is there can fail to load, each made on disk at `file`: its
// bytes as it was, to compare with what is kept.
struct UnloadableFile {
  const char* name;
  UserDefaults::LoadProblem::Reason reason;
  std::function<std::string(const std::filesystem::path& file)> make;
};

std::vector<UnloadableFile> unloadableFiles() {
  using Reason = UserDefaults::LoadProblem::Reason;
  const auto write = [](const std::string& bytes) {
    return [bytes](const std::filesystem::path& file) {
      std::ofstream(file, std::ios::binary) << bytes;
      return bytes;
    };
  };
  return {
      {"corrupt JSON", Reason::notAnObject, write("{ \"KVNLibraryLocation\": \"/srv/lib")},
      {"a JSON array", Reason::notAnObject, write("[1, 2]")},
      {"a JSON text", Reason::notAnObject, write("\"settings\"")},
      {"over the size limit", Reason::tooLarge,
       write("{\"KVNLibraryLocation\": \"/srv/lib\"}" + std::string(16 * 1024 * 1024, ' '))},
      // A read error: a folder stands where the file should be (tests run as root, where a
      // file without permissions still reads). Its content is what must survive.
      {"a read error", Reason::unreadable,
       [](const std::filesystem::path& file) {
         std::filesystem::create_directory(file);
         std::ofstream(file / "inside") << "kept";
         return std::string("kept");
       }},
  };
}

std::string keptBytes(const std::filesystem::path& path) {
  return test::fileText(std::filesystem::is_directory(path) ? path / "inside" : path);
}

// A settings file that is there but does not load is moved aside untouched and said so; the
// store starts empty, its writes make a new file, and the kept one is never touched again.
TEST(UserDefaults, AFileThatDoesNotLoadIsKeptAsideAndNeverOverwritten) {
  for (const UnloadableFile& c : unloadableFiles()) {
    SCOPED_TRACE(c.name);
    test::TemporaryDirectory folder;
    const auto file = folder / "defaults.json";
    const std::string before = c.make(file);

    UserDefaults defaults(file);
    ASSERT_TRUE(defaults.loadProblem().has_value());
    EXPECT_EQ(defaults.loadProblem()->reason, c.reason);
    ASSERT_TRUE(defaults.loadProblem()->keptAside.has_value());
    const auto aside = *defaults.loadProblem()->keptAside;
    EXPECT_EQ(aside.parent_path(), folder.path());
    EXPECT_TRUE(aside.filename().string().starts_with("defaults.json.unreadable-"));
    EXPECT_FALSE(defaults.refusesWrites());
    EXPECT_FALSE(defaults.contains("KVNLibraryLocation"));

    EXPECT_TRUE(defaults.setNumber("direct.update.lastCheck", 1.0e9));
    UserDefaults reread(file);
    EXPECT_FALSE(reread.loadProblem().has_value());
    EXPECT_EQ(reread.number("direct.update.lastCheck"), 1.0e9);
    EXPECT_EQ(keptBytes(aside), before);

    // The same fault again within the second keeps the second file under a new name.
    std::filesystem::remove(file);
    c.make(file);
    UserDefaults again(file);
    ASSERT_TRUE(again.loadProblem() && again.loadProblem()->keptAside);
    EXPECT_NE(*again.loadProblem()->keptAside, aside);
    EXPECT_EQ(keptBytes(aside), before);
    EXPECT_EQ(keptBytes(*again.loadProblem()->keptAside), before);
  }
}

// When such a file cannot be moved aside either, the store writes nothing at all, so the file
// keeps its bytes while the values set in this process hold in memory.
TEST(UserDefaults, AFileThatDoesNotLoadAndCannotBeMovedIsNeverWritten) {
  for (const UnloadableFile& c : unloadableFiles()) {
    SCOPED_TRACE(c.name);
    test::TemporaryDirectory folder;
    const auto file = folder / "defaults.json";
    const std::string before = c.make(file);
    test::FaultInjectingFileManager files(/*failAt=*/1);

    UserDefaults defaults(file, files);
    EXPECT_TRUE(files.hasFailed());
    ASSERT_TRUE(defaults.loadProblem().has_value());
    EXPECT_EQ(defaults.loadProblem()->reason, c.reason);
    EXPECT_FALSE(defaults.loadProblem()->keptAside.has_value());
    EXPECT_TRUE(defaults.refusesWrites());

    EXPECT_FALSE(defaults.setNumber("direct.update.lastCheck", 1.0e9));
    EXPECT_FALSE(defaults.remove("direct.update.lastCheck"));
    EXPECT_FALSE(defaults.setBoolean("flag", true));
    EXPECT_EQ(defaults.boolean("flag"), true);
    EXPECT_EQ(keptBytes(file), before);
    int entries = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(folder.path())) ++entries;
    EXPECT_EQ(entries, 1);
  }
}

}  // namespace
}  // namespace kvn
