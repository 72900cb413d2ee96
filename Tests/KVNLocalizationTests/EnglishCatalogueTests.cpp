#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <glib.h>

#include "KVNLocalization/Catalogue/EnglishCatalogue.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KVNLocalization/Lookup/TextFormat.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace kvn {
namespace {

// The arguments a text shows and as what: sorted (argument, kind) pairs.
std::vector<std::pair<std::size_t, TextFormat::PlaceholderKind>> usedArguments(
    std::string_view text) {
  std::vector<std::pair<std::size_t, TextFormat::PlaceholderKind>> used;
  for (const auto& placeholder : TextFormat::placeholders(text)) {
    used.emplace_back(placeholder.argument, placeholder.kind);
  }
  std::sort(used.begin(), used.end());
  return used;
}

TEST(EnglishCatalogue, ShippedCatalogueReadsCleanly) {
  const auto& catalogue = KVNLocalization::resourceBundle();
  for (const auto& error : catalogue.errors()) {
    ADD_FAILURE() << "po/en.po:" << error.line << ": " << error.message;
  }
  EXPECT_EQ(catalogue.fuzzyCount(), 0u);
  EXPECT_NE(catalogue.header().find("Language: en\n"), std::string::npos);
  EXPECT_EQ(catalogue.pluralFormula().formCount(), 2);
  EXPECT_FALSE(catalogue.entries().empty());
}

// A translation that drops, adds or retypes a placeholder would show a wrong value or leave a
// raw "%@" on screen.
TEST(EnglishCatalogue, TranslationsUseTheKeysPlaceholders) {
  for (const auto& [key, entry] : KVNLocalization::resourceBundle().entries()) {
    const auto expected = usedArguments(entry.original);
    for (const auto& translation : entry.translations) {
      EXPECT_EQ(usedArguments(translation), expected)
          << "po/en.po:" << entry.line << " " << entry.original << " → " << translation;
    }
  }
}

// An English text wraps where its label's width ends; a line break of its own only ends a
// sentence, a line of a list ("First: %@") or a paragraph. A break in the middle of a sentence
// (one copied from where the Japanese text was broken for its layout) would cut the English line
// short on screen.
TEST(EnglishCatalogue, LineBreaksEndALineNeverSplitASentence) {
  for (const auto& [key, entry] : KVNLocalization::resourceBundle().entries()) {
    for (const std::string& translation : entry.translations) {
      const auto placeholders = TextFormat::placeholders(translation);
      for (std::size_t at = translation.find('\n'); at != std::string::npos;
           at = translation.find('\n', at + 1)) {
        const bool paragraph = (at > 0 && translation[at - 1] == '\n') ||
                               (at + 1 < translation.size() && translation[at + 1] == '\n');
        const bool afterSentence =
            at > 0 && std::string_view(".:!?)").find(translation[at - 1]) != std::string_view::npos;
        const bool afterPlaceholder =
            std::any_of(placeholders.begin(), placeholders.end(),
                        [at](const auto& p) { return p.offset + p.length == at; });
        EXPECT_TRUE(at > 0 && (paragraph || afterSentence || afterPlaceholder))
            << "po/en.po:" << entry.line << " breaks a sentence: " << translation;
      }
    }
  }
}

TEST(EnglishCatalogue, CoversTheTextsOfTheLookupCallers) {
  struct Case {
    const char* table;
    const char* key;
  };
  const Case cases[] = {
      {"", "%lld 件"},
      {"", "タブレット"},
      {"", "スマホ"},
      {"", "ISO 8601 日時として解釈できません: %@"},
      {"", "動画メタデータの数値またはファイル参照が安全上限外です"},
      {"", "分"},
      {"", "時"},
      {"", "日"},
      {"", "月"},
      {"", "曜日"},
      {"", "cron 式は 5 フィールド（分 時 日 月 曜日）で指定してください（%lld フィールドあります）"},
      {"", "%@フィールドの「%@」は対応していない構文です（数値・*・カンマ・範囲のみ対応）"},
      {"", "%@フィールドの「%@」を数値として解釈できません"},
      {"", "%@フィールドの値 %lld が範囲外です"},
      {"", "1 日に複数回実行される式は登録できません（分・時は単一の数値で指定してください。同一 URL は 1 日 1 回までです）"},
      {"", "日と曜日の同時指定には対応していません（どちらか一方は * にしてください）"},
      {"", "この式は今後実行される時刻がありません（該当する日付が存在しないため登録できません）"},
      {"", "リマインダーを登録できません: %@"},
      {"", "リマインダーを一括設定できません: %@"},
      {"", "サイトリマインダーを登録できません: %@"},
      {"", "%@（%lldpx）"},
  };
  const auto& catalogue = KVNLocalization::resourceBundle();
  for (const auto& c : cases) {
    EXPECT_TRUE(catalogue.translation(c.table, c.key).has_value()) << c.table << "|" << c.key;
  }
}

// English punctuates with ASCII: "PC (1280px)", "Error: …". A full-width bracket, colon, comma
// or quote copied from the Japanese key would stand out wide and spaced in an English line.
TEST(EnglishCatalogue, EnglishTextsUseNoFullWidthPunctuation) {
  const char* fullWidth[] = {"（", "）", "：", "、", "。", "「", "」", "『", "』", "［", "］",
                             "【", "】", "！", "？", "，", "．", "；", "　"};
  for (const auto& [key, entry] : KVNLocalization::resourceBundle().entries()) {
    for (const std::string& translation : entry.translations) {
      for (const char* mark : fullWidth) {
        EXPECT_EQ(translation.find(mark), std::string::npos)
            << "po/en.po:" << entry.line << " has " << mark << ": " << translation;
      }
    }
  }
}

// The application runs on Linux: no text names a product or service of another desktop
// platform, in Japanese or in English. Texts use the Linux counterpart instead (a file manager,
// HiDPI displays, Linux sync clients).
TEST(EnglishCatalogue, NoTextNamesAnotherPlatformsProductsOrServices) {
  const char* names[] = {"Retina",   "iCloud",      "Finder",       "macOS",     "Mac ",
                         "Dock",     "Quick Look",  "Spotlight",    "Keychain",  "キーチェーン",
                         "Safari",   "App Store",   "Time Machine", "FileVault", "Touch ID",
                         "AirDrop",  "Launchpad",   "Apple",        "システム環境設定"};
  for (const auto& [key, entry] : KVNLocalization::resourceBundle().entries()) {
    std::vector<std::string_view> texts = {entry.original};
    texts.insert(texts.end(), entry.translations.begin(), entry.translations.end());
    for (const std::string_view text : texts) {
      for (const char* name : names) {
        EXPECT_EQ(text.find(name), std::string_view::npos)
            << "po/en.po:" << entry.line << " names " << name << ": " << text;
      }
    }
  }
}

// Translators' tools must accept the file as well; msgfmt is the reference reader.
TEST(EnglishCatalogue, MsgfmtAcceptsTheCatalogue) {
  gchar* msgfmt = g_find_program_in_path("msgfmt");
  if (!msgfmt) GTEST_SKIP() << "msgfmt is not installed";
  test::TemporaryDirectory folder;
  const auto file = folder / "en.po";
  {
    std::ofstream out(file, std::ios::binary);
    const auto text = EnglishCatalogue::text();
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  const std::string output = (folder / "en.mo").string();
  const std::string input = file.string();
  std::vector<char*> argv = {msgfmt, const_cast<char*>("--check"),
                             const_cast<char*>("-o"), const_cast<char*>(output.c_str()),
                             const_cast<char*>(input.c_str()), nullptr};
  gchar* errors = nullptr;
  gint status = 0;
  ASSERT_TRUE(g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_STDOUT_TO_DEV_NULL, nullptr,
                           nullptr, nullptr, &errors, &status, nullptr));
  EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << errors;
  g_free(errors);
  g_free(msgfmt);
}

}  // namespace
}  // namespace kvn
