#include "KavennaApp/Library/LibraryBulkRegistration.hpp"

#include <exception>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "KVNCore/Text/UnicodeWhitespace.hpp"
#include "KVNCore/URL/HostSafetyPolicy.hpp"
#include "KVNCore/URL/URLComponents.hpp"
#include "KVNCore/URL/URLNormalizer.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"

namespace kvn::LibraryBulkRegistration {

namespace {

// The host of an entry that may be registered, or none when the entry is no web page's URL: it
// does not parse, its scheme is neither http nor https, or it has no well-formed host. The host
// is the one the web engine would reach, so that an escaped or full-width form of a refused
// address is judged as that address.
std::optional<std::string> webHost(const std::optional<URLComponents>& components) {
  if (!components || !components->namesWebPage()) return std::nullopt;
  return components->wellFormedHost();
}

}  // namespace

std::string preparedText(const std::string& entry) {
  const std::string trimmed(UnicodeWhitespace::trimmingWhitespaceAndNewlines(entry));
  if (trimmed.find("://") != std::string::npos) return trimmed;
  return "https://" + trimmed;
}

bool isCommentLine(const std::string& entry) {
  return UnicodeWhitespace::trimmingWhitespaceAndNewlines(entry).starts_with('#');
}

Result registerEntries(const LibraryStore& store, const std::vector<std::string>& entries,
                       Date requestedAt, const std::vector<ItemMetadata>* knownItems) {
  Result result;
  // Normalised texts of the pages met so far: a page pasted twice is registered once.
  std::unordered_set<std::string> seen;
  for (const std::string& entry : entries) {
    if (UnicodeWhitespace::trimmingWhitespaceAndNewlines(entry).empty()) continue;
    if (isCommentLine(entry)) continue;
    const std::string prepared = preparedText(entry);
    const std::optional<URLComponents> components = URLComponents::parse(prepared);
    const std::optional<std::string> host = webHost(components);
    if (!host) {
      result.skipped[entry] = KVNLocalization::text("URL として解釈できません");
      continue;
    }
    if (HostSafetyPolicy::isBlockedCaptureHost(*host)) {
      result.skipped[prepared] = KVNLocalization::text("内部アドレスのため登録できません");
      continue;
    }
    if (!seen.insert(URLNormalizer::normalize(prepared, components)).second) continue;
    try {
      const LibraryStore::WaitingRegistration registration =
          store.registerCaptureWaiting(prepared, requestedAt, knownItems);
      if (registration.alreadyWaiting) {
        result.skipped[prepared] = KVNLocalization::text("すでに撮影待ちです");
      } else {
        ++result.registered;
      }
    } catch (const std::exception&) {
      result.skipped[prepared] = KVNLocalization::text("保存できませんでした");
    }
  }
  return result;
}

}  // namespace kvn::LibraryBulkRegistration
