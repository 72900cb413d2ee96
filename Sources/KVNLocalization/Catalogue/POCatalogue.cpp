/*
 * Reads .po text into a map of translations and answers lookups from it. A reader splits the text
 * into trimmed lines and gathers one pending entry; a blank line, a comment or a new msgctxt or
 * msgid after a translation, or the end of the text closes it. Closing decides the entry's fate:
 * stored, taken as the header, counted as fuzzy, skipped as untranslated, or reported with its
 * line. Storing and looking up build the key with the same function, and the plural formula picks
 * among the forms of a plural entry.
 */
#include "KVNLocalization/Catalogue/POCatalogue.hpp"

#include <charconv>

#include <fmt/format.h>
#include <glib.h>

namespace kvn {

namespace {

// The newline is missing because read() has already split on it; '\r' is here so that lines ending
// in CR LF lose the CR when trimmed.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool isOctal(char c) { return c >= '0' && c <= '7'; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads one C string literal that makes up the whole of `text` (blanks around it allowed) and
// returns its value, or an error message.
struct QuotedString {
  std::string value;
  // Empty means success. Callers test this and not `value`, because "" is a valid literal with an
  // empty value.
  std::string error;
};

QuotedString readQuoted(std::string_view text) {
  text = trimmed(text);
  if (text.empty() || text.front() != '"') return {{}, "a quoted string was expected"};
  std::string value;
  size_t i = 1;
  for (;;) {
    if (i >= text.size()) return {{}, "the string has no closing quote"};
    char c = text[i];
    if (c == '"') break;
    if (c != '\\') {
      value += c;
      ++i;
      continue;
    }
    if (i + 1 >= text.size()) return {{}, "the string has no closing quote"};
    char e = text[i + 1];
    i += 2;
    switch (e) {
      case 'n': value += '\n'; break;
      case 't': value += '\t'; break;
      case 'r': value += '\r'; break;
      case 'a': value += '\a'; break;
      case 'b': value += '\b'; break;
      case 'f': value += '\f'; break;
      case 'v': value += '\v'; break;
      case '\\': case '"': case '\'': case '?': value += e; break;
      case 'x': {
        int byte = 0, digits = 0;
        // Two hexadecimal digits make one byte; longer runs would not fit into one.
        while (digits < 2 && i < text.size() && hexValue(text[i]) >= 0) {
          byte = byte * 16 + hexValue(text[i]);
          ++digits;
          ++i;
        }
        if (digits == 0) return {{}, "\\x is not followed by a hexadecimal digit"};
        // The byte is added as it is, so "\xC3\xA9" builds one two-byte character; finishEntry()
        // checks the joined text for UTF-8.
        value += static_cast<char>(byte);
        break;
      }
      default:
        if (isOctal(e)) {
          // For \101 the value goes 1, 8, 65, the letter A. Three digits can reach 511, hence the
          // range test after the loop: \400 is 256 and is refused.
          int byte = e - '0', digits = 1;
          while (digits < 3 && i < text.size() && isOctal(text[i])) {
            byte = byte * 8 + (text[i] - '0');
            ++digits;
            ++i;
          }
          if (byte > 0xFF) return {{}, "an octal escape is larger than one byte"};
          value += static_cast<char>(byte);
          break;
        }
        return {{}, fmt::format("unknown escape \\{}", e)};
    }
  }
  if (!trimmed(text.substr(i + 1)).empty()) return {{}, "text follows the closing quote"};
  return {std::move(value), {}};
}

}  // namespace

// Table "menu" and msgid "Open" give "menu", the byte 4, "Open". The separator keeps "ab" + "c"
// apart from "a" + "bc"; an empty table still puts the separator first.
std::string POCatalogue::entryKey(std::string_view context, std::string_view original) {
  std::string key;
  key.reserve(context.size() + 1 + original.size());
  key.append(context);
  key += '\x04';
  key.append(original);
  return key;
}

// Walks the lines of a catalogue, collecting one entry at a time.
class POCatalogue::Reader {
 public:
  explicit Reader(POCatalogue& catalogue) : catalogue_(catalogue) {}

  void read(std::string_view text) {
    size_t start = 0;
    // `<=` also passes on the empty piece after a final newline; `end` is then the text's size, so
    // the next start lies beyond it and the loop ends.
    while (start <= text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string_view::npos) end = text.size();
      ++lineNumber_;
      readLine(trimmed(text.substr(start, end - start)));
      start = end + 1;
    }
    finishEntry();
  }

