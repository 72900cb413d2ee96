#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/locid.h>

#include "KVNLocalization/Lookup/KVNAppLanguage.hpp"
#include "KVNLocalization/Catalogue/POCatalogue.hpp"
#include "KVNLocalization/Lookup/TextArgument.hpp"

namespace kvn {

// Display language and text lookup. Every text the application shows is written in the code as
// its Japanese literal, which is also the key of its English translation in po/en.po (compiled
// into the program). The language and locale are fixed for the whole run at their first use;
// a later change of the preference takes effect at the next start.
namespace KVNLocalization {

// The languages that have texts.
inline constexpr std::array<std::string_view, 2> supportedLanguageCodes = {"ja", "en"};

// The language read from the standard user defaults at the first call, fixed for the run.
KVNAppLanguage activeLanguage();

// The locale of activeLanguage(), computed at the first call, fixed for the run. Windows use it
// for their views and dates.
const icu::Locale& activeLocale();

// activeLocale() as a BCP 47 tag ("en-GB"), for toolkits that take a text.
std::string activeLocaleIdentifier();

// The English catalogue, parsed at the first lookup. An entry that does not parse is left out
// (the tests read the shipped catalogue for such faults), so its Japanese text shows.
const POCatalogue& resourceBundle();

// The locale of a language. For system: the first of `preferredLocalizations` whose language is
// Japanese or English, as the whole identifier says it ("en-GB" stays en-GB), else the
// system's current locale.
icu::Locale locale(KVNAppLanguage language, const std::vector<std::string>& preferredLocalizations);

// The application's preferred localizations: the user's language list (GLib's
// g_get_language_names(), from LANGUAGE, LC_ALL, LC_MESSAGES and LANG) turned into BCP 47 tags
// and kept only where the language is one the application provides, in the user's order.
std::vector<std::string> preferredLocalizations();
// The same for a given list of POSIX locale names ("en_GB.UTF-8", "ja", "C").
std::vector<std::string> preferredLocalizations(const std::vector<std::string>& languageNames);

// The text to show for a Japanese key in the display language fixed for this run, with the
// arguments put into the placeholders. A key the English table lacks shows the Japanese text.
// Never fails; safe from any thread.
std::string text(std::string_view key, std::initializer_list<TextArgument> arguments = {});

// The same for a key of a named table (the catalogue's msgctxt), for the few keys whose Japanese
// text means different things in different places.
std::string text(std::string_view key, std::initializer_list<TextArgument> arguments,
                 std::string_view table);

// The lookup behind text() with every input given: the English catalogue is used when the
// locale's language is English, the key itself otherwise. For tests and tools.
std::string localizedText(const POCatalogue& english, const icu::Locale& locale,
                          std::string_view table, std::string_view key,
                          std::span<const TextArgument> arguments);

// The count text: "%lld 件" with n put in.
std::string itemCount(std::int64_t n);

}  // namespace KVNLocalization

}  // namespace kvn
