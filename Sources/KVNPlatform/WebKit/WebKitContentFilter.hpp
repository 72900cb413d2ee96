#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "KVNPlatform/Tasks/Task.hpp"

typedef struct _WebKitUserContentFilter WebKitUserContentFilter;

namespace kvn {

class WebKitView;

// A compiled content rule list of WebKit (the content-blocker JSON format), shared by every web
// view it is applied to. Main thread only.
class WebKitContentFilter {
 public:
  // The folder of the rule-list store: set before the first compilation (tests point it at a
  // temporary folder). By default "$XDG_CACHE_HOME/kavenna/ContentRuleLists".
  static void setStoragePath(std::filesystem::path path);
  static std::filesystem::path storagePath();

  // Compiles `encodedRules` into the store under `identifier`, replacing a list stored there
  // before, and completes on the main thread with the list or a WebKitCallError (the engine's
  // compilation error, or a store that gave neither a list nor an error).
  static void compile(const std::string& identifier, const std::string& encodedRules,
                      std::function<void(Outcome<std::shared_ptr<WebKitContentFilter>>)> completion);

  // Makes this list the only content rule list of the web view's user content manager.
  void applyAsOnlyFilter(WebKitView& view) const;

  const std::string& identifier() const { return identifier_; }
  WebKitUserContentFilter* filter() const { return filter_; }

  ~WebKitContentFilter();
  WebKitContentFilter(const WebKitContentFilter&) = delete;
  WebKitContentFilter& operator=(const WebKitContentFilter&) = delete;

 private:
  WebKitContentFilter(std::string identifier, WebKitUserContentFilter* filter)
      : identifier_(std::move(identifier)), filter_(filter) {}

  std::string identifier_;
  WebKitUserContentFilter* filter_;
};

}  // namespace kvn
