/*
 * Runs HTTP GET requests through libcurl, one hop at a time. `transfer` checks the request, then
 * loops: each pass builds a fresh `Hop` and gives it to `runHop`, which drives its own curl
 * handles until the exchange ends. The callbacks record the status, the fields and the stop reason
 * in that `Hop`, and `runHop` reads them afterwards to choose between success, an error and a
 * redirect. A redirect returns to `transfer`, which resolves it, asks the delegate and starts the
 * next hop under the same overall deadline. `transferOffMain` makes the same call on a worker
 * thread.
 */
#include "KVNPlatform/HTTP/HTTPClient.hpp"

#include <algorithm>
#include <charconv>
#include <mutex>
#include <string_view>
#include <utility>

#include <curl/curl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "KVNPlatform/Base/ASCIIText.hpp"

namespace kvn {

namespace {

using Clock = std::chrono::steady_clock;

// The longest single wait of the transfer loop. Cancellation wakes the loop at once; this only
// bounds how late a time-out is noticed when libcurl asks for no earlier wake-up.
constexpr std::chrono::milliseconds kLongestPoll{250};

// Transfers may start on several threads at once; `call_once` makes the later ones wait until the
// first has finished the global set-up.
void initializeCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The result points into the storage of `text`, so it must not outlive it.
std::string_view trimmed(std::string_view text) {
  const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

// The status code of a status line such as "HTTP/1.1 200 OK" or "HTTP/2 404", or 0.
int statusCodeOf(std::string_view statusLine) {
  const std::size_t space = statusLine.find(' ');
  if (space == std::string_view::npos) return 0;
  const std::string_view rest = trimmed(statusLine.substr(space + 1));
  int code = 0;
  // At most three characters are read, and all three must be digits of the number: "404" gives
  // 404, while "20" ends one short and gives 0.
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + std::min<std::size_t>(rest.size(), 3), code);
  if (error != std::errc() || end != rest.data() + 3) return 0;
  return code;
}

// The body length the fields announce, or -1: a chunked body ignores Content-Length, and
// several Content-Length fields count only when they agree.
std::int64_t announcedLength(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::int64_t length = -1;
  for (const auto& [name, value] : fields) {
    // The prefix test and the size together make a match of the whole name, here and for the 14
    // letters of the next one.
    if (ASCIIText::startsWithIgnoringCase(name, "transfer-encoding") && name.size() == 17) return -1;
    if (!(ASCIIText::startsWithIgnoringCase(name, "content-length") && name.size() == 14)) continue;
    std::int64_t parsed = -1;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), parsed);
    // The number must fill the whole value and fit 64 bits, so "12abc" and an overflowing value
    // both count as no announcement.
    if (error != std::errc() || end != value.data() + value.size() || parsed < 0) return -1;
    if (length != -1 && length != parsed) return -1;
    length = parsed;
  }
  return length;
}

