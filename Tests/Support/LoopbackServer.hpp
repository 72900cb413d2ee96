#pragma once

#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <libsoup/soup.h>

namespace kvn::test {

// One request as the loopback server received it.
struct LoopbackRequest {
  std::string method;
  std::string path;
  // The query without "?", empty when there is none.
  std::string query;
  // Header names in lower case; a repeated header keeps its last value.
  std::map<std::string, std::string> headers;

  std::string header(const std::string& lowerCaseName) const {
    const auto found = headers.find(lowerCaseName);
    return found == headers.end() ? std::string() : found->second;
  }
};

// What a route answers.
struct LoopbackResponse {
  int status = 200;
  std::string contentType = "text/html; charset=utf-8";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  // The answer is held back this long (the connection stays open meanwhile).
  std::chrono::milliseconds delay{0};
  // The request is read and never answered (a silent server).
  bool neverAnswer = false;
  // The request, a WebSocket handshake, is accepted (101 Switching Protocols) and its connection
  // is then kept open and never read again, as a peer that has stopped reading: what the client
  // sends piles up on its side. It is closed when the server stops listening or is destroyed.
  bool acceptWebSocketAndStopReading = false;
};

using LoopbackResponder = std::function<LoopbackResponse(const LoopbackRequest&)>;

// A small HTTP server on a loopback address and a free port, run by libsoup in the default GLib
// main context: the test must iterate that context (test::runUntilDone, runFor) for requests to
// be served. Routes match the path exactly; any other path answers 404. Every request read is
// recorded, also one that no route answers (a WebSocket handshake, for example), so a test can
// tell that nothing arrived. Main thread only, except requests(), which any thread may call.
class LoopbackServer {
 public:
  enum class Family { ipv4, ipv6 };

  explicit LoopbackServer(Family family = Family::ipv4) : family_(family) {
    server_ = soup_server_new("server-header", "kvn-test", nullptr);
    GError* error = nullptr;
    const auto options = family == Family::ipv4 ? SOUP_SERVER_LISTEN_IPV4_ONLY
                                                : SOUP_SERVER_LISTEN_IPV6_ONLY;
    if (!soup_server_listen_local(server_, 0, options, &error)) {
      const std::string message = error ? error->message : "unknown error";
      g_clear_error(&error);
      g_object_unref(server_);
      throw std::runtime_error("loopback server: " + message);
    }
    GSList* uris = soup_server_get_uris(server_);
    if (uris) port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    g_signal_connect(server_, "request-read", G_CALLBACK(&LoopbackServer::onRequestRead), this);
    soup_server_add_handler(server_, nullptr, &LoopbackServer::onRequest, this, nullptr);
  }

  ~LoopbackServer() {
    for (const guint id : timers_) g_source_remove(id);
    for (auto* message : held_) g_object_unref(message);
    for (auto* message : upgrading_) {
      g_signal_handlers_disconnect_by_data(message, this);
      g_object_unref(message);
    }
    closeWebSockets();
    g_signal_handlers_disconnect_by_data(server_, this);
    soup_server_remove_handler(server_, nullptr);
    soup_server_disconnect(server_);
    g_object_unref(server_);
  }

  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // Stops listening and closes every open connection, as a server that has been shut down:
  // a connection to its port is refused from now on.
  void stopListening() {
    soup_server_disconnect(server_);
    closeWebSockets();
  }

  int port() const { return port_; }
  // The host as it appears in a URL: "127.0.0.1" or "[::1]".
  std::string host() const { return family_ == Family::ipv4 ? "127.0.0.1" : "[::1]"; }
  std::string origin() const { return "http://" + host() + ":" + std::to_string(port_); }
  std::string url(const std::string& path) const { return origin() + path; }

  void route(const std::string& path, LoopbackResponse response) {
    routes_[path] = [response = std::move(response)](const LoopbackRequest&) { return response; };
  }
  void route(const std::string& path, LoopbackResponder responder) {
    routes_[path] = std::move(responder);
  }

