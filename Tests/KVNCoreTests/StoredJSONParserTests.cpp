#include "KVNCore/Records/StoredJSONParser.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <typeinfo>
#include <variant>
#include <vector>

namespace kvn {
namespace {

std::span<const std::uint8_t> bytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Equal values of equal JSON types all the way down: nlohmann's own == takes 1 (unsigned),
// 1 (signed) and 1.0 as equal, but the record decoders tell them apart.
bool identical(const JSON& first, const JSON& second) {
  if (first.type() != second.type()) return false;
  switch (first.type()) {
    case JSON::value_t::object: {
      if (first.size() != second.size()) return false;
      auto other = second.begin();
      for (auto member = first.begin(); member != first.end(); ++member, ++other) {
        if (member.key() != other.key() || !identical(*member, *other)) return false;
      }
      return true;
    }
    case JSON::value_t::array:
      if (first.size() != second.size()) return false;
      for (std::size_t index = 0; index < first.size(); ++index) {
        if (!identical(first[index], second[index])) return false;
      }
      return true;
    case JSON::value_t::number_float:
      // Bit for bit, so that -0.0 and 0.0 differ.
      return std::bit_cast<std::uint64_t>(first.get<double>()) ==
             std::bit_cast<std::uint64_t>(second.get<double>());
    default:
      return first == second;
  }
}

// A parse result: the value, or the exception's type and text.
using Outcome = std::variant<JSON, std::string>;

template <typename Parse>
Outcome outcomeOf(Parse parse) {
  try {
    return parse();
  } catch (const JSON::exception& error) {
    return std::string(typeid(error).name()) + ": " + error.what();
  }
}

Outcome nlohmannOutcome(const std::string& text) {
  return outcomeOf([&] { return JSON::parse(text.begin(), text.end()); });
}

bool sameOutcome(const Outcome& first, const Outcome& second) {
  if (first.index() != second.index()) return false;
  if (first.index() == 1) return std::get<1>(first) == std::get<1>(second);
  return identical(std::get<0>(first), std::get<0>(second));
}

// Checks the promise of the parser on one text: parse() gives exactly nlohmann's value or
// exception, and the fast reader, when it reads the text at all, gives nlohmann's value.
// Returns whether the fast reader read it.
bool checkAgainstNlohmann(const std::string& text, const std::string& name) {
  const Outcome expected = nlohmannOutcome(text);
  const Outcome actual = outcomeOf([&] { return StoredJSONParser::parse(bytesOf(text)); });
  EXPECT_TRUE(sameOutcome(actual, expected)) << name;
  const std::optional<JSON> fast = StoredJSONParser::parseStrictForm(bytesOf(text));
  if (fast) {
    EXPECT_EQ(expected.index(), 0u) << name << ": read text that nlohmann refuses";
    if (expected.index() == 0) {
      EXPECT_TRUE(identical(*fast, std::get<0>(expected)))
          << name << ": " << fast->dump() << " instead of " << std::get<0>(expected).dump();
    }
  }
  return fast.has_value();
}

std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(StoredJSONParser, MatchesNlohmannAndReadsStrictTextItself) {
  struct Case {
    const char* name;
    std::string text;
    // The fast reader reads it itself, rather than leaving it to nlohmann.
    bool readFast;
  };
  const Case cases[] = {
      // Read by the fast reader.
      {"empty object in whitespace", " \t\r\n{}\n", true},
      {"numbers typed as nlohmann types them",
       "[0, 7, -7, -0, -0.0, 0.5, 1.0, 1e3, 1E-3, -2.5e+2, 18446744073709551615, "
       "-9223372036854775808, 4.9e-324, 1.7976931348623157e308]",
       true},
      {"literals and empty string", "[true, false, null, \"\"]", true},
      {"escapes", R"(["\"\\\/\b\f\n\r\t", "\u00e9\u00E9", "\u0000", "\ud83d\ude00"])", true},
      {"raw UTF-8 and DEL", "\"日本語 é 😀 \x7f\"", true},
      {"repeated key takes the later value", R"({"a": 1, "b": 2, "a": [3]})", true},
      {"keys out of order", R"({"b": {"y": 1, "x": 2}, "a": null})", true},
      {"scalar document", "42", true},
      {"64 levels", nested(64), true},
      // Left to nlohmann, which reads them.
      {"byte order mark", "\xEF\xBB\xBF{}", false},
      {"NUL after the value", std::string("{}\0junk", 7), false},
      {"unsigned beyond 64 bits", "18446744073709551616", false},
      {"signed beyond 64 bits", "-9223372036854775809", false},
      {"65 levels", nested(65), false},
      {"very long number", "1." + std::string(100, '5'), false},
      // Refused by both.
      {"empty text", "", false},
      {"whitespace only", "  \n", false},
      {"trailing comma in object", R"({"a": 1,})", false},
      {"trailing comma in array", "[1,]", false},
      {"missing colon", R"({"a" 1})", false},
      {"key that is not a string", "{1: 2}", false},
      {"two documents", "[] []", false},
      {"leading zero", "01", false},
      {"bare fraction point", "1.", false},
      {"fraction without integer", ".5", false},
      {"plus sign", "+1", false},
      {"lone minus", "-", false},
      {"exponent without digits", "1e+", false},
      {"number out of range", "1e400", false},
      {"cut-off literal", "tru", false},
      {"literal with a tail", "nullx", false},
      {"unterminated string", "\"abc", false},
      {"raw control character", "\"a\x01z\"", false},
      {"raw line feed", "\"a\nz\"", false},
      {"unknown escape", R"("\x41")", false},
      {"short unicode escape", R"("\u12")", false},
      {"lone high surrogate", R"("\ud800")", false},
      {"high surrogate before a non-surrogate", R"("\ud800\u0041")", false},
      {"lone low surrogate", R"("\udc00")", false},
      {"overlong UTF-8", "\"\xC0\x80\"", false},
      {"UTF-8 surrogate", "\"\xED\xA0\x80\"", false},
      {"UTF-8 beyond U+10FFFF", "\"\xF4\x90\x80\x80\"", false},
      {"stray continuation byte", "\"\x80\"", false},
      {"cut-off UTF-8 sequence", "\"\xE3\x81\"", false},
      {"single quotes", "'a'", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(checkAgainstNlohmann(c.text, c.name), c.readFast) << c.name;
  }
}

// The record text as the store writes it: keys sorted, two-space indentation, Japanese text
// and escaped line breaks.
std::string storedRecordText() {
  JSON record = {
      {"schemaVersion", 1},
      {"id", "example.com-a1b2c3d4"},
      {"url", "https://example.com/記事?q=1&x=\"y\""},
      {"title", "札幌の天気予報 | Example"},
      {"captures",
       {{{"path", "capture-pc@2.png"}, {"scale", 1.5}, {"width", 1280}, {"videos", JSON::array()}},
        {{"path", nullptr}, {"changedRatio", 0.125}, {"locked", false}}}},
      {"content", {{"bodyText", "一行目\n二行目\t\"引用\" \\ 終わり\x01"}}},
      {"capture", {{"capturedAt", "2026-01-01T00:00:00Z"}, {"truncated", true}}},
      {"offset", -3},
  };
  return record.dump(2);
}

TEST(StoredJSONParser, ReadsStoredRecordsItself) {
  EXPECT_TRUE(checkAgainstNlohmann(storedRecordText(), "stored record"));
}

// Damaged copies of a stored record: whatever the damage, the parser agrees with nlohmann.
TEST(StoredJSONParser, AgreesWithNlohmannOnDamagedRecords) {
  const std::string original = storedRecordText();
  // Bytes that start or end tokens, escapes and UTF-8 sequences, or are never allowed raw.
  const std::string damage("\"\\{}[],:0-.eEu+ \x00\x1f\x7f\x80\xbf\xc2\xe3\xed\xf0\xf4\xff", 28);
  std::mt19937 random(2026);
  // Enough damaged copies to meet every kind of damage byte at many places of the record.
  constexpr int kDamagedCopies = 3'000;
  int readFast = 0;
  int refused = 0;
  for (int copy = 0; copy < kDamagedCopies; ++copy) {
    std::string text = original;
    const int changes = 1 + static_cast<int>(random() % 3);
    for (int change = 0; change < changes && !text.empty(); ++change) {
      const std::size_t at = random() % text.size();
      const char byte = damage[random() % damage.size()];
      switch (random() % 3) {
        case 0:
          text[at] = byte;
          break;
        case 1:
          text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), byte);
          break;
        default:
          text.erase(at, 1);
          break;
      }
    }
    if (checkAgainstNlohmann(text, "damaged copy " + std::to_string(copy))) ++readFast;
    if (nlohmannOutcome(text).index() == 1) ++refused;
    if (::testing::Test::HasFailure()) break;
  }
  // The damage leaves both readable and refused text, so both sides of the fast reader ran.
  EXPECT_GT(readFast, kDamagedCopies / 20);
  EXPECT_GT(refused, kDamagedCopies / 2);
}

}  // namespace
}  // namespace kvn
