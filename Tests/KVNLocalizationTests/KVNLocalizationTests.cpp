/*
 * Follows the display language from the stored preference to the text on screen. The first tests
 * pass preferences, language lists and locales in as arguments, and a fixture looks texts up in a
 * small catalogue of its own. The process-wide functions take no such arguments, so a parent test
 * writes a defaults file, names it in KVN_DEFAULTS_FILE and starts one FreshProcessLocalization
 * test by name for each case. Those child tests skip themselves in an ordinary run, and a failure
 * inside one reaches the parent through its result.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KVNPlatform/Defaults/UserDefaults.hpp"
#include "Support/FreshProcess.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace kvn {
namespace {

// Compares locales by language tag, which is written with hyphens, while ICU's own locale names
// use underscores: a locale made from "en_US" gives "en-US".
std::string tag(const icu::Locale& locale) {
  // ICU calls return at once when the status passed in already holds a failure, so it has to start
  // as U_ZERO_ERROR.
  UErrorCode status = U_ZERO_ERROR;
  return locale.toLanguageTag<std::string>(status);
}

TEST(KVNAppLanguage, RawValuesAndCases) {
  const auto& cases = KVNAppLanguage::allCases;
  ASSERT_EQ(cases.size(), 3u);
  EXPECT_EQ(cases[0], KVNAppLanguage::system);
  EXPECT_EQ(cases[1], KVNAppLanguage::ja);
  EXPECT_EQ(cases[2], KVNAppLanguage::en);
  for (auto language : cases) {
    EXPECT_EQ(KVNAppLanguage::fromRawValue(language.rawValue()), language);
    EXPECT_EQ(language.id(), language.rawValue());
  }
  // Raw values match by exact case, and an unknown or empty one gives no language rather than the
  // system choice. The fallback to system belongs to stored(), tested next.
  EXPECT_EQ(KVNAppLanguage::fromRawValue("EN"), std::nullopt);
  EXPECT_EQ(KVNAppLanguage::fromRawValue(""), std::nullopt);
  EXPECT_EQ(KVNAppLanguage::preferenceKey, "KVNAppLanguage");
}

// A missing value, a value of another type and a string that is not exactly a raw value all read
// as system. " en" with its leading space is not trimmed into en.
TEST(KVNAppLanguage, StoredChoice) {
  struct Case {
    std::optional<UserDefaults::Value> stored;
    KVNAppLanguage expected;
  };
  const Case cases[] = {
      {std::nullopt, KVNAppLanguage::system},
      {UserDefaults::Value(std::string("en")), KVNAppLanguage::en},
      {UserDefaults::Value(std::string("ja")), KVNAppLanguage::ja},
      {UserDefaults::Value(std::string("system")), KVNAppLanguage::system},
      {UserDefaults::Value(std::string("EN")), KVNAppLanguage::system},
      {UserDefaults::Value(std::string("fr")), KVNAppLanguage::system},
      {UserDefaults::Value(std::string(" en")), KVNAppLanguage::system},
      {UserDefaults::Value(std::int64_t{1}), KVNAppLanguage::system},
      {UserDefaults::Value(true), KVNAppLanguage::system},
  };
  test::TemporaryDirectory folder;
  for (const auto& c : cases) {
    UserDefaults defaults(folder / "defaults.json");
    // The cases share one file, so the key is removed first; otherwise a value set by an earlier
    // case could answer for a case that stores nothing.
    defaults.remove("KVNAppLanguage");
    if (c.stored) defaults.set("KVNAppLanguage", *c.stored);
    EXPECT_EQ(KVNAppLanguage::stored(defaults), c.expected);
  }
}

// An explicit ja or en ignores the preferred list. The system choice takes the first entry in a
// supported language and keeps its region: "fr", "en-GB", "ja" gives "en-GB". With no such entry
// the ICU default locale is used.
TEST(KVNLocalization, LocaleOfEachLanguage) {
  // The default locale depends on the machine, so the expected value is read here instead of being
  // written out.
  const std::string systemDefault = tag(icu::Locale::getDefault());
  struct Case {
    KVNAppLanguage language;
    std::vector<std::string> preferred;
    std::string expected;
  };
  const Case cases[] = {
      {KVNAppLanguage::ja, {"en-GB"}, "ja"},
      {KVNAppLanguage::en, {"ja"}, "en"},
      {KVNAppLanguage::system, {"fr", "en-GB", "ja"}, "en-GB"},
      {KVNAppLanguage::system, {"ja-JP", "en"}, "ja-JP"},
      {KVNAppLanguage::system, {"en_US"}, "en-US"},
      {KVNAppLanguage::system, {"fr"}, systemDefault},
      {KVNAppLanguage::system, {}, systemDefault},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tag(KVNLocalization::locale(c.language, c.preferred)), c.expected)
        << c.language.rawValue() << " " << (c.preferred.empty() ? "" : c.preferred.front());
  }
}

// Names lose their codeset, underscores become hyphens, and languages other than English and
// Japanese drop out along with C and POSIX. Order is kept and repeats collapse: "ja_JP.UTF-8",
// "ja_JP", "ja.UTF-8", "ja", "C" leaves "ja-JP", "ja".
TEST(KVNLocalization, PreferredLocalizationsFromTheUsersLanguageList) {
  struct Case {
    std::vector<std::string> names;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      // What g_get_language_names() gives for LANGUAGE=fr:en_GB and LANG=ja_JP.UTF-8.
      {{"fr", "en_GB", "en", "C"}, {"en-GB", "en"}},
      {{"ja_JP.UTF-8", "ja_JP", "ja.UTF-8", "ja", "C"}, {"ja-JP", "ja"}},
      {{"de_DE.UTF-8@euro", "de_DE", "de", "C"}, {}},
      {{"C.UTF-8", "C"}, {}},
      {{"POSIX"}, {}},
      {{"en", "en", "ja"}, {"en", "ja"}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KVNLocalization::preferredLocalizations(c.names), c.expected)
        << (c.names.empty() ? "" : c.names.front());
  }
}

class LocalizedTextTest : public ::testing::Test {
 protected:
  // A catalogue of its own keeps the expected texts independent of the shipped translations. It
  // holds a plural entry, a translation that swaps its two arguments through %2$@ and %1$@, and
  // one key both with and without a context.
  POCatalogue english = POCatalogue::parse(
      "msgid \"\"\nmsgstr \"Plural-Forms: nplurals=2; plural=(n != 1);\\n\"\n\n"
      "msgid \"%lld 件\"\nmsgid_plural \"%lld 件\"\nmsgstr[0] \"%lld item\"\n"
      "msgstr[1] \"%lld items\"\n\n"
      "msgid \"%@フィールドの「%@」を数値として解釈できません\"\n"
      "msgstr \"“%2$@” in the %1$@ field cannot be read as a number\"\n\n"
      "msgctxt \"Weekday\"\nmsgid \"日\"\nmsgstr \"Sun\"\n\n"
      "msgid \"日\"\nmsgstr \"day\"\n");

  std::string show(const char* locale, std::string_view table, std::string_view key,
                   std::vector<TextArgument> arguments) {
    return KVNLocalization::localizedText(english, icu::Locale(locale), table, key, arguments);
  }
};

// The table name selects the msgctxt, and an unknown table does not fall back to the entry without
// context: "Missing" shows the key 日, not "day". The count -1 takes the singular, which it would
// not if it reached the rule n != 1 wrapped around as a huge unsigned number.
TEST_F(LocalizedTextTest, EnglishWhereTheTableHasTheKeyJapaneseOtherwise) {
  struct Case {
    const char* locale;
    const char* table;
    const char* key;
    std::vector<TextArgument> arguments;
    std::string expected;
  };
  const Case cases[] = {
      {"en", "", "%lld 件", {1}, "1 item"},
      {"en-GB", "", "%lld 件", {0}, "0 items"},
      {"en", "", "%lld 件", {-1}, "-1 item"},
      {"ja", "", "%lld 件", {0}, "0 件"},
      {"fr", "", "%lld 件", {2}, "2 件"},  // no French table: the Japanese text
      {"en", "", "%@フィールドの「%@」を数値として解釈できません", {"分", "x"},
       "“x” in the 分 field cannot be read as a number"},
      {"en", "", "未登録のキー %lld と %@", {5, "abc"}, "未登録のキー 5 と abc"},
      {"en", "Weekday", "日", {}, "Sun"},
      {"en", "", "日", {}, "day"},
      {"en", "Missing", "日", {}, "日"},
      {"ja", "Weekday", "日", {}, "日"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(show(c.locale, c.table, c.key, c.arguments), c.expected) << c.locale << " " << c.key;
  }
}

// The display language and locale are fixed once per process, so each of these runs in a
// process of its own with its own user-defaults file.
struct FreshProcessCase {
  // The full gtest name of a test below. Renaming that test means changing it here too.
  const char* child;
  // Without a value the defaults file holds an empty object, which leaves the choice at system.
  std::optional<std::string> storedLanguage;
  std::map<std::string, std::string> environment;
};

TEST(KVNLocalization, LanguageIsReadFromTheDefaultsOfAFreshProcess) {
  const FreshProcessCase cases[] = {
      {"FreshProcessLocalization.EnglishWhenChosen", "en", {}},
      {"FreshProcessLocalization.JapaneseWhenChosen", "ja", {{"LANGUAGE", "en_GB"}}},
      {"FreshProcessLocalization.SystemFollowsTheUsersLanguageList", std::nullopt,
       {{"LANGUAGE", "fr:en_GB"}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", "fr_FR.UTF-8"}}},
  };
  for (const auto& c : cases) {
    test::TemporaryDirectory folder;
    const auto file = folder / "defaults.json";
    {
      // The stream lives in its own block so that the text is written out and the file closed
      // before the child process starts.
      std::ofstream out(file);
      out << (c.storedLanguage ? "{\"KVNAppLanguage\": \"" + *c.storedLanguage + "\"}" : "{}");
    }
    auto environment = c.environment;
    // Added to a copy of the case's environment, because the path differs for each temporary
    // folder.
    environment["KVN_DEFAULTS_FILE"] = file.string();
    auto result = test::FreshProcess::run(c.child, environment);
    EXPECT_TRUE(result.passed) << c.child << "\n" << result.output;
  }
}

// The children of the test above; they do nothing in an ordinary run.
class FreshProcessLocalization : public ::testing::Test {
 protected:
  // A skip raised in SetUp keeps the test body from running, so an ordinary run neither checks the
  // language of its own process nor changes its standard defaults.
  void SetUp() override {
    if (!test::FreshProcess::isChild()) GTEST_SKIP() << "runs only in a fresh process";
  }
};

TEST_F(FreshProcessLocalization, EnglishWhenChosen) {
  EXPECT_EQ(KVNLocalization::activeLanguage(), KVNAppLanguage::en);
  EXPECT_EQ(KVNLocalization::activeLocaleIdentifier(), "en");
  EXPECT_EQ(KVNLocalization::text("タブレット"), "Tablet");
  EXPECT_EQ(KVNLocalization::itemCount(1), "1 item");
  // Numbers are shown without digit grouping, so 1000 does not become "1,000".
  EXPECT_EQ(KVNLocalization::itemCount(1000), "1000 items");
  EXPECT_EQ(KVNLocalization::text("分"), "minute");
  EXPECT_EQ(KVNLocalization::text("%@フィールドの値 %lld が範囲外です", {"hour", 24}),
            "The hour field value 24 is out of range");
  // A key the English catalogue lacks is shown in Japanese, still with its arguments filled in.
  EXPECT_EQ(KVNLocalization::text("英語にないキー %lld", {7}), "英語にないキー 7");

  // A change of the preference during the run waits for the next start.
  UserDefaults::standard().setString("KVNAppLanguage", "ja");
  EXPECT_EQ(KVNLocalization::activeLanguage(), KVNAppLanguage::en);
  EXPECT_EQ(KVNLocalization::text("タブレット"), "Tablet");
}

// The parent also sets LANGUAGE=en_GB for this child, so passing shows that the stored choice wins
// over the environment.
TEST_F(FreshProcessLocalization, JapaneseWhenChosen) {
  EXPECT_EQ(KVNLocalization::activeLanguage(), KVNAppLanguage::ja);
  EXPECT_EQ(KVNLocalization::activeLocaleIdentifier(), "ja");
  EXPECT_EQ(KVNLocalization::text("タブレット"), "タブレット");
  EXPECT_EQ(KVNLocalization::itemCount(0), "0 件");
  EXPECT_EQ(KVNLocalization::text("%@フィールドの値 %lld が範囲外です", {"時", 24}),
            "時フィールドの値 24 が範囲外です");
}

// The active language stays system while the locale is resolved from LANGUAGE=fr:en_GB: fr is
// passed over and en_GB becomes "en-GB", whose texts come from the English catalogue.
TEST_F(FreshProcessLocalization, SystemFollowsTheUsersLanguageList) {
  EXPECT_EQ(KVNLocalization::activeLanguage(), KVNAppLanguage::system);
  EXPECT_EQ(KVNLocalization::activeLocaleIdentifier(), "en-GB");
  EXPECT_EQ(KVNLocalization::itemCount(2), "2 items");
}

}  // namespace
}  // namespace kvn
