/*
 * Builds page texts by filling sentence and headline patterns with words drawn from fixed lists.
 * topics() first narrows the full lists to two entries each, and the other functions draw only
 * from that result, so the title, description and body made from one Topics share their words. All
 * state is in the caller's random engine: each draw moves it on, so adding, removing or reordering
 * draws changes the texts that follow for the same seed.
 */
#include "Support/FixtureText.hpp"

#include <fmt/format.h>

namespace kvn::test::FixtureText {

namespace {

// Sentence patterns; "{0}" is a place and "{1}" a subject of the item.
const std::vector<std::string_view> kJapaneseSentences = {
    "{0}で開かれた会議では、{1}について活発な議論が交わされた。",
    "新しい{1}は、利用者の声をもとに画面の構成を大きく見直したという。",
    "関係者によると、{0}の開発チームは今後も週に一度のペースで{1}の改善を続ける方針だ。",
    "専門家は、{1}の保存方法を誤ると長年の記録が失われる恐れがあると指摘する。",
    "この記事では、{1}を丸ごと保存するための手順を順番に説明します。",
    "{0}の会場には、平日にもかかわらず多くの来場者が詰めかけた。",
    "価格は据え置きとなったが、{1}の一部の機能は有料プランに移行する。",
    "次回の更新では、{1}の速度と正確さがさらに向上する見込みだ。",
    "{0}での調査の結果、回答者の約六割が「毎日使っている」と答えた。",
    "天気が崩れる予報のため、{0}の屋外の催しは中止または延期となる可能性がある。",
};

// A pattern may leave out either placeholder, as the one about archived pages does; fmt ignores
// unused arguments. An index above 1 would throw when the text is made, because runtime patterns
// are not checked at compile time.
const std::vector<std::string_view> kEnglishSentences = {
    "The committee met in {0} on Tuesday to review the proposed changes to the {1}.",
    "According to the release notes, the {1} update improves stability on older machines.",
    "Readers in {0} can subscribe to the newsletter to receive a weekly summary of the news.",
    "The team said it would publish the full report on the {1} later this month.",
    "Prices in {0} are expected to remain stable through the end of the quarter.",
    "Archived pages keep their layout, images and text exactly as they were shown.",
    "The library holds years of captures, so every change must keep old records intact.",
    "Several visitors said the new {1} was easier to use than the previous one.",
};

// Headline patterns, with the places and subjects as in the sentences.
constexpr std::string_view kJapaneseHeadline = "{0}の{1}、{2}で発表";
const std::vector<std::string_view> kEnglishHeadlines = {
    "New {1} unveiled in {0}",
    "{0} readers try the redesigned {1}",
    "How the {1} changed in {0} this year",
    "A closer look at the {1} from {0}",
};

// Each word list has 20 entries. Two draws with repeats include a given entry with chance 1 -
// (19/20)², just under 10 percent, so a longer list makes each word rarer.
const std::vector<std::string_view> kJapanesePlaces = {
    "東京", "大阪", "名古屋", "札幌", "福岡", "仙台", "広島", "神戸", "京都", "横浜",
    "那覇", "金沢", "長野",   "新潟", "静岡", "熊本", "松山", "高松", "岡山", "鹿児島"};
const std::vector<std::string_view> kJapaneseSubjects = {
    "予算案",         "検索機能", "写真共有サービス", "地図アプリ",   "電子書籍",
    "決済サービス",   "天気予報", "翻訳ツール",       "家計簿アプリ", "動画配信",
    "ニュースサイト", "乗換案内", "会議システム",     "学習アプリ",   "在庫管理",
    "予約システム",   "健康管理", "音楽配信",         "求人サイト",   "防災情報"};
const std::vector<std::string_view> kEnglishPlaces = {
    "Tokyo", "Osaka", "Berlin", "Lisbon", "Toronto", "Nairobi", "Seoul",
    "Oslo",  "Lima",  "Dublin", "Austin", "Perth",   "Hanoi",   "Zurich",
    "Quito", "Accra", "Kyiv",   "Cairo",  "Denver",  "Manila"};
const std::vector<std::string_view> kEnglishSubjects = {
    "budget",         "search engine",   "photo service",    "map app",        "e-book reader",
    "payment system", "weather service", "translation tool", "video platform", "news site",
    "route planner",  "meeting system",  "learning app",     "booking system", "music service",
    "job board",      "health tracker",  "inventory system", "disaster alert", "spreadsheet"};

// The list must not be empty, as the remainder by zero is undefined. The views point at string
// literals, so they stay valid for the whole run.
std::string_view pick(std::mt19937& random, const std::vector<std::string_view>& list) {
  return list[random() % list.size()];
}

std::vector<std::string_view> some(std::mt19937& random,
                                   const std::vector<std::string_view>& list) {
  // Values in braces are evaluated from left to right, so the two draws have a fixed order.
  return {list[random() % list.size()], list[random() % list.size()]};
}

}  // namespace

// Takes eight draws from the engine, two for each list, in the order of the struct's members; the
// braces fix that order too.
Topics topics(std::mt19937& random) {
  return Topics{some(random, kJapanesePlaces), some(random, kJapaneseSubjects),
                some(random, kEnglishPlaces), some(random, kEnglishSubjects)};
}

// Adds whole sentences until the byte length reaches a target drawn once at the start. The
// shortest length must not exceed the longest.
std::string bodyText(std::mt19937& random, const Topics& about, std::size_t shortest,
                     std::size_t longest) {
  const std::size_t target = std::uniform_int_distribution<std::size_t>(shortest, longest)(random);
  std::string text;
  // The last sentence is never cut, so no UTF-8 character is split. The text is at least the
  // target long and may pass the longest length by part of a sentence. A target of 0 gives an
  // empty text.
  while (text.size() < target) {
    // About one sentence in three is English.
    if (random() % 3 == 0) {
      text += fmt::format(fmt::runtime(pick(random, kEnglishSentences)),
                          pick(random, about.englishPlaces), pick(random, about.englishSubjects));
      // English sentences need a space before the next one; the Japanese ones end in a full-width
      // stop and follow each other directly.
      text += ' ';
    } else {
      text += fmt::format(fmt::runtime(pick(random, kJapaneseSentences)),
                          pick(random, about.japanesePlaces), pick(random, about.japaneseSubjects));
    }
    if (random() % 7 == 0) text += '\n';
  }
  return text;
}

std::string japaneseTitle(std::mt19937& random, const Topics& about, std::string_view site) {
  // The arguments are picked one by one, in this order, so the texts do not depend on the
  // order in which a compiler evaluates function arguments.
  const std::string_view place = pick(random, about.japanesePlaces);
  const std::string_view subject = pick(random, about.japaneseSubjects);
  const std::string_view englishPlace = pick(random, about.englishPlaces);
  // The site is added after formatting, so braces in its name are not read as placeholders.
  return fmt::format(fmt::runtime(kJapaneseHeadline), place, subject, englishPlace) + " | " +
         std::string(site);
}

// Draws the pattern first, then place and subject. The first pattern with "Oslo", "map app" and
// the site "News" gives "New map app unveiled in Oslo | News".
std::string englishTitle(std::mt19937& random, const Topics& about, std::string_view site) {
  const std::string_view pattern = pick(random, kEnglishHeadlines);
  const std::string_view place = pick(random, about.englishPlaces);
  const std::string_view subject = pick(random, about.englishSubjects);
  return fmt::format(fmt::runtime(pattern), place, subject) + " | " + std::string(site);
}

// Draws its own place and subject, so it can name the other of the item's two entries than the
// title does.
std::string description(std::mt19937& random, const Topics& about) {
  const std::string_view place = pick(random, about.japanesePlaces);
  const std::string_view subject = pick(random, about.japaneseSubjects);
  return fmt::format("{}の{}についての記事", place, subject);
}

}  // namespace kvn::test::FixtureText