 private:
  struct Pending {
    std::optional<std::string> context;
    // Optional, because a missing msgid and an empty one differ: the empty one marks the header.
    std::optional<std::string> original;
    std::optional<std::string> originalPlural;
    std::vector<std::string> translations;
    bool pluralForms = false;  // the translations came as msgstr[N]
    bool fuzzy = false;
    // Set once a fault is reported; the entry's remaining lines are then skipped, so one fault
    // gives one message.
    bool broken = false;
    std::size_t line = 0;
  };

  void readLine(std::string_view line) {
    if (line.empty()) {
      finishEntry();
      return;
    }
    if (line.front() == '#') {
      // A comment after a translation begins the next entry.
      if (!entry_.translations.empty()) finishEntry();
      // The flags belong to the entry that follows, so the entry before must already be closed or
      // it would be taken as fuzzy.
      if (line.starts_with("#,")) readFlags(line.substr(2));
      return;
    }
    if (line.front() == '"') {
      if (entry_.broken) return;
      if (!field_) return fail("a string continues no msgid, msgstr or msgctxt");
      auto quoted = readQuoted(line);
      if (!quoted.error.empty()) return fail(quoted.error);
      field_->append(quoted.value);
      return;
    }
    size_t keywordEnd = 0;
    while (keywordEnd < line.size() && !isBlank(line[keywordEnd]) && line[keywordEnd] != '"') {
      ++keywordEnd;
    }
    readKeyword(line.substr(0, keywordEnd), line.substr(keywordEnd));
  }

  void readFlags(std::string_view flags) {
    size_t start = 0;
    while (start <= flags.size()) {
      size_t end = flags.find(',', start);
      if (end == std::string_view::npos) end = flags.size();
      if (trimmed(flags.substr(start, end - start)) == "fuzzy") entry_.fuzzy = true;
      start = end + 1;
    }
  }

  void readKeyword(std::string_view keyword, std::string_view rest) {
    const bool startsEntry = keyword == "msgctxt" || keyword == "msgid";
    // An entry with a translation is complete, so a new one may follow without a blank line; a
    // broken one is given up here and reading starts afresh. A msgid right after msgctxt meets
    // neither condition and stays in the same entry.
    if (startsEntry && (!entry_.translations.empty() || entry_.broken)) finishEntry();
    if (entry_.broken) return;

    auto quoted = readQuoted(rest);
    if (!quoted.error.empty()) return fail(quoted.error);

    if (keyword == "msgctxt") {
      if (entry_.context || entry_.original) return fail("msgctxt must come before msgid");
      entry_.context = std::move(quoted.value);
      field_ = &*entry_.context;
    } else if (keyword == "msgid") {
      if (entry_.original) return fail("a second msgid in one entry");
      entry_.original = std::move(quoted.value);
      entry_.line = lineNumber_;
      field_ = &*entry_.original;
    } else if (keyword == "msgid_plural") {
      if (!entry_.original || entry_.originalPlural || !entry_.translations.empty()) {
        return fail("msgid_plural must follow msgid");
      }
      entry_.originalPlural = std::move(quoted.value);
      field_ = &*entry_.originalPlural;
    } else if (keyword == "msgstr") {
      if (!entry_.original) return fail("msgstr without msgid");
      if (entry_.originalPlural) return fail("an entry with msgid_plural needs msgstr[0], msgstr[1], ...");
      if (!entry_.translations.empty()) return fail("a second msgstr in one entry");
      addTranslation(std::move(quoted.value));
    } else if (keyword.starts_with("msgstr[") && keyword.ends_with("]")) {
      if (!entry_.original) return fail("msgstr without msgid");
      if (!entry_.originalPlural) return fail("msgstr[N] needs msgid_plural");
      // 7 is the length of "msgstr[" and 8 adds the "]": "msgstr[12]" has 10 characters, which
      // leaves 2, "12".
      std::string_view digits = keyword.substr(7, keyword.size() - 8);
      size_t index = 0;
      auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
      // The number must equal the count of forms read so far, so that a form's place in the vector
      // is its number: after msgstr[0] only msgstr[1] is accepted.
      if (error != std::errc() || end != digits.data() + digits.size() ||
          index != entry_.translations.size()) {
        return fail(fmt::format("{} is out of order", keyword));
      }
      entry_.pluralForms = true;
      addTranslation(std::move(quoted.value));
    } else {
      fail(fmt::format("unknown keyword \"{}\"", keyword));
    }
  }

