#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <glib.h>

#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "Support/SourcePaths.hpp"

namespace kvn {
namespace {

namespace fs = std::filesystem;

// A string literal of a source file as the compiler sees it: escapes decoded, and literals that
// follow each other with only space or comments between them joined into one.
struct SourceLiteral {
  std::string text;
  std::size_t line = 0;
  // The code just before the literal, without spaces or comments (up to 40 characters): it ends
  // in "set_text(" when the literal is given straight to a label.
  std::string codeBefore;
};

bool isIdentifierCharacter(char c) {
  return g_ascii_isalnum(c) || c == '_';
}

void appendCodePoint(std::string& out, gunichar c) {
  char bytes[6];
  out.append(bytes, static_cast<std::size_t>(g_unichar_to_utf8(c, bytes)));
}

// Reads one escape after the backslash at `at` and returns the position after it.
std::size_t decodeEscape(std::string_view code, std::size_t at, std::string& out) {
  const char c = at + 1 < code.size() ? code[at + 1] : '\\';
  std::size_t next = at + 2;
  const auto digits = [&](int base, std::size_t most) {
    unsigned long value = 0;
    std::size_t count = 0;
    while (next < code.size() && count < most && g_ascii_isxdigit(code[next]) &&
           g_ascii_xdigit_value(code[next]) < base) {
      value = value * static_cast<unsigned long>(base) +
              static_cast<unsigned long>(g_ascii_xdigit_value(code[next]));
      ++next;
      ++count;
    }
    return value;
  };
  switch (c) {
    case 'n': out += '\n'; break;
    case 't': out += '\t'; break;
    case 'r': out += '\r'; break;
    case 'a': out += '\a'; break;
    case 'b': out += '\b'; break;
    case 'f': out += '\f'; break;
    case 'v': out += '\v'; break;
    case 'x': out += static_cast<char>(digits(16, 2)); break;
    case 'u': appendCodePoint(out, static_cast<gunichar>(digits(16, 4))); break;
    case 'U': appendCodePoint(out, static_cast<gunichar>(digits(16, 8))); break;
    default:
      if (c >= '0' && c <= '7') {
        next = at + 1;
        out += static_cast<char>(digits(8, 3));
      } else {
        out += c;  // \" \' \\ \?
      }
  }
  return next;
}

// The string literals of C++ code. Comments and character literals are passed over, a quote
// after a digit is a digit separator (4'000), and raw strings are taken as written.
std::vector<SourceLiteral> stringLiterals(std::string_view code) {
  std::vector<SourceLiteral> literals;
  std::string codeBefore;
  bool joinNext = false;  // only space or comments since the last literal ended
  std::size_t line = 1;
  std::size_t at = 0;
  const auto skipTo = [&](std::size_t end) {
    line += static_cast<std::size_t>(std::count(code.begin() + static_cast<std::ptrdiff_t>(at),
                                                code.begin() + static_cast<std::ptrdiff_t>(end), '\n'));
    at = end;
  };
  const auto startLiteral = [&]() -> std::string& {
    if (!joinNext) literals.push_back({.line = line, .codeBefore = codeBefore});
    joinNext = true;
    return literals.back().text;
  };
  while (at < code.size()) {
    const char c = code[at];
    const std::string_view rest = code.substr(at);
    if (rest.starts_with("//")) {
      skipTo(std::min(code.size(), code.find('\n', at)));
    } else if (rest.starts_with("/*")) {
      const std::size_t end = code.find("*/", at + 2);
      skipTo(end == std::string_view::npos ? code.size() : end + 2);
    } else if (c == 'R' && rest.starts_with("R\"") &&
               (at == 0 || !isIdentifierCharacter(code[at - 1]))) {
      const std::size_t open = code.find('(', at + 2);
      if (open == std::string_view::npos) break;
      const std::string close =
          ")" + std::string(code.substr(at + 2, open - at - 2)) + "\"";
      const std::size_t end = code.find(close, open + 1);
      if (end == std::string_view::npos) break;
      startLiteral() += code.substr(open + 1, end - open - 1);
      skipTo(end + close.size());
    } else if (c == '"') {
      std::string& text = startLiteral();
      std::size_t next = at + 1;
      while (next < code.size() && code[next] != '"' && code[next] != '\n') {
        if (code[next] == '\\') {
          next = decodeEscape(code, next, text);
        } else {
          text += code[next++];
        }
      }
      skipTo(std::min(code.size(), next + 1));
    } else if (c == '\'' && !(at > 0 && isIdentifierCharacter(code[at - 1]))) {
      std::size_t next = at + 1;
      while (next < code.size() && code[next] != '\'' && code[next] != '\n') {
        next += code[next] == '\\' ? 2 : 1;
      }
      joinNext = false;
      codeBefore += "'c'";
      skipTo(std::min(code.size(), next + 1));
    } else {
      if (c == '\n') ++line;
      if (!g_ascii_isspace(c)) {
        joinNext = false;
        codeBefore += c;
        if (codeBefore.size() > 80) codeBefore.erase(0, codeBefore.size() - 40);
      }
      ++at;
    }
  }
  for (SourceLiteral& literal : literals) {
    if (literal.codeBefore.size() > 40) {
      literal.codeBefore.erase(0, literal.codeBefore.size() - 40);
    }
  }
  return literals;
}

// Whether a text is written in Japanese: kana, kanji, or Japanese and full-width punctuation.
// Every text the application shows is written in the code in Japanese, as the key of its entry
// in the English catalogue.
bool isJapaneseText(std::string_view text) {
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return false;
  for (const char* p = text.data(); p < text.data() + text.size(); p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    if ((c >= 0x3000 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) ||
        (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xFF00 && c <= 0xFFEF)) {
      return true;
    }
  }
  return false;
}

// The calls that put a text on screen as given, with no lookup of their own.
constexpr std::array<std::string_view, 10> showingCalls = {
    "set_text(",         "set_label(",          "set_tooltip_text(",
    "set_title(",        "set_placeholder_text(", "set_secondary_text(",
    "set_markup(",       "add_button(",         "make_managed<Gtk::Label>(",
    "make_managed<Gtk::Button>(",
};

bool isShownAsGiven(const SourceLiteral& literal) {
  return std::any_of(showingCalls.begin(), showingCalls.end(), [&](std::string_view call) {
    return literal.codeBefore.ends_with(call);
  });
}

// Words given straight to a widget: a letter of any script. Digits, symbols and empty texts
// are the same in both languages.
bool hasWords(std::string_view text) {
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return false;
  for (const char* p = text.data(); p < text.data() + text.size(); p = g_utf8_next_char(p)) {
    if (g_unichar_isalpha(g_utf8_get_char(p))) return true;
  }
  return false;
}

// What the two rules below let through, each for its reason.
struct Allowed {
  std::string_view file;  // the path below Sources
  std::string_view text;
};
constexpr Allowed allowedJapanese[] = {
    // Measures how tall a line of Japanese and Latin letters stands; never shown.
    {"KavennaApp/MainWindow/ItemCardView.cpp", "Ag漢字"},
    // The Japanese text of the error for logs (what()); the shown text is its catalogue entry.
    {"KVNCore/Sites/SiteStoreError.cpp", "site.json をオブジェクトとして解釈できません（domain: "},
    {"KVNCore/Sites/SiteStoreError.cpp", "）"},
    // A pattern that finds dates written in Japanese in a page's text; never shown.
    {"KVNCore/Text/ContentHasher.cpp", R"(\d{4}\s*年\s*\d{1,2}\s*月\s*\d{1,2}\s*日)"},
    // A service's own name, shown as written in every language, full-width brackets and all.
    {"KVNCore/SocialCards/SNSPresenter.cpp", "X（Twitter）"},
};
constexpr Allowed allowedShownAsGiven[] = {
    // The product's name, and an example address, are the same in every language.
    {"KavennaApp/Shell/MainWindow.cpp", "Kavenna"},
    {"KavennaApp/Shell/KavennaApp.cpp", "Kavenna"},
    {"KavennaApp/Shell/StartupAlertPresenter.cpp", "Kavenna"},
    {"KavennaApp/BrowseWindow/BrowseNavigationRow.cpp", "https://www.example.com/"},
    {"KavennaApp/Recording/RecordVideoView.cpp", "https://www.example.com/"},
    // The name of the rule syntax before the rule itself.
    {"KavennaApp/Schedules/ScheduleSheet.cpp", "cron: "},
};

template <std::size_t N>
bool isAllowed(const Allowed (&allowed)[N], const std::string& file, std::string_view text) {
  return std::any_of(std::begin(allowed), std::end(allowed), [&](const Allowed& entry) {
    return entry.file == file && entry.text == text;
  });
}

struct Finding {
  std::string file;
  std::size_t line;
  std::string text;
};

// The texts that would show untranslated or bypass the catalogue, in code given as files.
struct Findings {
  std::vector<Finding> withoutEnglish;  // Japanese texts that are no catalogue key
  std::vector<Finding> shownAsGiven;    // texts given straight to a widget
};

std::set<std::string, std::less<>> catalogueKeys() {
  std::set<std::string, std::less<>> keys;
  for (const auto& [key, entry] : KVNLocalization::resourceBundle().entries()) {
    keys.insert(entry.original);
  }
  return keys;
}

void check(const std::string& file, std::string_view code,
           const std::set<std::string, std::less<>>& keys, Findings& findings) {
  for (const SourceLiteral& literal : stringLiterals(code)) {
    const Finding finding{.file = file, .line = literal.line, .text = literal.text};
    if (isJapaneseText(literal.text) && !keys.contains(literal.text) &&
        !isAllowed(allowedJapanese, file, literal.text)) {
      findings.withoutEnglish.push_back(finding);
    }
    if (isShownAsGiven(literal) && hasWords(literal.text) &&
        !isAllowed(allowedShownAsGiven, file, literal.text)) {
      findings.shownAsGiven.push_back(finding);
    }
  }
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(SourceTexts, LiteralsAreReadAsTheCompilerJoinsThem) {
  constexpr std::string_view code = R"code(
    // A comment "コメント" is no literal.
    /* Nor "これ"
       over lines. */
    constexpr int many = 4'000'000;
    const char quote = '"';
    name.set_text(std::string("X（Twitter）"));
    label.set_label("前半"  // joined across a comment
                    "後半\n\x41\101");
    auto script = R"js(say("こんにちは"))js";
    title_.set_text(text("閉じる"));
    dialog.set_title("Kavenna");
  )code";
  const std::vector<SourceLiteral> literals = stringLiterals(code);
  struct Case {
    std::string text;
    std::size_t line;
    std::string_view codeBefore;
  };
  const Case cases[] = {
      {"X（Twitter）", 7, "name.set_text(std::string("},
      {"前半後半\nAA", 8, "label.set_label("},
      {R"(say("こんにちは"))", 10, "autoscript="},
      {"閉じる", 11, "title_.set_text(text("},
      {"Kavenna", 12, "dialog.set_title("},
  };
  ASSERT_EQ(literals.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(literals[i].text, cases[i].text) << i;
    EXPECT_EQ(literals[i].line, cases[i].line) << i;
    EXPECT_TRUE(literals[i].codeBefore.ends_with(cases[i].codeBefore))
        << i << ": " << literals[i].codeBefore;
  }
}

// The rules on a small file: a catalogue text given straight to a label without its lookup, a
// text in English given straight to a widget, and a Japanese text missing from the
// catalogue are found; looked-up texts, catalogue keys in a table, a symbol and a digit never.
TEST(SourceTexts, RulesFindTextsThatBypassTheCatalogue) {
  constexpr std::string_view code = R"code(
    name.set_text("閉じる");
    hint.set_tooltip_text("Opens the page");
    title.set_text(text("閉じる"));
    const char* keys[] = {"PC のみ", "カタログにない文"};
    handle = Gtk::make_managed<Gtk::Label>("⇔");
    count.set_text("0");
  )code";
  Findings findings;
  check("KavennaApp/Fixture.cpp", code, catalogueKeys(), findings);
  const auto texts = [](const std::vector<Finding>& found) {
    std::vector<std::string> out;
    for (const Finding& finding : found) out.push_back(finding.text);
    return out;
  };
  EXPECT_EQ(texts(findings.withoutEnglish),
            (std::vector<std::string>{"カタログにない文"}));
  EXPECT_EQ(texts(findings.shownAsGiven),
            (std::vector<std::string>{"閉じる", "Opens the page"}));
}

// Every Japanese text in the sources is a key of the English catalogue, so English never shows
// a Japanese text, and no text reaches a widget without the catalogue's lookup.
TEST(SourceTexts, EveryTextOfTheSourcesGoesThroughTheCatalogue) {
  const fs::path root = test::sourcesDirectory();
  ASSERT_TRUE(fs::is_directory(root)) << root;
  const auto keys = catalogueKeys();
  Findings findings;
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string extension = entry.path().extension().string();
    if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".hpp")) continue;
    ++files;
    check(entry.path().lexically_relative(root).generic_string(), readFile(entry.path()), keys,
          findings);
  }
  EXPECT_GT(files, 100u);
  for (const Finding& finding : findings.withoutEnglish) {
    ADD_FAILURE() << "Sources/" << finding.file << ":" << finding.line
                  << ": a Japanese text without an entry in po/en.po: " << finding.text;
  }
  for (const Finding& finding : findings.shownAsGiven) {
    ADD_FAILURE() << "Sources/" << finding.file << ":" << finding.line
                  << ": a text shown without KVNLocalization::text: " << finding.text;
  }
}

}  // namespace
}  // namespace kvn