  std::vector<LoopbackRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::size_t requestCount(const std::string& path) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(requests_.begin(), requests_.end(),
                                                  [&](const auto& r) { return r.path == path; }));
  }

 private:
  static LoopbackRequest describe(SoupServerMessage* message) {
    LoopbackRequest request;
    request.method = soup_server_message_get_method(message);
    GUri* uri = soup_server_message_get_uri(message);
    request.path = g_uri_get_path(uri) ? g_uri_get_path(uri) : "";
    request.query = g_uri_get_query(uri) ? g_uri_get_query(uri) : "";
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, soup_server_message_get_request_headers(message));
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value)) {
      std::string key = name;
      std::transform(key.begin(), key.end(), key.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      request.headers[key] = value;
    }
    return request;
  }

  static void onRequestRead(SoupServer*, SoupServerMessage* message, gpointer data) {
    auto* self = static_cast<LoopbackServer*>(data);
    std::lock_guard lock(self->mutex_);
    self->requests_.push_back(describe(message));
  }

  static void respond(SoupServerMessage* message, const LoopbackResponse& response) {
    soup_server_message_set_status(message, static_cast<guint>(response.status), nullptr);
    auto* headers = soup_server_message_get_response_headers(message);
    for (const auto& [name, value] : response.headers) {
      soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    soup_server_message_set_response(message, response.contentType.c_str(), SOUP_MEMORY_COPY,
                                     response.body.data(), response.body.size());
  }

  // Answers the WebSocket handshake in `message`. Once the answer is written the connection is
  // taken from libsoup, which would otherwise read the next request from it, and kept unread.
  void acceptWebSocket(SoupServerMessage* message) {
    const char* key = soup_message_headers_get_one(
        soup_server_message_get_request_headers(message), "Sec-WebSocket-Key");
    if (!key) {
      respond(message, LoopbackResponse{.status = 400, .contentType = "text/plain",
                                        .body = "not a WebSocket handshake"});
      return;
    }
    // The client accepts only base64(SHA-1(key + the protocol's fixed GUID)).
    const std::string keyed = std::string(key) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA1);
    g_checksum_update(checksum, reinterpret_cast<const guchar*>(keyed.data()),
                      static_cast<gssize>(keyed.size()));
    guint8 digest[20];
    gsize length = sizeof digest;
    g_checksum_get_digest(checksum, digest, &length);
    g_checksum_free(checksum);
    gchar* accept = g_base64_encode(digest, length);
    soup_server_message_set_status(message, SOUP_STATUS_SWITCHING_PROTOCOLS, nullptr);
    auto* headers = soup_server_message_get_response_headers(message);
    soup_message_headers_replace(headers, "Upgrade", "websocket");
    soup_message_headers_replace(headers, "Connection", "Upgrade");
    soup_message_headers_replace(headers, "Sec-WebSocket-Accept", accept);
    g_free(accept);
    upgrading_.push_back(static_cast<SoupServerMessage*>(g_object_ref(message)));
    g_signal_connect(message, "wrote-informational", G_CALLBACK(&LoopbackServer::onUpgraded),
                     this);
  }

  static void onUpgraded(SoupServerMessage* message, gpointer data) {
    auto* self = static_cast<LoopbackServer*>(data);
    g_signal_handlers_disconnect_by_data(message, self);
    if (GIOStream* stream = soup_server_message_steal_connection(message)) {
      self->webSockets_.push_back(stream);
    }
    std::erase(self->upgrading_, message);
    g_object_unref(message);
  }

  void closeWebSockets() {
    for (GIOStream* stream : webSockets_) {
      g_io_stream_close(stream, nullptr, nullptr);
      g_object_unref(stream);
    }
    webSockets_.clear();
  }

  static void onRequest(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*,
                        gpointer data) {
    auto* self = static_cast<LoopbackServer*>(data);
    const auto found = self->routes_.find(path ? path : "");
    LoopbackResponse response;
    if (found == self->routes_.end()) {
      response.status = 404;
      response.contentType = "text/plain";
      response.body = "not found";
    } else {
      response = found->second(describe(message));
    }
    if (response.acceptWebSocketAndStopReading) {
      self->acceptWebSocket(message);
      return;
    }
    if (response.neverAnswer) {
      soup_server_message_pause(message);
      self->held_.push_back(static_cast<SoupServerMessage*>(g_object_ref(message)));
      return;
    }
    if (response.delay.count() <= 0) {
      respond(message, response);
      return;
    }
    soup_server_message_pause(message);
    struct Pending {
      LoopbackServer* server;
      SoupServerMessage* message;
      LoopbackResponse response;
      guint id = 0;
    };
    auto* pending = new Pending{self, static_cast<SoupServerMessage*>(g_object_ref(message)),
                                std::move(response)};
    pending->id = g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(pending->response.delay.count()),
        [](gpointer p) -> gboolean {
          auto* pending = static_cast<Pending*>(p);
          std::erase(pending->server->timers_, pending->id);
          respond(pending->message, pending->response);
          soup_server_message_unpause(pending->message);
          return G_SOURCE_REMOVE;
        },
        pending,
        [](gpointer p) {
          auto* pending = static_cast<Pending*>(p);
          g_object_unref(pending->message);
          delete pending;
        });
    self->timers_.push_back(pending->id);
  }

  Family family_;
  SoupServer* server_ = nullptr;
  int port_ = 0;
  std::map<std::string, LoopbackResponder> routes_;
  mutable std::mutex mutex_;
  std::vector<LoopbackRequest> requests_;
  std::vector<guint> timers_;
  std::vector<SoupServerMessage*> held_;
  // Handshakes answered and not yet written; connections taken after the handshake.
  std::vector<SoupServerMessage*> upgrading_;
  std::vector<GIOStream*> webSockets_;
};

}  // namespace kvn::test
