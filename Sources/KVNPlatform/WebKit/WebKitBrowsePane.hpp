#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KVNPlatform/WebKit/WebKitMemoryBudget.hpp"
#include "KVNPlatform/WebKit/WebKitWatchedView.hpp"
#include "KVNPlatform/WebKit/WebKitProcessTermination.hpp"
#include "KVNPlatform/WebKit/WebKitView.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitAuthenticationRequest WebKitAuthenticationRequest;

namespace kvn {

// One live web view that the user sees and browses in, as a pane of the browse-and-capture
// window. The pane is made in one place, `make`, in the application's memory-limited web context
// (WebKitLimitedWebContext), where every WebKitGTK default that would act on what a page asks
// without the user is turned off:
//
// - responses marked as attachments ("Content-Disposition: attachment") and bodies WebKit cannot
//   show are ignored, and every download that starts for the pane is cancelled, so no file ever
//   lands in the user's Downloads folder;
// - requests for new windows (links with a blank target, window.open) are refused and scripts may
//   not open windows on their own;
// - script dialogs, file and colour choosers, permission requests, printing, full screen and
//   notifications get the answers of WebKitPageRequestRefusals; permission queries are
//   answered "denied";
// - every authentication challenge goes to the delegate's `authenticate`, never to WebKit's own
//   login dialog; without one the challenge is cancelled.
//
// Each script world of the options gets its message handler and, when it has one, its user
// script, injected at document end into the main frame only. Messages are converted into JSON
// inside the engine's callback.
//
// Main thread only. The pane holds the web view; the owner places `widget()` in its window.
class WebKitBrowsePane {
 public:
  // A named script world of the pane: its message handler and its user script.
  struct ScriptWorld {
    std::string worldName;
    std::string handlerName;
    // Injected at document end, main frame only; empty for none.
    std::string source;
    // Each message posted to the handler, as JSON (absent for undefined).
    std::function<void(const WebKitScriptResult&)> onMessage;
  };

  struct Options {
    // The network session (website data) of the pane; required and shared by the panes of one
    // window. The owner routes it through the egress proxy.
    WebKitNetworkSession* networkSession = nullptr;
    // Appended to WebKit's user agent.
    std::string applicationNameForUserAgent;
    std::vector<ScriptWorld> scriptWorlds;
    // The memory budget the pane's web processes share with the other views of its window
    // (WebKitMemoryWatcher); none: one of its own at the web context's limit.
    std::shared_ptr<WebKitMemoryBudget> memoryBudget;
  };

  // Answers one authentication challenge: a credential to try, or none to cancel the
  // challenge. An answer dropped without being called cancels the challenge as well. Only the
  // first call counts.
  using AuthenticationAnswer = std::function<void(std::optional<WebKitCredential>)>;

  // What the pane reports to its owner; every member may be left empty. Each runs on the main
  // thread inside a WebKit signal and must not destroy the pane.
  struct Delegate {
    // A navigation of the main frame or a subframe; false cancels it. Empty: every navigation
    // is refused, so that nothing loads before the owner has set up its guard.
    std::function<bool(const WebKitNavigationRequest&)> decideNavigation;
    // A load that failed before its page was committed.
    std::function<void(const WebKitLoadError&)> provisionalLoadFailed;
    std::function<void(const WebKitAuthenticationChallenge&, AuthenticationAnswer)> authenticate;
    // The pane's URL changed.
    std::function<void()> urlChanged;
    // The pane started or stopped loading.
    std::function<void()> loadingChanged;
    // The pane's back-forward history changed.
    std::function<void()> historyChanged;
    // The pane's web process ended: it crashed, it went past its memory limit (WebKit's own
    // check or the memory watcher's, which ends it through WebKit: both are reported as the
    // memory limit's), or the application ended it. The pane shows no page until it loads one
    // again. Also, outside WebKit's signals, when the application's network process ended
    // (networkProcessExceededMemoryLimit, networkProcessEnded): the page stays, its loads under
    // way failed.
    std::function<void(WebKitProcessTermination)> webProcessTerminated;
  };

  // Makes a pane. Throws std::invalid_argument without a network session.
  static std::unique_ptr<WebKitBrowsePane> make(const Options& options);

  ~WebKitBrowsePane();
  WebKitBrowsePane(const WebKitBrowsePane&) = delete;
  WebKitBrowsePane& operator=(const WebKitBrowsePane&) = delete;

  void setDelegate(Delegate delegate);

  // The pane's web view for scripts, snapshots and the content filter. Work that may outlive
  // the pane holds it shared: once the pane is closed, its calls fail and touch nothing.
  WebKitView& view() { return *view_; }
  const std::shared_ptr<WebKitView>& sharedView() const { return view_; }
  GtkWidget* widget() const;
  WebKitWebView* webView() const { return webView_; }

  // The main frame's URL; empty when the pane has none.
  std::string url() const;
  bool isLoading() const;
  bool canGoBack() const;
  bool canGoForward() const;
  // The pane shows a page of its history.
  bool hasCurrentHistoryItem() const;

  void load(const std::string& url);
  void reload();
  void goBack();
  void goForward();
  void stopLoading();

  // Removes the message handlers of the script worlds, disconnects every signal and forgets the
  // delegate; messages and callbacks stop at once. Ends the pane's web processes at once, so
  // that a page that never yields cannot run on after its window closed. The web view itself
  // goes with the pane.
  void close();

  // The watch over the pane's web processes.
  const WebKitWatchedView& watchedView() const { return *watchedView_; }

 private:
  struct Signals;
  WebKitBrowsePane() = default;

  WebKitWebView* webView_ = nullptr;
  WebKitNetworkSession* session_ = nullptr;
  std::shared_ptr<WebKitView> view_;
  std::unique_ptr<WebKitWatchedView> watchedView_;
  std::vector<std::pair<std::string, std::string>> messageHandlers_;  // (handler, world)
  std::vector<std::unique_ptr<ScriptWorld>> worlds_;
  std::vector<unsigned long> handlers_;
  std::vector<unsigned long> managerHandlers_;
  std::vector<unsigned long> sessionHandlers_;
  unsigned long historyHandler_ = 0;
  std::shared_ptr<Delegate> delegate_ = std::make_shared<Delegate>();
  bool closed_ = false;
};

}  // namespace kvn