// The absolute URL a Location field leads to from `base`, resolved by libcurl's own parser so
// that the checked text is the one the next request uses. The field's text itself when it does
// not resolve (a "data:" address, say), so the caller's rule still sees and refuses it.
std::string resolveLocation(const std::string& base, const std::string& location) {
  // `c_str()` would cut the text at the NUL and resolve only the part before it. Returned whole,
  // it still meets the NUL check in `transfer`.
  if (location.find('\0') != std::string::npos) return location;
  CURLU* url = curl_url();
  if (!url) return location;
  std::string result = location;
  // Setting a second URL on a handle that already holds one resolves it against the first: a base
  // path of /x/y and the location "z" give /x/z.
  if (curl_url_set(url, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
      curl_url_set(url, CURLUPART_URL, location.c_str(),
                   CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE | CURLU_ALLOW_SPACE) == CURLUE_OK) {
    char* text = nullptr;
    if (curl_url_get(url, CURLUPART_URL, &text, 0) == CURLUE_OK && text) result = text;
    curl_free(text);
  }
  curl_url_cleanup(url);
  return result;
}

// What ended one hop early, as the callbacks saw it.
enum class Stop { none, redirect, refusedByDelegate, cancelled };

// The state of one request-response exchange, shared with libcurl's callbacks.
struct Hop {
  // The callbacks get a raw pointer to this object, so it has to stay in place until `runHop` has
  // taken the transfer off its multi handle.
  Hop(const HTTPClient::Configuration& configuration, HTTPClient::Delegate& delegate,
      const CancellationState& cancellation, std::string url)
      : configuration(configuration), delegate(delegate), cancellation(cancellation), url(std::move(url)) {}

  const HTTPClient::Configuration& configuration;
  HTTPClient::Delegate& delegate;
  const CancellationState& cancellation;
  std::string url;

  int statusCode = 0;
  std::vector<std::pair<std::string, std::string>> headerFields;
  // Set by the blank line after the final header block. It separates fields from trailers, lets
  // the body through, and tells a real response from none.
  bool headersComplete = false;
  std::optional<HTTPResponse> redirectResponse;
  // A callback that aborts leaves libcurl with only a general error code, so the actual reason is
  // kept here and `runHop` looks at it first.
  Stop stop = Stop::none;
  bool addressRefused = false;
  // Starts at construction, so the idle limit also covers name lookup and connecting, before the
  // first byte arrives.
  Clock::time_point lastActivity = Clock::now();
};

HTTPResponse makeResponse(const Hop& hop) {
  return HTTPResponse{hop.url, hop.statusCode, announcedLength(hop.headerFields), hop.headerFields};
}

// libcurl passes one complete header line per call, without a terminating NUL. Returning `length`
// continues; any other count aborts the transfer.
std::size_t onHeader(char* buffer, std::size_t size, std::size_t count, void* userData) {
  auto& hop = *static_cast<Hop*>(userData);
  const std::size_t length = size * count;
  hop.lastActivity = Clock::now();
  // Trailer fields after a chunked body are not part of the response.
  if (hop.headersComplete) return length;
  const std::string_view line(buffer, length);
  if (line.starts_with("HTTP/")) {
    hop.statusCode = statusCodeOf(trimmed(line));
    // A new status line starts a new block, so the fields of an earlier informational response are
    // dropped.
    hop.headerFields.clear();
    return length;
  }
  if (!trimmed(line).empty()) {
    // Only the first colon separates, so a value such as "a:80" keeps its own. A line without a
    // colon is skipped.
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      hop.headerFields.emplace_back(std::string(trimmed(line.substr(0, colon))),
                                    std::string(trimmed(line.substr(colon + 1))));
    }
    return length;
  }
  // The blank line ends a header block. An informational response (100 Continue) is followed
  // by the real one.
  if (hop.statusCode >= 100 && hop.statusCode < 200) return length;
  hop.headersComplete = true;
  HTTPResponse response = makeResponse(hop);
  // A redirect status without a Location field leads nowhere, so it goes to the delegate as a
  // final response, body included.
  if (HTTPResponse::isRedirectStatus(hop.statusCode) && response.headerValue("location")) {
    hop.redirectResponse = std::move(response);
    hop.stop = Stop::redirect;
    return 0;
  }
  if (!hop.delegate.didReceiveResponse(response)) {
    hop.stop = Stop::refusedByDelegate;
    return 0;
  }
  return length;
}

std::size_t onBody(char* buffer, std::size_t size, std::size_t count, void* userData) {
  auto& hop = *static_cast<Hop*>(userData);
  const std::size_t length = size * count;
  hop.lastActivity = Clock::now();
  // For an empty piece, 0 equals the length and means success. Below this line the piece is not
  // empty, so 0 aborts.
  if (length == 0) return 0;
  if (!hop.headersComplete || hop.stop != Stop::none) return 0;
  // The span views libcurl's own buffer, which is valid only during this call; a delegate that
  // needs the bytes later must copy them.
  const std::span<const std::uint8_t> chunk(reinterpret_cast<const std::uint8_t*>(buffer), length);
  if (!hop.delegate.didReceiveData(chunk)) {
    hop.stop = Stop::refusedByDelegate;
    return 0;
  }
  return length;
}

