// libFuzzer target: page bytes through ContentHasher::decodeBody, normalizedText and hash.

#include <glib.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "FuzzCheck.hpp"
#include "KVNCore/Text/ContentHasher.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kvn::ContentHasher;
  const std::string text =
      ContentHasher::decodeBody(std::string_view(reinterpret_cast<const char*>(data), size));
  // Given an explicit length, g_utf8_validate also rejects NUL bytes, which a page may hold, so a
  // text with a NUL passes by the second test whatever the rest of it is.
  KVN_FUZZ_CHECK(g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr) ||
                 text.find('\0') != std::string::npos);
  // A short time limit: an input that makes the patterns work long ends with its failure.
  const ContentHasher::Limits limits{.timeLimit = std::chrono::milliseconds(200)};
  const ContentHasher::Result normalized = ContentHasher::normalizedText(text, limits);
  if (const auto* shown = std::get_if<std::string>(&normalized)) {
    KVN_FUZZ_CHECK(shown->find("  ") == std::string::npos);
    // The empty test comes first because front and back are undefined on an empty string.
    KVN_FUZZ_CHECK(shown->empty() || (shown->front() != ' ' && shown->back() != ' '));
    // An opening tag may stay only when no '>' follows the first one: "<script x" passes,
    // "<script>" fails.
    KVN_FUZZ_CHECK(shown->find("<script") == std::string::npos ||
                   shown->find('>', shown->find("<script")) == std::string::npos);
  } else {
    // Running out of time is an accepted outcome here; a size failure is not.
    KVN_FUZZ_CHECK(std::get<ContentHasher::Failure>(normalized) != ContentHasher::Failure::tooLarge);
  }
  const ContentHasher::Result digest = ContentHasher::hash(text, limits);
  if (const auto* hex = std::get_if<std::string>(&digest)) {
    // Two digits a byte make 64 digits a 32-byte digest; a failed hash is accepted unchecked.
    KVN_FUZZ_CHECK(hex->size() == 64);
    KVN_FUZZ_CHECK(hex->find_first_not_of("0123456789abcdef") == std::string::npos);
  }
  return 0;
}
