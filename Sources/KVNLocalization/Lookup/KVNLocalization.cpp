/*
 * Chooses the display language and locale, then turns Japanese keys into shown text. text() passes
 * the parsed English catalogue and the active locale to localizedText(), which picks the
 * translation or the key and hands it to TextFormat. The active locale comes from the stored
 * preference or, for system, from GLib's language list. Language, locale and catalogue are
 * function-local statics: each is computed once, at first use, while competing threads wait.
 */
#include "KVNLocalization/Lookup/KVNLocalization.hpp"

#include <algorithm>

#include <glib.h>

#include "KVNLocalization/Catalogue/EnglishCatalogue.hpp"
#include "KVNLocalization/Lookup/TextFormat.hpp"
#include "KVNPlatform/Defaults/UserDefaults.hpp"

namespace kvn::KVNLocalization {

namespace {

// A locale made from an identifier, read as a BCP 47 tag ("en-GB") or, when it is none, as an
// ICU or POSIX identifier ("en_GB").
icu::Locale localeFromIdentifier(const std::string& identifier) {
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale locale = icu::Locale::forLanguageTag(identifier, status);
  // A tag such as "und" parses without error but names no language, so the language is checked as
  // well as the status.
  if (U_SUCCESS(status) && !locale.isBogus() && *locale.getLanguage() != '\0') return locale;
  return icu::Locale(identifier.c_str());
}

// The language code of an identifier: the locale's language, or the identifier itself when the
// locale has none.
std::string languageCode(const std::string& identifier) {
  icu::Locale locale = localeFromIdentifier(identifier);
  const char* language = locale.getLanguage();
  return (language && *language) ? std::string(language) : identifier;
}

bool isSupported(std::string_view code) {
  return std::find(supportedLanguageCodes.begin(), supportedLanguageCodes.end(), code) !=
         supportedLanguageCodes.end();
}

// "en_GB.UTF-8@euro" → "en-GB"; the codeset and modifier say nothing about the language.
std::string tagFromPOSIXName(std::string_view name) {
  name = name.substr(0, name.find_first_of(".@"));
  std::string tag(name);
  std::replace(tag.begin(), tag.end(), '_', '-');
  return tag;
}

bool isEnglish(const icu::Locale& locale) { return std::string_view(locale.getLanguage()) == "en"; }

// The first integer argument decides the plural form: for a text, 3 and 5 the count is 3. Without
// an integer the catalogue is asked with no count.
std::optional<std::uint64_t> pluralCount(std::span<const TextArgument> arguments) {
  for (const auto& argument : arguments) {
    // Adding 1 before the negation keeps the smallest int64 from overflowing: -9223372036854775808
    // becomes 9223372036854775807, and the 1 is put back after the cast to unsigned.
    if (auto* n = std::get_if<std::int64_t>(&argument.value())) {
      // The plural rule works on magnitudes; -1 takes the same form as 1.
      return *n < 0 ? static_cast<std::uint64_t>(-(*n + 1)) + 1 : static_cast<std::uint64_t>(*n);
    }
  }
  return std::nullopt;
}

}  // namespace

KVNAppLanguage activeLanguage() {
  static const KVNAppLanguage language = KVNAppLanguage::stored(UserDefaults::standard());
  return language;
}

const icu::Locale& activeLocale() {
  // The qualified name is needed because the variable being declared hides the function locale().
  // GLib's list is read just for system; ja and en do not use it.
  static const icu::Locale locale = KVNLocalization::locale(
      activeLanguage(),
      activeLanguage() == KVNAppLanguage::system ? preferredLocalizations()
                                                 : std::vector<std::string>());
  return locale;
}

std::string activeLocaleIdentifier() {
  UErrorCode status = U_ZERO_ERROR;
  std::string tag = activeLocale().toLanguageTag<std::string>(status);
  return U_SUCCESS(status) ? tag : std::string(activeLocale().getName());
}

const POCatalogue& resourceBundle() {
  static const POCatalogue catalogue = POCatalogue::parse(EnglishCatalogue::text());
  return catalogue;
}

icu::Locale locale(KVNAppLanguage language, const std::vector<std::string>& preferredLocalizations) {
  switch (language.caseValue()) {
    case KVNAppLanguage::Case::ja: return icu::Locale("ja");
    case KVNAppLanguage::Case::en: return icu::Locale("en");
    case KVNAppLanguage::Case::system: break;
  }
  // The test looks at the language alone but the result keeps the region: "fr", "en-GB", "ja"
  // gives en-GB.
  for (const auto& identifier : preferredLocalizations) {
    if (isSupported(languageCode(identifier))) return localeFromIdentifier(identifier);
  }
  return icu::Locale::getDefault();
}

std::vector<std::string> preferredLocalizations(const std::vector<std::string>& languageNames) {
  std::vector<std::string> result;
  for (const auto& name : languageNames) {
    if (name.empty() || name == "C" || name == "POSIX" || name.starts_with("C.")) continue;
    std::string tag = tagFromPOSIXName(name);
    if (tag.empty() || !isSupported(languageCode(tag))) continue;
    // Names that differ just in codeset collapse to one tag: "en_GB.UTF-8", "en_GB", "en" and "C"
    // give "en-GB" and "en".
    if (std::find(result.begin(), result.end(), tag) == result.end()) result.push_back(tag);
  }
  return result;
}

std::vector<std::string> preferredLocalizations() {
  std::vector<std::string> names;
  for (const gchar* const* name = g_get_language_names(); name && *name; ++name) {
    names.emplace_back(*name);
  }
  return preferredLocalizations(names);
}

std::string localizedText(const POCatalogue& english, const icu::Locale& locale,
                          std::string_view table, std::string_view key,
                          std::span<const TextArgument> arguments) {
  std::string_view format = key;
  if (isEnglish(locale)) {
    if (auto translation = english.translation(table, key, pluralCount(arguments))) {
      format = *translation;
    }
  }
  // An untranslated key is formatted too, so placeholders and "%%" work the same in Japanese and
  // English.
  return TextFormat::format(format, arguments, locale);
}

std::string text(std::string_view key, std::initializer_list<TextArgument> arguments) {
  return text(key, arguments, {});
}

std::string text(std::string_view key, std::initializer_list<TextArgument> arguments,
                 std::string_view table) {
  // The span points into the caller's initializer list, which outlives this call; the returned
  // string owns its characters.
  return localizedText(resourceBundle(), activeLocale(), table, key,
                       std::span<const TextArgument>(arguments.begin(), arguments.size()));
}

std::string itemCount(std::int64_t n) { return text("%lld 件", {n}); }

}  // namespace kvn::KVNLocalization