// libcurl calls this after name resolution, for each connection it tries, so the filter sees the
// numeric address. The filter is tested for emptiness first because calling an empty
// `std::function` throws.
curl_socket_t onOpenSocket(void* userData, curlsocktype purpose, curl_sockaddr* address) {
  auto& hop = *static_cast<Hop*>(userData);
  const bool allowed = purpose == CURLSOCKTYPE_IPCXN && hop.configuration.allowsAddress &&
                       (address->family == AF_INET || address->family == AF_INET6) &&
                       hop.configuration.allowsAddress(address->addr, address->addrlen);
  if (!allowed) {
    hop.addressRefused = true;
    // This fails only the current attempt; libcurl may still try another address of the host.
    return CURL_SOCKET_BAD;
  }
  // `SOCK_CLOEXEC` keeps the descriptor from being inherited by programs the process starts.
  return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

int onProgress(void* userData, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& hop = *static_cast<Hop*>(userData);
  if (hop.cancellation.isCancelled()) {
    hop.stop = Stop::cancelled;
    return 1;
  }
  return 0;
}

// The multi handle that a cancellation wakes; cleared before the handle is freed, so a
// cancellation on another thread never touches a freed handle.
struct WakeTarget {
  // Held both while waking and while clearing `multi`, so the two cannot overlap.
  std::mutex mutex;
  CURLM* multi = nullptr;
};

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using StringList = std::unique_ptr<curl_slist, ListDeleter>;

// Each line is copied into the list, so `lines` may go afterwards, but the list itself must
// outlive the transfer that uses it. No lines give a null list.
StringList makeList(const std::vector<std::string>& lines) {
  curl_slist* list = nullptr;
  for (const std::string& line : lines) {
    curl_slist* grown = curl_slist_append(list, line.c_str());
    if (!grown) break;
    list = grown;
  }
  return StringList(list);
}

bool holdsLineBreakOrNul(std::string_view text) {
  // The explicit length 3 keeps the NUL in the searched set; a plain literal would end before it.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

HTTPTransferError::Case caseOf(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT: return HTTPTransferError::Case::timedOut;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT: return HTTPTransferError::Case::unsupportedURL;
    case CURLE_COULDNT_RESOLVE_HOST: return HTTPTransferError::Case::cannotFindHost;
    case CURLE_COULDNT_CONNECT: return HTTPTransferError::Case::cannotConnect;
    case CURLE_ABORTED_BY_CALLBACK: return HTTPTransferError::Case::cancelled;
    default: return HTTPTransferError::Case::network;
  }
}

// How one hop ended: the whole final body, a redirect to follow, or an error.
struct HopOutcome {
  // At most one of the two is set. Both empty mean that the body was read to its end.
  std::optional<HTTPTransferError> error;
  std::optional<HTTPResponse> redirect;
};

// Performs one exchange and blocks until it ends. `deadline` is shared by all hops of the
// transfer, while the idle limit starts anew with each `Hop`.
HopOutcome runHop(Hop& hop, const HTTPRequest& request, Clock::time_point deadline,
                  const std::shared_ptr<CancellationState>& cancellation) {
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  const auto fail = [&](HTTPTransferError::Case value, std::string detail = {}) {
    return HopOutcome{HTTPTransferError(value, hop.url, std::move(detail)), std::nullopt};
  };

  EasyHandle easy(curl_easy_init());
  if (!easy) return fail(HTTPTransferError::Case::network, "no transfer handle");
  std::vector<std::string> fieldLines;
  for (const auto& [name, value] : request.headerFields) fieldLines.push_back(name + ": " + value);
  const StringList fields = makeList(fieldLines);
  const StringList pins = makeList(hop.configuration.pinnedAddresses);
  char errorText[CURL_ERROR_SIZE] = {};
  // libcurl reads 0 as "no limit", so a deadline already passed, say by 5 ms, becomes 1 ms
  // instead.
  const auto remaining = std::max<long>(1, static_cast<long>(duration_cast<milliseconds>(deadline - Clock::now()).count()));
  const long requestMilliseconds = std::max<long>(1, static_cast<long>(hop.configuration.requestTimeout.count()));

  CURL* h = easy.get();
  curl_easy_setopt(h, CURLOPT_URL, hop.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Redirects stay with `transfer`; followed inside libcurl, they would bypass the delegate.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  // A proxy would be the peer whose address is checked; automatic downloads go direct.
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  // Transfers run on worker threads, where libcurl's signal-based time-outs would be unsafe.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
  // libcurl keeps pointers to the two lists, `errorText` and `hop`, not copies, so all must live
  // until the transfer ends.
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, fields.get());
  curl_easy_setopt(h, CURLOPT_RESOLVE, pins.get());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, requestMilliseconds);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, remaining);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &hop);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &hop);
  curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, onOpenSocket);
  curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, &hop);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &hop);
  // The progress callback is off by default; without this line `onProgress` would not run.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);

  CURLM* multi = curl_multi_init();
  if (!multi) return fail(HTTPTransferError::Case::network, "no transfer handle");
  curl_multi_add_handle(multi, h);
  // The callback shares ownership of the target, so one that runs late still finds a live mutex.
  auto wake = std::make_shared<WakeTarget>();
  wake->multi = multi;
  CancellationRegistration registration(cancellation, [wake] {
    std::lock_guard lock(wake->mutex);
    // `curl_multi_wakeup` may be called from another thread and makes `curl_multi_poll` return
    // early.
    if (wake->multi) curl_multi_wakeup(wake->multi);
  });

  bool timedOut = false;
  bool finished = false;
  CURLcode code = CURLE_OK;
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      code = CURLE_FAILED_INIT;
      finished = true;
      break;
    }
    // Nothing is running any more; the result of the transfer is available only from the message
    // queue.
    if (running == 0) {
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        if (message->msg == CURLMSG_DONE) code = message->data.result;
      }
      finished = true;
      break;
    }
    if (hop.cancellation.isCancelled()) {
      hop.stop = Stop::cancelled;
      break;
    }
    const Clock::time_point now = Clock::now();
    // With a limit of 60 s and the last data at second 10, this is second 70; each header line or
    // body piece moves it on.
    const Clock::time_point idleDeadline = hop.lastActivity + hop.configuration.requestTimeout;
    if (now >= idleDeadline || now >= deadline) {
      timedOut = true;
      break;
    }
    // The nearest limit wins: 100 ms of idle time left and 5 s overall wait 100 ms. The floor of 1
    // below keeps a remainder under a millisecond from becoming a busy loop.
    const auto wait = std::min({duration_cast<milliseconds>(idleDeadline - now),
                                duration_cast<milliseconds>(deadline - now), kLongestPoll});
    curl_multi_poll(multi, nullptr, 0, static_cast<int>(std::max<long>(1, wait.count())), nullptr);
  }

  {
    // This waits for a wake-up in progress; a later one finds null and does nothing. It must come
    // before the multi handle is freed.
    std::lock_guard lock(wake->mutex);
    wake->multi = nullptr;
  }
  registration.reset();
  // The easy handle has to leave the multi handle before either is freed; `easy` itself is freed
  // on return.
  curl_multi_remove_handle(multi, h);
  curl_multi_cleanup(multi);

  // The stop reason comes before `code`, because a callback's deliberate abort also reaches
  // libcurl's result as an error.
  if (hop.stop == Stop::redirect) return HopOutcome{std::nullopt, std::move(hop.redirectResponse)};
  if (hop.stop == Stop::refusedByDelegate || hop.stop == Stop::cancelled) {
    return fail(HTTPTransferError::Case::cancelled);
  }
  if (timedOut) return fail(HTTPTransferError::Case::timedOut);
  if (!finished) return fail(HTTPTransferError::Case::network);
  if (code == CURLE_OK) {
    if (!hop.headersComplete) return fail(HTTPTransferError::Case::network, "no response");
    return HopOutcome{};
  }
  // A refusal counts only when no connection came about. With one address refused and another
  // connected, the flag changes nothing.
  if (code == CURLE_COULDNT_CONNECT && hop.addressRefused) {
    return fail(HTTPTransferError::Case::refusedAddress);
  }
  // libcurl does not fill the buffer for every error, so the general text of the code stands in
  // when it is empty.
  return fail(caseOf(code), errorText[0] ? errorText : curl_easy_strerror(code));
}

}  // namespace

