/*
 * Checks how SiteStore loads, caches and saves one site.json per domain under the library's sites
 * folder. Tests place files by hand, call the store and look at the record, the file text or the
 * error that outcomeOf caught. A domain is checked and lower-cased to find its folder, the file is
 * read within limits of size and nesting, and a save merges the record into what the file holds.
 * Loaded records, and the absence of a file, stay in a store's cache, so a second store is opened
 * where the disk has to be seen. The last two tests break a save at each step through substitute
 * file managers.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "KVNPlatform/Files/AtomicFileIOError.hpp"
#include "KVNCore/Records/DecodingError.hpp"
#include "KVNCore/Records/KVNDateFormat.hpp"
#include "KVNCore/Sites/SiteStore.hpp"
#include "Support/CrashSimulatingFileManager.hpp"
#include "Support/FaultInjectingFileManager.hpp"
#include "Support/FileText.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace kvn {
namespace {

namespace fs = std::filesystem;
using test::writeText;
// Held as a function pointer, since a using-declaration cannot give a function another name.
const auto readText = test::fileText;



// value() throws on an unreadable text, so a mistyped test date stops the test and does not turn
// into a wrong time.
Date at(const char* text) { return KVNDateFormat::date(text).value(); }

// Both dates are Mondays at 09:00 in Tokyo, in keeping with the rule. reminderDueAt stays unset,
// which lets tests set it as a visible change.
ScheduleInfo weeklySchedule() {
  return ScheduleInfo{.rule = "0 9 * * 1",
                      .timezone = "Asia/Tokyo",
                      .nextRun = at("2026-03-02T09:00:00+09:00"),
                      .missedRuns = {at("2026-02-16T09:00:00+09:00")}};
}

// The outcome of one store call: the SiteStoreError it threw, or another kind of failure.
enum class Failure { none, siteStoreError, systemError, parseError, decodingError, atomicWrite };

// siteError has a value only together with Failure::siteStoreError, so comparing it with an
// expected SiteStoreError also rules out success and the other kinds.
struct Outcome {
  Failure failure = Failure::none;
  std::optional<SiteStoreError> siteError;
};

// Turns an exception into a value, so that tables can list the expected failure. Only these five
// types are handled; another one passes through and fails the calling test.
Outcome outcomeOf(const std::function<void()>& call) {
  try {
    call();
    return {};
  } catch (const SiteStoreError& error) {
    return {Failure::siteStoreError, error};
  } catch (const std::system_error&) {
    return {Failure::systemError, std::nullopt};
  } catch (const JSON::parse_error&) {
    return {Failure::parseError, std::nullopt};
  } catch (const DecodingError&) {
    return {Failure::decodingError, std::nullopt};
  } catch (const AtomicFileIOError&) {
    return {Failure::atomicWrite, std::nullopt};
  }
}

// Each test gets its own folder and its own store, so neither files nor cached records carry over.
class SiteStoreTest : public ::testing::Test {
 protected:
  // Builds the path without asking the store, so it can serve as the expected location. The key is
  // used as given and has to be in lower case already.
  fs::path siteFile(const std::string& key) { return library / "sites" / key / "site.json"; }

  test::TemporaryDirectory library;
  // Declared after library because members are made in this order and the store needs the folder's
  // path.
  SiteStore store{library.path()};
};

TEST_F(SiteStoreTest, RoundTripKeepsUnknownKeysAndTheDomainsCase) {
  // A file written by a newer version: an unknown key at the top and inside the schedule.
  JSON stored = {{"domain", "Example.COM"},
                 {"sitemapUrl", "https://example.com/sitemap.xml"},
                 {"schedule", weeklySchedule().toJSON()},
                 {"futureKey", {{"nested", JSON::array({1, 2})}}}};
  stored["schedule"]["futureScheduleKey"] = "kept";
  writeText(siteFile("example.com"), stored.dump());

  // Three spellings meet here: the folder is example.com, the file says Example.COM and the caller
  // asks for EXAMPLE.com. The record keeps the file's spelling.
  auto loaded = store.loadSite("EXAMPLE.com");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->domain, "Example.COM");
  EXPECT_EQ(loaded->sitemapUrl, "https://example.com/sitemap.xml");
  EXPECT_EQ(loaded->schedule, weeklySchedule());

  // Changing a known field inside the schedule makes the save combine new values with the unknown
  // key in the same object.
  loaded->schedule->reminderDueAt = at("2026-03-02T09:00:00+09:00");
  store.saveSite(*loaded);

  // The raw text is kept beside the parsed value because the format check below compares it with
  // written.dump(2) character by character.
  const std::string text = readText(siteFile("example.com"));
  const JSON written = JSON::parse(text);
  EXPECT_EQ(written["futureKey"], stored["futureKey"]);
  EXPECT_EQ(written["schedule"]["futureScheduleKey"], "kept");
  EXPECT_EQ(written["domain"], "Example.COM");
  EXPECT_EQ(written["sitemapUrl"], "https://example.com/sitemap.xml");
  EXPECT_EQ(written["schedule"]["reminderDueAt"],
            KVNJSON::encodeDate(at("2026-03-02T09:00:00+09:00")));
  // Indented, keys sorted, "/" not escaped.
  EXPECT_EQ(text, written.dump(2));
  EXPECT_NE(text.find("https://example.com/sitemap.xml"), std::string::npos);

  // A second store reads what the first wrote, by any case of the domain.
  SiteStore reopened(library.path());
  const auto again = reopened.loadSite("example.com");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->schedule->reminderDueAt, at("2026-03-02T09:00:00+09:00"));
  // preservedJSON holds the whole stored object, known keys included.
  EXPECT_EQ(again->preservedJSON, written);

  // Clearing the schedule stores null, not the old value.
  auto cleared = *again;
  cleared.schedule = std::nullopt;
  // This record came from a load, so its empty schedule is a removal and must replace the stored
  // value. A record made in memory behaves otherwise, see
  // RecordMadeInMemoryKeepsWhatTheStoredFileHolds.
  reopened.saveSite(cleared);
  EXPECT_TRUE(JSON::parse(readText(siteFile("example.com")))["schedule"].is_null());
}

TEST_F(SiteStoreTest, NewRecordIsWrittenWithNullsInTheLowerCaseFolder) {
  store.saveSite(SiteMetadata("News.Example.ORG"));
  // Comparing the whole object also shows that no further key is written. The domain keeps its
  // capitals although the folder name is in lower case.
  EXPECT_EQ(JSON::parse(readText(siteFile("news.example.org"))),
            (JSON{{"domain", "News.Example.ORG"}, {"sitemapUrl", nullptr}, {"schedule", nullptr}}));
  // The saved record is cached under its lower-cased domain.
  const auto cached = store.loadSite("NEWS.example.org");
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->domain, "News.Example.ORG");
}

TEST_F(SiteStoreTest, DomainKeyRule) {
  struct Case {
    std::string domain;
    bool accepted;
  };
  // 63 characters is the longest label accepted; the row that adds one more letter makes 64 and is
  // refused.
  const std::string label63(63, 'a');
  // Dots at indexes 63, 127 and 191 split the long names into three labels of 63 and a rest. With
  // 253 characters the rest is 61 and the name passes; with 254 it is 62, still a valid label, so
  // only the total length can refuse it. The last row passes its length of 8 because the text
  // would otherwise end at the NUL.
  const Case cases[] = {
      {"example.com", true},
      {"localhost", true},
      {"192.168.0.1", true},
      {"a-b.c-d.example", true},
      {"MiXeD.Example.Com", true},
      {label63 + ".com", true},
      {std::string(253, 'a').replace(63, 1, ".").replace(127, 1, ".").replace(191, 1, "."), true},
      {std::string(254, 'a').replace(63, 1, ".").replace(127, 1, ".").replace(191, 1, "."), false},
      {label63 + "a.com", false},
      {"", false},
      {"example.com:8080", false},
      {"example.com/path", false},
      {"exa mple.com", false},
      {"under_score.com", false},
      {"bücher.example", false},
      {"-lead.example", false},
      {"trail-.example", false},
      {".example.com", false},
      {"example.com.", false},
      {"example..com", false},
      {"..", false},
      {std::string("nul\0.com", 8), false},
  };
  for (const auto& c : cases) {
    // Refused rows are tried on loadSite and saveSite as well, since both take a domain from the
    // caller and have to apply the same rule.
    const Outcome outcome = outcomeOf([&] { store.siteDirectoryURL(c.domain); });
    if (c.accepted) {
      EXPECT_EQ(outcome.failure, Failure::none) << c.domain;
    } else {
      EXPECT_EQ(outcome.siteError, SiteStoreError::unsafeDomain()) << c.domain;
      EXPECT_EQ(outcomeOf([&] { store.loadSite(c.domain); }).siteError,
                SiteStoreError::unsafeDomain())
          << c.domain;
      EXPECT_EQ(outcomeOf([&] { store.saveSite(SiteMetadata(c.domain)); }).siteError,
                SiteStoreError::unsafeDomain())
          << c.domain;
    }
  }
  // sites/../site.json comes down to this path, so its absence shows that the ".." row wrote
  // nothing there.
  EXPECT_FALSE(fs::exists(library / "site.json"));
  EXPECT_EQ(store.siteJSONURL("Example.COM"), siteFile("example.com"));
}

TEST_F(SiteStoreTest, MissingFileIsNoRecordAndStaysCached) {
  // The store remembers that no file was found. The file written afterwards is therefore not seen
  // by this store, even when the domain is asked for in another case.
  EXPECT_EQ(store.loadSite("example.com"), std::nullopt);
  EXPECT_FALSE(fs::exists(library / "sites"));  // a load creates nothing
  writeText(siteFile("example.com"), R"({"domain": "example.com"})");
  EXPECT_EQ(store.loadSite("Example.com"), std::nullopt);
  // A dangling link counts as no file.
  fs::create_directories(library / "sites" / "other.example");
  // Such a link gives no record on load, but a save over one is refused, see
  // SiteFileThatIsALinkIsNeverWrittenThrough.
  fs::create_symlink(library / "nowhere.json", siteFile("other.example"));
  EXPECT_EQ(store.loadSite("other.example"), std::nullopt);
}

TEST_F(SiteStoreTest, ReadFailures) {
  const std::string prefix = R"({"domain": "example.com", "pad": ")";
  const std::string suffix = "\"}";
  // Builds a valid file of exactly total bytes by filling with x what prefix and suffix leave
  // over. total must be at least their combined length, or the unsigned subtraction wraps round.
  const auto padded = [&](std::size_t total) {
    return prefix + std::string(total - prefix.size() - suffix.size(), 'x') + suffix;
  };
  JSON tooManyMissedRuns = {{"domain", "example.com"}, {"schedule", weeklySchedule().toJSON()}};
  // One more than the 100 dates a schedule may hold.
  tooManyMissedRuns["schedule"]["missedRuns"] =
      JSON(std::vector<std::string>(101, "2026-01-01T00:00:00Z"));

  struct Case {
    const char* name;
    // Puts a file, folder or link at the path that the load will use.
    std::function<void(const fs::path& file)> prepare;
    Failure failure;
    std::optional<SiteStoreError> siteError = std::nullopt;
  };
  // The limit of 1,048,576 bytes is itself allowed. A folder in place of the file gives the same
  // siteTooLarge error as a file that is too long. For links it matters where the target lies:
  // inside the site's folder the load gives a system error, outside it unsafeDomain. A top-level
  // array gives siteNotDictionary, while a bare text or number gives a parse error. Too many
  // missed runs give invalidSite, but a schedule without its rule comes through as a
  // DecodingError.
  const Case cases[] = {
      {"exactly the limit", [&](auto& file) { writeText(file, padded(1'048'576)); }, Failure::none},
      {"one byte over", [&](auto& file) { writeText(file, padded(1'048'577)); },
       Failure::siteStoreError, SiteStoreError::siteTooLarge()},
      {"a folder", [](auto& file) { fs::create_directories(file); }, Failure::siteStoreError,
       SiteStoreError::siteTooLarge()},
      {"a link to a file beside it",
       [](auto& file) {
         writeText(file.parent_path() / "other.json", R"({"domain": "example.com"})");
         fs::create_symlink(file.parent_path() / "other.json", file);
       },
       Failure::systemError},
      {"a link to a file outside its folder",
       [](auto& file) {
         writeText(file.parent_path().parent_path() / "other.json", R"({"domain": "example.com"})");
         // other.json lies one level up, so the site's own folder has to be made before the link
         // can go into it.
         fs::create_directories(file.parent_path());
         fs::create_symlink(file.parent_path().parent_path() / "other.json", file);
       },
       Failure::siteStoreError, SiteStoreError::unsafeDomain()},
      {"top-level array", [](auto& file) { writeText(file, R"([{"domain": "example.com"}])"); },
       Failure::siteStoreError, SiteStoreError::siteNotDictionary("Example.com")},
      {"top-level text", [](auto& file) { writeText(file, R"("example.com")"); },
       Failure::parseError},
      {"top-level number", [](auto& file) { writeText(file, " 42"); }, Failure::parseError},
      {"malformed", [](auto& file) { writeText(file, R"({"domain": )"); }, Failure::parseError},
      {"nested 65 deep",
       [](auto& file) {
         // The outer object is the first level, so 64 arrays make 65 levels, one more than is
         // allowed.
         writeText(file, R"({"domain": "example.com", "deep": )" + std::string(64, '[') +
                             std::string(64, ']') + "}");
       },
       Failure::siteStoreError, SiteStoreError::invalidSite()},
      {"nested 64 deep",
       [](auto& file) {
         // 63 arrays and the outer object make 64 levels, the deepest nesting that reads.
         writeText(file, R"({"domain": "example.com", "deep": )" + std::string(63, '[') +
                             std::string(63, ']') + "}");
       },
       Failure::none},
      {"101 missed runs", [&](auto& file) { writeText(file, tooManyMissedRuns.dump()); },
       Failure::siteStoreError, SiteStoreError::invalidSite()},
      {"empty object", [](auto& file) { writeText(file, "{}"); }, Failure::siteStoreError,
       SiteStoreError::invalidSite()},
      {"another domain", [](auto& file) { writeText(file, R"({"domain": "example.org"})"); },
       Failure::siteStoreError, SiteStoreError::domainMismatch()},
      {"sitemap URL of the wrong type",
       [](auto& file) { writeText(file, R"({"domain": "example.com", "sitemapUrl": 7})"); },
       Failure::decodingError},
      {"unreadable schedule",
       [](auto& file) { writeText(file, R"({"domain": "example.com", "schedule": {}})"); },
       Failure::decodingError},
  };
  for (const auto& c : cases) {
    test::TemporaryDirectory folder;
    // A new folder and store for each row, because a store that has already loaded example.com
    // could answer from its cache.
    SiteStore fresh(folder.path());
    const fs::path file = folder / "sites" / "example.com" / "site.json";
    c.prepare(file);
    // Asked for as Example.com, so that siteNotDictionary is seen to carry the caller's spelling
    // and not the folder's.
    const Outcome outcome = outcomeOf([&] { fresh.loadSite("Example.com"); });
    EXPECT_EQ(outcome.failure, c.failure) << c.name;
    EXPECT_EQ(outcome.siteError, c.siteError)
        << c.name << ": " << (outcome.siteError ? outcome.siteError->what() : "");
  }
}

TEST_F(SiteStoreTest, FailedLoadLeavesTheCacheUntouched) {
  writeText(siteFile("example.com"), "not json");
  EXPECT_EQ(outcomeOf([&] { store.loadSite("example.com"); }).failure, Failure::parseError);
  writeText(siteFile("example.com"), R"({"domain": "example.com", "sitemapUrl": "https://x/"})");
  // Unlike a missing file, a failed read is not remembered, so the same store reads the replaced
  // file now.
  const auto loaded = store.loadSite("example.com");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->sitemapUrl, "https://x/");
}

// Loading is refused as well as saving, and a link that stays inside the library is treated no
// better than one that leads out of it.
TEST_F(SiteStoreTest, SymbolicLinksOnTheWayAreRefused) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& library, const fs::path& elsewhere)> prepare;
  };
  const Case cases[] = {
      {"sites is a link to a folder",
       [](auto& lib, auto& elsewhere) {
         fs::create_directories(elsewhere / "example.com");
         fs::create_directory_symlink(elsewhere, lib / "sites");
       }},
      {"sites is a link inside the library",
       [](auto& lib, auto&) {
         // There is no site.json under real, yet the load must report unsafeDomain and not a
         // missing record.
         fs::create_directories(lib / "real" / "example.com");
         fs::create_directory_symlink(lib / "real", lib / "sites");
       }},
      {"site folder is a link",
       [](auto& lib, auto& elsewhere) {
         fs::create_directories(lib / "sites");
         fs::create_directory_symlink(elsewhere, lib / "sites" / "example.com");
       }},
      {"sites is a file", [](auto& lib, auto&) { writeText(lib / "sites", "x"); }},
  };
  for (const auto& c : cases) {
    test::TemporaryDirectory lib;
    test::TemporaryDirectory elsewhere;
    // One readable record for each way in: this one is reached when sites is the link, the next
    // when the site folder is. A store that followed the link would load it without an error.
    writeText(elsewhere / "example.com" / "site.json", R"({"domain": "example.com"})");
    writeText(elsewhere / "site.json", R"({"domain": "example.com"})");
    c.prepare(lib.path(), elsewhere.path());
    SiteStore linked(lib.path());
    EXPECT_EQ(outcomeOf([&] { linked.loadSite("example.com"); }).siteError,
              SiteStoreError::unsafeDomain())
        << c.name;
    EXPECT_EQ(outcomeOf([&] { linked.saveSite(SiteMetadata("example.com")); }).siteError,
              SiteStoreError::unsafeDomain())
        << c.name;
    // The refused save must have left both files behind the links as they were.
    EXPECT_EQ(readText(elsewhere / "site.json"), R"({"domain": "example.com"})") << c.name;
    EXPECT_EQ(readText(elsewhere / "example.com" / "site.json"), R"({"domain": "example.com"})")
        << c.name;
  }
}

TEST_F(SiteStoreTest, SiteFileThatIsALinkIsNeverWrittenThrough) {
  // Lies outside the site's folder, so the link leads out of it.
  const fs::path target = library / "elsewhere.json";
  for (const bool dangling : {false, true}) {
    std::error_code ignored;
    // remove deletes the link and not the file it points to, so the target needs a call of its
    // own.
    fs::remove(siteFile("example.com"), ignored);
    fs::remove(target, ignored);
    if (!dangling) writeText(target, R"({"domain": "example.com"})");
    fs::create_directories(siteFile("example.com").parent_path());
    fs::create_symlink(target, siteFile("example.com"));
    SiteStore fresh(library.path());
    const Outcome outcome = outcomeOf([&] { fresh.saveSite(SiteMetadata("example.com")); });
    // Only the presence of a failure is checked; its kind is left open for both rounds.
    EXPECT_NE(outcome.failure, Failure::none) << dangling;
    EXPECT_TRUE(fs::is_symlink(siteFile("example.com"))) << dangling;
    // With a dangling link, a save that followed it would create the target.
    EXPECT_EQ(fs::exists(target), !dangling) << dangling;
    if (!dangling) {
      EXPECT_EQ(readText(target), R"({"domain": "example.com"})");
    }
  }
}

// A file that exists but cannot be read as this site's record is never replaced: a save of a
// record that never saw it would lose its sitemap URL and the keys of a newer version.
TEST_F(SiteStoreTest, UnreadableSiteFileIsNotOverwrittenBySave) {
  const std::string newerFile =
      R"({"domain": "example.com", "sitemapUrl": "https://example.com/map.xml", "v2": {"x": 1}})";
  struct Case {
    const char* name;
    std::string content;
  };
  // The malformed row is newerFile without its last brace. The size row puts 1,048,577 spaces
  // before a valid record, so its length alone is what makes it unreadable.
  const Case cases[] = {
      {"malformed", newerFile.substr(0, newerFile.size() - 1)},
      {"nested too deep",
       R"({"domain": "example.com", "x": )" + std::string(70, '[') + std::string(70, ']') + "}"},
      {"another domain", R"({"domain": "example.org", "sitemapUrl": "https://example.org/m"})"},
      {"unreadable schedule", R"({"domain": "example.com", "schedule": {"rule": 5}})"},
      {"over the size limit", std::string(1'048'577, ' ') + newerFile},
  };
  for (const auto& c : cases) {
    test::TemporaryDirectory lib;
    const fs::path file = lib / "sites" / "example.com" / "site.json";
    writeText(file, c.content);
    SiteStore fresh(lib.path());

    // The caller's road: a failed load gives no new record to save.
    EXPECT_NE(outcomeOf([&] { fresh.loadSiteForUpdate("example.com"); }).failure, Failure::none)
        << c.name;
    // A record made in memory is refused as well.
    SiteMetadata site("example.com", std::nullopt, weeklySchedule());
    // The record itself is valid and could be saved into an empty library, so the refusal comes
    // from the file on disk.
    EXPECT_NE(outcomeOf([&] { fresh.saveSite(site); }).failure, Failure::none) << c.name;
    EXPECT_EQ(readText(file), c.content) << c.name;
    // Nothing was cached by the refused save.
    EXPECT_NE(outcomeOf([&] { fresh.loadSite("example.com"); }).failure, Failure::none) << c.name;
  }
}

TEST_F(SiteStoreTest, LoadForUpdateGivesANewRecordOnlyForAMissingFile) {
  // With no file the record is made from the domain as given, and its empty preservedJSON shows
  // that nothing was read.
  const SiteMetadata fresh = store.loadSiteForUpdate("Example.com");
  EXPECT_EQ(fresh.domain, "Example.com");
  EXPECT_EQ(fresh.sitemapUrl, std::nullopt);
  EXPECT_TRUE(fresh.preservedJSON.empty());

  writeText(siteFile("example.org"),
            R"({"domain": "example.org", "sitemapUrl": "https://example.org/m.xml"})");
  const SiteMetadata stored = store.loadSiteForUpdate("example.org");
  EXPECT_EQ(stored.sitemapUrl, "https://example.org/m.xml");
}

TEST_F(SiteStoreTest, RecordMadeInMemoryKeepsWhatTheStoredFileHolds) {
  writeText(siteFile("example.com"),
            R"({"domain": "example.com", "sitemapUrl": "https://example.com/m.xml", "v2": 1})");
  // sitemapUrl is empty here because the file was never loaded, not because it was cleared. The
  // save therefore keeps the stored URL and v2 and adds the schedule.
  store.saveSite(SiteMetadata("example.com", std::nullopt, weeklySchedule()));
  const JSON written = JSON::parse(readText(siteFile("example.com")));
  EXPECT_EQ(written["sitemapUrl"], "https://example.com/m.xml");
  EXPECT_EQ(written["v2"], 1);
  EXPECT_EQ(written["schedule"], weeklySchedule().toJSON());
}

TEST_F(SiteStoreTest, OversizedSaveIsRefusedAndTheOldFileStays) {
  store.saveSite(SiteMetadata("example.com", "https://example.com/sitemap.xml"));
  const std::string before = readText(siteFile("example.com"));
  auto site = store.loadSite("example.com").value();
  // The padding alone is as long as the limit, so the other keys push the file over it.
  site.preservedJSON["padding"] = std::string(1'048'576, 'x');
  EXPECT_EQ(outcomeOf([&] { store.saveSite(site); }).siteError, SiteStoreError::siteTooLarge());
  EXPECT_EQ(readText(siteFile("example.com")), before);
  // The cache must not take the refused record either, or later loads would return data that is
  // not on disk.
  EXPECT_FALSE(store.loadSite("example.com")->preservedJSON.contains("padding"));
}

TEST(SiteStoreError, MessagesCarryTheDomainAsGiven) {
  // A "%" in the domain is shown as it is, never read as a placeholder.
  EXPECT_STREQ(SiteStoreError::siteNotDictionary("Ex%@ample.COM").what(),
               "site.json をオブジェクトとして解釈できません（domain: Ex%@ample.COM）");
  EXPECT_NE(SiteStoreError::siteNotDictionary("Ex%@ample.COM").description().find("Ex%@ample.COM"),
            std::string::npos);
  EXPECT_STREQ(SiteStoreError::domainMismatch().what(),
               "site.jsonのドメインがフォルダ名と一致しません");
  // Errors of one kind with different domains are unequal, which lets the tables check the domain
  // by comparing whole errors.
  EXPECT_NE(SiteStoreError::siteNotDictionary("a.example"),
            SiteStoreError::siteNotDictionary("b.example"));
}

// Every step of a save that changes the disk fails once: the file is then the old one or the
// new one, never a mix, and the cache holds what the file holds.
TEST(SiteStoreFaults, EachFailedStepLeavesTheOldOrTheNewFile) {
  // The first pass runs the save without a failure, just to learn how many disk-changing calls it
  // makes.
  test::FaultInjectingFileManager counting;
  int steps = 0;
  {
    test::TemporaryDirectory lib;
    SiteStore store(lib.path(), counting);
    store.saveSite(SiteMetadata("example.com", "https://example.com/old.xml"));
    auto site = store.loadSite("example.com").value();
    // Set back after the first save and the load, so that steps counts the overwriting save alone.
    counting.reset(0);
    site.schedule = weeklySchedule();
    store.saveSite(site);
    steps = counting.mutatingCallCount();
  }
  // With no steps counted, the loop would not run and the test would pass without checking
  // anything.
  ASSERT_GT(steps, 0);
  for (int k = 1; k <= steps; ++k) {
    test::TemporaryDirectory lib;
    // Declared before the store that uses it, and so destroyed after it.
    test::FaultInjectingFileManager fileManager;
    SiteStore store(lib.path(), fileManager);
    store.saveSite(SiteMetadata("example.com", "https://example.com/old.xml"));
    auto site = store.loadSite("example.com").value();
    const std::string before = readText(lib / "sites" / "example.com" / "site.json");
    // From here on the k-th disk change fails. If the save made four changes, k would run from 1
    // to 4.
    fileManager.reset(k);
    site.schedule = weeklySchedule();
    const Outcome outcome = outcomeOf([&] { store.saveSite(site); });
    // Shows that the failing step was reached; otherwise this round would be an ordinary save.
    ASSERT_TRUE(fileManager.hasFailed()) << k;
    EXPECT_NE(outcome.failure, Failure::none) << k;

    // A new store has nothing cached and so shows the disk, while store.loadSite at the end of the
    // round shows the cache of the store whose save failed.
    SiteStore reopened(lib.path());
    const auto onDisk = reopened.loadSite("example.com");
    ASSERT_TRUE(onDisk) << k;
    EXPECT_EQ(onDisk->sitemapUrl, "https://example.com/old.xml") << k;
    // Compared with the old text for each k, so a save that reports a failure must have left the
    // old file in place.
    EXPECT_EQ(readText(lib / "sites" / "example.com" / "site.json"), before) << k;
    EXPECT_EQ(store.loadSite("example.com")->schedule, std::nullopt) << k;
  }
}

// A power cut on a file system that does not order metadata keeps only what was flushed. After
// every step of a first save into a library and of a second save, a fresh store reads the record
// of the last reported save or of the save under way, never an unreadable one, and nothing older.
TEST(SiteStorePowerCut, EveryCrashPointKeepsTheLastReportedRecord) {
  using Simulation = test::CrashSimulatingFileManager;
  test::TemporaryDirectory lib;
  // Taken before the store touches the folder, because forEachCrashState is given this tree as its
  // start.
  const Simulation::Tree initial = Simulation::readTree(lib.path());
  Simulation simulation(lib.path());
  SiteStore store(lib.path(), simulation);

  // What a reader finds after each reported save; none before the first.
  std::vector<std::optional<JSON>> reported = {std::nullopt};
  SiteMetadata site("Example.com", "https://example.com/sitemap.xml");
  site.schedule = weeklySchedule();
  // The first round has no record to replace and the second overwrites one. The differing dates
  // make the two records distinguishable.
  for (const char* dueAt : {"2026-03-02T09:00:00+09:00", "2026-03-09T09:00:00+09:00"}) {
    site.schedule->reminderDueAt = at(dueAt);
    store.saveSite(site);
    // From this point the caller has been told of success, so a crash may no longer lose this
    // record.
    simulation.markReported();
    // Loading again gives the record with the JSON that was stored, which is what a reader should
    // find. The second round then saves a loaded record and not one made in memory.
    site = store.loadSite("example.com").value();
    reported.push_back(site.preservedJSON);
  }

  test::TemporaryDirectory states;
  int count = 0;
  simulation.forEachCrashState(initial, [&](const Simulation::Tree& state, std::size_t saves) {
    // The counter gives each state a folder of its own and shows at the end that states were tried
    // at all.
    const fs::path folder = states / std::to_string(count++);
    fs::create_directory(folder);
    Simulation::writeTree(state, folder);
    std::optional<JSON> found;
    try {
      // A temporary store has nothing cached, so the answer comes from the files of this state.
      if (const auto record = SiteStore(folder).loadSite("example.com")) {
        found = record->preservedJSON;
      }
    } catch (const std::exception& error) {
      ADD_FAILURE() << "after " << saves << " reported saves: unreadable record: " << error.what();
      // Leaves only the callback for this state; found has no meaning after a failed read.
      return;
    }
    // saves is also an index into reported, which holds none, the first and the second record. At
    // saves = 1 the first record passes, and so does the second, whose save was under way. At
    // saves = 2 the bound check stops an access past the end, and only the second record passes.
    const bool underWay = saves + 1 < reported.size() && found == reported[saves + 1];
    EXPECT_TRUE(found == reported[saves] || underWay)
        << "after " << saves << " reported saves the record is "
        << (found ? found->dump() : "missing");
  });
  EXPECT_GT(count, 0);
}

}  // namespace
}  // namespace kvn
