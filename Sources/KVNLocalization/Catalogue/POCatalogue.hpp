#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KVNLocalization/Catalogue/PluralFormula.hpp"

namespace kvn {

// A gettext catalogue (.po text) read in-process: the translations of one language keyed by
// their original text (msgid) within a table (msgctxt; no msgctxt is the default table).
//
// Reading follows what msgfmt puts into a compiled catalogue:
// - strings may continue over several lines and carry C escapes (\n, \t, \", \\, octal, \x);
// - comments, previous-msgid lines ("#|") and obsolete entries ("#~") are ignored;
// - entries flagged "fuzzy" are unreviewed guesses and are left out, as are entries whose
//   translation (or any plural form of it) is empty;
// - the header (the entry with an empty msgid) is kept apart and gives the plural rule.
// A malformed entry is dropped and reported in errors() with its line; the rest still loads,
// so a slip in one entry never costs the other translations.
class POCatalogue {
 public:
  struct Error {
    std::size_t line = 0;  // 1-based line of the text where the fault was found
    std::string message;
  };

  struct Entry {
    std::string context;   // the table; empty for the default table
    std::string original;  // the msgid
    bool plural = false;   // true when the entry has msgid_plural and msgstr[N] forms
    std::vector<std::string> translations;  // msgstr, or msgstr[0], msgstr[1], ...
    std::size_t line = 0;  // line of the entry's msgid
  };

  // An empty catalogue: every lookup misses.
  POCatalogue() = default;

  static POCatalogue parse(std::string_view text);

  // The translation of `original` in table `context` (empty: the default table), or none when
  // the catalogue lacks a usable entry. For a plural entry the form is chosen by the catalogue's
  // plural rule for the count; without a count the first form is used.
  std::optional<std::string_view> translation(std::string_view context, std::string_view original,
                                              std::optional<std::uint64_t> count = {}) const;

  // Translated entries keyed by context and msgid (joined by U+0004, gettext's separator).
  const std::map<std::string, Entry, std::less<>>& entries() const { return entries_; }
  const std::vector<Error>& errors() const { return errors_; }
  // The header's text (the msgstr of the empty msgid); empty when there is none.
  const std::string& header() const { return header_; }
  const PluralFormula& pluralFormula() const { return pluralFormula_; }
  // How many fuzzy entries were left out.
  std::size_t fuzzyCount() const { return fuzzyCount_; }

  static std::string entryKey(std::string_view context, std::string_view original);

 private:
  class Reader;

  std::map<std::string, Entry, std::less<>> entries_;
  std::vector<Error> errors_;
  std::string header_;
  PluralFormula pluralFormula_ = PluralFormula::germanic();
  std::size_t fuzzyCount_ = 0;
};

}  // namespace kvn
