#include "KavennaApp/Browse/BrowseJavaScriptEvaluator.hpp"

#include <functional>
#include <memory>
#include <utility>

#include <glib.h>

#include "KavennaApp/Browse/BrowseJavaScriptTimeoutError.hpp"

namespace kvn::BrowseJavaScriptEvaluator {

namespace {

using Gate = AsyncCallGate<WebKitScriptResult>;

// Resumes the gate with the time-out error once `timeout` has passed. The timer is never
// withdrawn: after the gate has completed, the gate drops the late outcome.
void scheduleTimeout(const std::shared_ptr<Gate>& gate) {
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(timeout.count()),
      [](gpointer data) -> gboolean {
        (*static_cast<std::shared_ptr<Gate>*>(data))
            ->resume(Outcome<WebKitScriptResult>::failure(
                std::make_exception_ptr(BrowseJavaScriptTimeoutError())));
        return G_SOURCE_REMOVE;
      },
      new std::shared_ptr<Gate>(gate),
      [](gpointer data) { delete static_cast<std::shared_ptr<Gate>*>(data); });
}

}  // namespace

Task<WebKitScriptResult> evaluate(std::string script, WebKitView& view, std::string contentWorld) {
  WebKitView* target = &view;
  // Named locals rather than temporaries in the co_await expression: GCC 12 destroys such
  // temporaries twice.
  std::function<void(std::shared_ptr<Gate>)> start = [target, &script,
                                                      &contentWorld](std::shared_ptr<Gate> gate) {
    scheduleTimeout(gate);
    target->callAsyncJavaScript(script, contentWorld, [gate](Outcome<WebKitScriptResult> outcome) {
      gate->resume(std::move(outcome));
    });
  };
  auto waiting = awaitCallback<WebKitScriptResult>(std::move(start));
  co_return co_await waiting;
}

}  // namespace kvn::BrowseJavaScriptEvaluator