// `cancellation` must not be null: it is dereferenced at once.
std::optional<HTTPTransferError> HTTPClient::transfer(
    const HTTPRequest& request, const Configuration& configuration, Delegate& delegate,
    const std::shared_ptr<CancellationState>& cancellation) {
  if (cancellation->isCancelled()) {
    return HTTPTransferError(HTTPTransferError::Case::cancelled, request.url);
  }
  if (holdsLineBreakOrNul(request.url)) {
    return HTTPTransferError(HTTPTransferError::Case::unsupportedURL, request.url);
  }
  // One check is enough, since every hop sends the same fields. A line break inside one could
  // start a further field.
  for (const auto& [name, value] : request.headerFields) {
    if (holdsLineBreakOrNul(name) || holdsLineBreakOrNul(value)) {
      return HTTPTransferError(HTTPTransferError::Case::network, request.url,
                               "header field holds a line break");
    }
  }
  initializeCurlOnce();
  // Fixed once for all hops: with 120 s allowed and 30 s spent on the first hop, the second has 90
  // s left.
  const Clock::time_point deadline = Clock::now() + configuration.resourceTimeout;
  std::string url = request.url;
  for (int redirects = 0;; ++redirects) {
    Hop hop(configuration, delegate, *cancellation, url);
    HopOutcome outcome = runHop(hop, request, deadline, cancellation);
    if (!outcome.redirect) return std::move(outcome.error);
    // A limit of 10 follows ten redirects, with `redirects` at 0 to 9, and fails on the eleventh
    // without asking the delegate. A limit of 0 fails on the first.
    if (redirects >= configuration.maximumRedirects) {
      return HTTPTransferError(HTTPTransferError::Case::tooManyRedirects, url);
    }
    // Relative locations resolve against the current hop's URL, not the one first requested.
    const std::string target = resolveLocation(url, outcome.redirect->headerValue("location").value_or(""));
    if (!delegate.shouldFollowRedirect(*outcome.redirect, target)) {
      return HTTPTransferError(HTTPTransferError::Case::cancelled, url);
    }
    if (holdsLineBreakOrNul(target)) return HTTPTransferError(HTTPTransferError::Case::unsupportedURL, target);
    url = target;
  }
}

// The arguments are taken by value because the coroutine suspends and references to the caller's
// objects could dangle.
Task<std::optional<HTTPTransferError>> HTTPClient::transferOffMain(HTTPRequest request,
                                                                   Configuration configuration,
                                                                   std::shared_ptr<Delegate> delegate) {
  auto cancellation = co_await currentCancellation();
  // The work is a named local, not a temporary inside the co_await expression: GCC 12 destroys
  // such temporaries twice.
  std::function<std::optional<HTTPTransferError>(const CancellationState&)> work =
      [request = std::move(request), configuration = std::move(configuration), delegate,
       cancellation](const CancellationState&) {
        // `transfer` needs the shared pointer for its wake-up registration, so the captured state
        // is used and the worker's reference ignored. The captured delegate stays alive as long as
        // `work`.
        return transfer(request, configuration, *delegate, cancellation);
      };
  Task<std::optional<HTTPTransferError>> running = runOnWorker(std::move(work));
  std::optional<HTTPTransferError> error = co_await std::move(running);
  co_return error;
}

}  // namespace kvn
