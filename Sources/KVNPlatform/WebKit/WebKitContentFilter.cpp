/*
 * Compiles content rule lists into a process-wide WebKit store and puts the result on web views. A
 * compilation opens the store on first need, saves the rules asynchronously and hands the caller a
 * shared object that owns the compiled filter, or a failure with the engine's error. The storage
 * folder has to be set before the first compilation, because the store keeps the folder it was
 * opened with.
 */
#include "KVNPlatform/WebKit/WebKitContentFilter.hpp"

#include <optional>

#include <webkit/webkit.h>

#include "KVNPlatform/Base/GLibPtr.hpp"
#include "KVNPlatform/WebKit/WebKitView.hpp"

namespace kvn {

namespace {

std::optional<std::filesystem::path>& configuredPath() {
  static std::optional<std::filesystem::path> path;
  return path;
}

WebKitUserContentFilterStore* store() {
  // One store per process, created at the first compilation in the folder then in force.
  static WebKitUserContentFilterStore* shared = nullptr;
  if (!shared) {
    // The folder is made first; the error code overload keeps a failure here from throwing.
    const std::filesystem::path path = WebKitContentFilter::storagePath();
    std::error_code ignored;
    std::filesystem::create_directories(path, ignored);
    shared = webkit_user_content_filter_store_new(path.c_str());
  }
  return shared;
}

}  // namespace

void WebKitContentFilter::setStoragePath(std::filesystem::path path) {
  configuredPath() = std::move(path);
}

std::filesystem::path WebKitContentFilter::storagePath() {
  if (configuredPath()) return *configuredPath();
  return std::filesystem::path(g_get_user_cache_dir()) / "kavenna" / "ContentRuleLists";
}

void WebKitContentFilter::compile(
    const std::string& identifier, const std::string& encodedRules,
    std::function<void(Outcome<std::shared_ptr<WebKitContentFilter>>)> completion) {
  struct Call {
    std::string identifier;
    std::function<void(Outcome<std::shared_ptr<WebKitContentFilter>>)> completion;
  };
  // The save finishes after this function has returned, so the identifier and completion travel on
  // the heap as the callback's data.
  auto* call = new Call{identifier, std::move(completion)};
  const GBytesPtr bytes(g_bytes_new(encodedRules.data(), encodedRules.size()));
  webkit_user_content_filter_store_save(
      store(), identifier.c_str(), bytes.get(), nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // Takes the call back into ownership, so it is freed on both the failure and the success
        // path.
        std::unique_ptr<Call> call(static_cast<Call*>(data));
        GError* error = nullptr;
        WebKitUserContentFilter* filter = webkit_user_content_filter_store_save_finish(
            WEBKIT_USER_CONTENT_FILTER_STORE(source), result, &error);
        using Result = Outcome<std::shared_ptr<WebKitContentFilter>>;
        if (!filter) {
          // The message and domain are copied into strings because the error is cleared before the
          // completion runs.
          const std::string message =
              error ? error->message : "the rule-list store gave neither a list nor an error";
          const std::string domain = error ? g_quark_to_string(error->domain) : "kvn";
          const int code = error ? error->code : 0;
          g_clear_error(&error);
          call->completion(Result::failure(
              std::make_exception_ptr(WebKitCallError(domain, code, message))));
          return;
        }
        // The finish call hands over a reference to the filter; the new object keeps it and its
        // destructor releases it.
        call->completion(Result::success(std::shared_ptr<WebKitContentFilter>(
            new WebKitContentFilter(call->identifier, filter))));
      },
      call);
}

void WebKitContentFilter::applyAsOnlyFilter(WebKitView& view) const {
  if (view.isClosed()) return;
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view.webView());
  // Removing first is what makes this list the only one; it also drops an earlier copy of the same
  // list.
  webkit_user_content_manager_remove_all_filters(manager);
  webkit_user_content_manager_add_filter(manager, filter_);
}

WebKitContentFilter::~WebKitContentFilter() {
  if (filter_) webkit_user_content_filter_unref(filter_);
}

}  // namespace kvn
