/*
 * Turns pasted text into distinct web page URLs and words the outcome for the user. parse() makes
 * one pass in which a line is skipped silently, counted as ignored or kept. notice() then picks
 * its text from those two results alone.
 */
#include "KavennaApp/Schedules/PastedURLList.hpp"

#include <unordered_set>

#include "KVNCore/Records/LibraryDataLimits.hpp"
#include "KVNCore/Text/UnicodeWhitespace.hpp"
#include "KVNCore/URL/URLComponents.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"

namespace kvn {

namespace {

// True when the prepared line names a web page: an http or https URL with a well-formed host.
bool namesWebPage(std::string_view prepared) {
  // The library keeps no longer URL; parsing a line of megabytes would be wasted as well.
  if (prepared.size() > static_cast<std::size_t>(LibraryDataLimits::maximumShortStringUTF8Bytes)) {
    return false;
  }
  const std::optional<URLComponents> components = URLComponents::parse(prepared);
  return components && components->namesWebPage();
}

}  // namespace

PastedURLList PastedURLList::parse(std::string_view text) {
  PastedURLList list;
  std::unordered_set<std::string> taken;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find_first_of("\r\n", at), text.size());
    const std::string_view line =
        UnicodeWhitespace::trimmingWhitespace(text.substr(at, end - at));
    // Steps past one line-end character; in "a\r\nb" the line feed then ends an empty line, which
    // is skipped uncounted.
    at = end + 1;
    if (line.empty() || line.starts_with('#')) continue;
    // A line with "://" anywhere, even in its query, is taken as it stands.
    std::string prepared = line.find("://") != std::string_view::npos
                               ? std::string(line)
                               : "https://" + std::string(line);
    if (!namesWebPage(prepared)) {
      ++list.ignoredLines;
      continue;
    }
    if (!taken.insert(prepared).second) continue;
    list.urls.push_back(std::move(prepared));
  }
  return list;
}

std::optional<std::string> PastedURLList::notice() const {
  const auto found = static_cast<std::int64_t>(urls.size());
  if (found > 0 && ignoredLines == 0) return std::nullopt;
  if (found > 0) {
    return KVNLocalization::text("%lld 件を認識しました（%lld 行は無効として無視）。",
                                 {found, ignoredLines});
  }
  if (ignoredLines > 0) {
    return KVNLocalization::text("有効な URL がありませんでした（%lld 行を無視）。",
                                 {ignoredLines});
  }
  return KVNLocalization::text("URL を貼り付けてください。");
}

}  // namespace kvn
