#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "KVNCore/URL/URLComponents.hpp"

namespace kvn {

// Item ids a person can read: the page's host and path, cleaned for use as a folder name,
// followed by a short random suffix that keeps ids apart when their readable parts agree
// ("example.com-news-2024-article.html-1a2b3c4d"). Stateless; callable from any thread.
namespace ReadableItemID {

// User-perceived characters kept from the cleaned path, so that the host stays the visible
// start of the id and a long path does not crowd it out.
inline constexpr std::size_t maximumPathCharacters = 40;
// UTF-8 bytes of a whole id: well below the 255-byte name limit of common file systems, so an
// item folder name always fits with room to spare.
inline constexpr std::size_t maximumUTF8Bytes = 180;
// Candidates with a short suffix tried before the full suffix is used; eight random 32-bit
// suffixes all being taken means something other than chance is at work.
inline constexpr int maximumShortSuffixAttempts = 8;

// Returns a fresh random UUID text (the canonical 8-4-4-4-12 hexadecimal form, either case).
using UUIDProvider = std::function<std::string()>;

// An id for the URL text that `isAvailable` accepts: short suffixes first, then full ones.
// Never fails; calls the provider and the test as often as needed.
std::string makeAvailable(std::string_view urlString, const UUIDProvider& uuidProvider,
                          const std::function<bool(const std::string&)>& isAvailable);
// The same for a URL already parsed with URLComponents::parse (none when it did not parse).
std::string makeAvailable(const std::optional<URLComponents>& url,
                          const UUIDProvider& uuidProvider,
                          const std::function<bool(const std::string&)>& isAvailable);

// The candidate with the short suffix of the given UUID text, without an availability test.
std::string make(std::string_view urlString, std::string_view uuid);

// Internal steps, exposed for tests.
// The candidate for a URL text and a suffix; the suffix alone when the URL yields nothing.
std::string makeWithSuffix(std::string_view urlString, std::string_view suffix);
std::string makeWithSuffix(const std::optional<URLComponents>& url, std::string_view suffix);
// Cleans a text for a file name: runs of unsuitable characters become one "-".
std::string sanitize(std::string_view text, bool removesColon);
// The longest prefix of whole user-perceived characters within `maximumBytes` UTF-8 bytes.
std::string truncateUTF8(std::string_view text, std::size_t maximumBytes);
// The readable prefix with the tail ("-" and the suffix), within the byte limit; none when the
// prefix cannot keep any character or the result is not a safe path component.
std::optional<std::string> fit(std::string_view prefix, std::string_view tail);

}  // namespace ReadableItemID

}  // namespace kvn