  void addTranslation(std::string value) {
    entry_.translations.push_back(std::move(value));
    // Set anew after each push_back, because a growing vector may move its strings and leave the
    // old pointer dangling.
    field_ = &entry_.translations.back();
  }

  void fail(std::string message) {
    catalogue_.errors_.push_back({lineNumber_, std::move(message)});
    entry_.broken = true;
    field_ = nullptr;
  }

  void finishEntry() {
    // Taking the entry out and resetting first means that, whichever return follows, the next
    // entry starts empty and field_ does not point into the old one.
    Pending entry = std::move(entry_);
    entry_ = Pending();
    field_ = nullptr;
    if (entry.broken) return;
    if (!entry.original) {
      if (entry.context) report(lineNumber_, "msgctxt without msgid");
      return;
    }
    if (entry.translations.empty()) return report(entry.line, "msgid without msgstr");
    const std::string& original = *entry.original;
    // Given a length, GLib also refuses a NUL byte inside the text, so an escape such as \0 does
    // not get through in a msgid.
    if (!g_utf8_validate(original.data(), static_cast<gssize>(original.size()), nullptr)) {
      return report(entry.line, "the msgid is not valid UTF-8");
    }
    for (const auto& text : entry.translations) {
      if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
        return report(entry.line, "the translation is not valid UTF-8");
      }
    }
    // Tested before the fuzzy flag, so a header flagged fuzzy still supplies the plural rule.
    if (!entry.context && entry.original->empty()) return readHeader(entry);
    if (entry.fuzzy) {
      ++catalogue_.fuzzyCount_;
      return;
    }
    for (const auto& text : entry.translations) {
      if (text.empty()) return;  // Not translated yet.
    }
    std::string context = entry.context.value_or(std::string());
    std::string key = entryKey(context, *entry.original);
    if (catalogue_.entries_.contains(key)) {
      return report(entry.line, "a second entry for the same msgid and msgctxt");
    }
    catalogue_.entries_.emplace(
        std::move(key), Entry{std::move(context), std::move(*entry.original), entry.pluralForms,
                              std::move(entry.translations), entry.line});
  }

  void readHeader(Pending& entry) {
    catalogue_.header_ = entry.translations.front();
    std::string_view header = catalogue_.header_;
    constexpr std::string_view kField = "Plural-Forms:";
    size_t start = 0;
    while (start < header.size()) {
      size_t end = header.find('\n', start);
      if (end == std::string_view::npos) end = header.size();
      std::string_view line = trimmed(header.substr(start, end - start));
      if (line.starts_with(kField)) {
        // If the rule cannot be read, the formula in place stays, which is the germanic default
        // unless an earlier line set one.
        if (auto formula = PluralFormula::parse(line.substr(kField.size()))) {
          catalogue_.pluralFormula_ = std::move(*formula);
        } else {
          report(entry.line, "the header's Plural-Forms cannot be read");
        }
      }
      start = end + 1;
    }
  }

  void report(std::size_t line, std::string message) {
    catalogue_.errors_.push_back({line, std::move(message)});
  }

  POCatalogue& catalogue_;
  Pending entry_;
  std::string* field_ = nullptr;  // the string that a continuation line extends
  std::size_t lineNumber_ = 0;
};

POCatalogue POCatalogue::parse(std::string_view text) {
  POCatalogue catalogue;
  // A byte-order mark some editors write is not part of the first line.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  Reader(catalogue).read(text);
  return catalogue;
}

// The returned view points into the stored entry, so it must not outlive the catalogue.
std::optional<std::string_view> POCatalogue::translation(std::string_view context,
                                                         std::string_view original,
                                                         std::optional<std::uint64_t> count) const {
  auto it = entries_.find(entryKey(context, original));
  if (it == entries_.end()) return std::nullopt;
  const Entry& entry = it->second;
  size_t form = 0;
  if (entry.plural && count) form = static_cast<size_t>(pluralFormula_.formIndex(*count));
  // The rule may name more forms than this entry has: form 2 of an entry with two translations
  // becomes form 0. Form 0 exists, because finishEntry() stores no entry without a translation.
  if (form >= entry.translations.size()) form = 0;
  return std::string_view(entry.translations[form]);
}

}  // namespace kvn
