/*
 * Builds the errors for refused rules and words them from Japanese texts that serve as both lookup
 * keys and format strings. The factories fill in the payload each kind uses and leave the rest
 * empty or 0. Construction composes the what() text at once, while errorDescription() composes on
 * each call in the display language; both run the same switch with a different lookup.
 */
#include "KVNCore/Schedule/CronScheduleError.hpp"

#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KVNLocalization/Lookup/TextFormat.hpp"

namespace kvn {

namespace {

// The active locale is asked for on each call, so an existing error follows a change of language.
std::string displayLanguageText(std::string_view key, std::span<const TextArgument> arguments) {
  return KVNLocalization::localizedText(KVNLocalization::resourceBundle(),
                                        KVNLocalization::activeLocale(), {}, key, arguments);
}

// Formats the key itself, without a catalogue lookup.
std::string japaneseText(std::string_view key, std::span<const TextArgument> arguments) {
  return TextFormat::format(key, arguments, icu::Locale("ja"));
}

}  // namespace

CronScheduleError::CronScheduleError(Kind kind, std::string field, std::string token,
                                     std::int64_t value)
    : kind_(kind), field_(std::move(field)), token_(std::move(token)), value_(value) {
  // Must follow the initializers, because the description reads the kind and payload members.
  message_ = errorDescription(japaneseText);
}

CronScheduleError CronScheduleError::wrongFieldCount(std::int64_t count) {
  return CronScheduleError(Kind::wrongFieldCount, {}, {}, count);
}

CronScheduleError CronScheduleError::unsupportedSyntax(std::string field, std::string token) {
  return CronScheduleError(Kind::unsupportedSyntax, std::move(field), std::move(token), 0);
}

CronScheduleError CronScheduleError::invalidToken(std::string field, std::string token) {
  return CronScheduleError(Kind::invalidToken, std::move(field), std::move(token), 0);
}

CronScheduleError CronScheduleError::valueOutOfRange(std::string field, std::int64_t value) {
  return CronScheduleError(Kind::valueOutOfRange, std::move(field), {}, value);
}

CronScheduleError CronScheduleError::moreThanOncePerDay() {
  return CronScheduleError(Kind::moreThanOncePerDay, {}, {}, 0);
}

CronScheduleError CronScheduleError::dayAndWeekdayBothSpecified() {
  return CronScheduleError(Kind::dayAndWeekdayBothSpecified, {}, {}, 0);
}

CronScheduleError CronScheduleError::neverFires() {
  return CronScheduleError(Kind::neverFires, {}, {}, 0);
}

std::string CronScheduleError::localizedField() const {
  return localizedField(displayLanguageText);
}

std::string CronScheduleError::errorDescription() const {
  return errorDescription(displayLanguageText);
}

std::string CronScheduleError::localizedField(const TextLookup& lookup) const {
  // Each field name is a text of its own in the catalogue.
  static constexpr std::string_view kFieldNames[] = {"分", "時", "日", "月", "曜日"};
  // The names must equal those the parser puts into its errors.
  for (std::string_view name : kFieldNames) {
    if (field_ == name) return lookup(name, {});
  }
  return field_;
}

std::string CronScheduleError::errorDescription(const TextLookup& lookup) const {
  // The span points into the braced argument list, which lives only until the call ends, so a
  // lookup must not keep it.
  const auto text = [&](std::string_view key, std::initializer_list<TextArgument> arguments) {
    return lookup(key, std::span<const TextArgument>(arguments.begin(), arguments.size()));
  };
  switch (kind_) {
    case Kind::wrongFieldCount:
      // Changing a character here changes the key that is looked up.
      return text(
          "cron 式は 5 フィールド（分 時 日 月 曜日）で指定してください（%lld フィールドあります）",
          {value_});
    case Kind::unsupportedSyntax:
      return text("%@フィールドの「%@」は対応していない構文です（数値・*・カンマ・範囲のみ対応）",
                  {localizedField(lookup), token_});
    // Arguments follow placeholder order. Hour token "5-3" gives "時フィールドの「5-3」を数値として解釈できません" in
    // Japanese.
    case Kind::invalidToken:
      return text("%@フィールドの「%@」を数値として解釈できません",
                  {localizedField(lookup), token_});
    case Kind::valueOutOfRange:
      return text("%@フィールドの値 %lld が範囲外です", {localizedField(lookup), value_});
    case Kind::moreThanOncePerDay:
      return text(
          "1 日に複数回実行される式は登録できません（分・時は単一の数値で指定してください。"
          "同一 URL は 1 日 1 回までです）",
          {});
    case Kind::dayAndWeekdayBothSpecified:
      return text("日と曜日の同時指定には対応していません（どちらか一方は * にしてください）", {});
    case Kind::neverFires:
      return text(
          "この式は今後実行される時刻がありません（該当する日付が存在しないため登録できません）",
          {});
  }
  return {};
}

}  // namespace kvn
