#pragma once

#include <cstddef>
#include <random>
#include <string>
#include <string_view>
#include <vector>

// Page texts for generated libraries: Japanese and English sentences about a few places and
// subjects, titles and descriptions. Each item is about a few entries of the lists, so that a
// query for one place or subject matches a few percent of the items, as a real query does,
// instead of every item. Every text comes from the random engine passed in, so a fixed seed
// gives the same texts in every run.
namespace kvn::test::FixtureText {

// The places and subjects one item is about.
struct Topics {
  std::vector<std::string_view> japanesePlaces, japaneseSubjects, englishPlaces, englishSubjects;
};

// Two places and two subjects in each language, picked at random (repeats allowed).
Topics topics(std::mt19937& random);

// A body text of about `shortest` to `longest` UTF-8 bytes: mostly Japanese sentences with
// English ones among them, and a line break now and then.
std::string bodyText(std::mt19937& random, const Topics& about, std::size_t shortest,
                     std::size_t longest);

// A Japanese headline about the topics, followed by " | " and `site`.
std::string japaneseTitle(std::mt19937& random, const Topics& about, std::string_view site);
// An English headline about the topics, followed by " | " and `site`.
std::string englishTitle(std::mt19937& random, const Topics& about, std::string_view site);
// A one-line Japanese description of the page.
std::string description(std::mt19937& random, const Topics& about);

}  // namespace kvn::test::FixtureText
