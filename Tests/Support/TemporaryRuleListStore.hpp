#pragma once

#include <filesystem>

#include <glib.h>

#include "KVNPlatform/WebKit/WebKitContentFilter.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace kvn::test {

// Makes the web engine compile content rule lists into a folder of the program's own, kept
// while the program runs, unless the program chose a folder already: the engine keeps using the
// store it opened there, and tests never write into the user's cache.
inline void useTemporaryRuleListStore() {
  static const TemporaryDirectory folder;
  const std::filesystem::path defaultPath =
      std::filesystem::path(g_get_user_cache_dir()) / "kavenna" / "ContentRuleLists";
  if (WebKitContentFilter::storagePath() == defaultPath) {
    WebKitContentFilter::setStoragePath(folder.path() / "ContentRuleLists");
  }
}

}  // namespace kvn::test
