/*
 * Runs a SOCKS5 proxy on the loopback interface that connects only where the configured filters
 * allow. One acceptor thread gives each accepted connection a detached thread, which does the
 * handshake, resolves and checks the addresses, connects and copies bytes both ways. The user name
 * a client signs in with selects its grant, the origin that is judged by the more specific filter.
 * The threads share `State`, whose mutex guards the connection list, the grants and the counters.
 * Other threads only shut a connection's sockets; its own thread closes them, and the destructor
 * waits until the list is empty.
 */
#include "KVNPlatform/Egress/EgressProxy.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <system_error>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/random.h>
#include <unistd.h>

namespace kvn {

namespace {

using Clock = std::chrono::steady_clock;

// SOCKS5 (RFC 1928) and its username/password authentication (RFC 1929).
constexpr std::uint8_t socksVersion = 5;
// The password exchange has a version number of its own, so its messages start with 1 and not with
// 5.
constexpr std::uint8_t passwordAuthVersion = 1;
constexpr std::uint8_t methodPassword = 2;
constexpr std::uint8_t methodNoneAcceptable = 0xFF;
constexpr std::uint8_t commandConnect = 1;
constexpr std::uint8_t addressIPv4 = 1;
constexpr std::uint8_t addressName = 3;
constexpr std::uint8_t addressIPv6 = 4;
constexpr std::uint8_t replySucceeded = 0;
constexpr std::uint8_t replyGeneralFailure = 1;
constexpr std::uint8_t replyNotAllowed = 2;
constexpr std::uint8_t replyHostUnreachable = 4;
constexpr std::uint8_t replyConnectionRefused = 5;
constexpr std::uint8_t replyCommandNotSupported = 7;
constexpr std::uint8_t replyAddressTypeNotSupported = 8;

// One direction's buffer while relaying: large enough that loopback transfers of page images
// move in few system calls.
constexpr std::size_t relayBufferSize = 64 * 1024;
// Pending connections the kernel holds before the acceptor takes them.
constexpr int listenBacklog = 256;
// How long a newcomer waits for the threads of dropped connections to end.
constexpr std::chrono::seconds droppedThreadsWait{2};
// Bytes of randomness in a user name and in the secret.
constexpr std::size_t tokenBytes = 16;

std::string randomToken() {
  std::array<std::uint8_t, tokenBytes> bytes{};
  std::size_t filled = 0;
  // The call may deliver fewer bytes than asked for or be interrupted, so the loop goes on from
  // where it stopped.
  while (filled < bytes.size()) {
    const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "getrandom");
    }
    filled += static_cast<std::size_t>(got);
  }
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  for (const auto byte : bytes) {
    // The high half comes first, so byte 0x3F gives "3f". Sixteen bytes make 32 characters, none
    // of which needs escaping in a URI.
    text.push_back(digits[byte >> 4]);
    text.push_back(digits[byte & 0xF]);
  }
  return text;
}

// Compares without an early exit, so the time taken tells nothing about the secret.
bool sameSecret(const std::string& a, const std::string& b) {
  // The length may show, as every secret has the same 32 characters.
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return difference == 0;
}

// Never negative, because poll takes a negative timeout as no limit. Less than a millisecond
// rounds down to 0, which the read and write loops treat as expired.
int millisecondsUntil(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::max<std::int64_t>(0, left.count()));
}

// Reads exactly `size` bytes from a non-blocking socket before `deadline`.
bool readExactly(int fd, std::uint8_t* into, std::size_t size, Clock::time_point deadline) {
  std::size_t done = 0;
  // A size of zero, as for an empty password, succeeds without touching the socket.
  while (done < size) {
    // Reads first and polls only when nothing is there, so bytes that have already arrived are
    // taken without a wait.
    const ssize_t got = recv(fd, into + done, size - done, 0);
    if (got > 0) {
      done += static_cast<std::size_t>(got);
      continue;
    }
    // The peer ended its stream before all the bytes came.
    if (got == 0) return false;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    pollfd waiting{.fd = fd, .events = POLLIN, .revents = 0};
    const int timeout = millisecondsUntil(deadline);
    if (timeout == 0 || poll(&waiting, 1, timeout) <= 0) return false;
  }
  return true;
}

// Sends all the bytes before `deadline`; on failure a part may already be out. Without
// MSG_NOSIGNAL, writing to a closed peer would raise SIGPIPE, which by default ends the process.
bool writeAll(int fd, const std::uint8_t* bytes, std::size_t size, Clock::time_point deadline) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t sent = send(fd, bytes + done, size - done, MSG_NOSIGNAL);
    if (sent > 0) {
      done += static_cast<std::size_t>(sent);
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    pollfd waiting{.fd = fd, .events = POLLOUT, .revents = 0};
    const int timeout = millisecondsUntil(deadline);
    if (timeout == 0 || poll(&waiting, 1, timeout) <= 0) return false;
  }
  return true;
}

// Gives the addresses in the resolver's order without repeats, and an empty list on failure. It
// takes no deadline, so a slow resolver holds the calling thread until it answers.
std::vector<IPAddress> systemResolve(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Asking for one socket type keeps each address from being listed once per type.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_ADDRCONFIG;
  addrinfo* list = nullptr;
  std::vector<IPAddress> addresses;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0) return addresses;
  for (const addrinfo* entry = list; entry; entry = entry->ai_next) {
    const auto address = IPAddress::fromSocketAddress(*entry->ai_addr, entry->ai_addrlen);
    if (address && std::find(addresses.begin(), addresses.end(), *address) == addresses.end()) {
      addresses.push_back(*address);
    }
  }
  freeaddrinfo(list);
  return addresses;
}

// Connects a new socket to `address` before `deadline`; -1 when it fails.
int connectTo(const sockaddr_storage& address, socklen_t length, Clock::time_point deadline) {
  const int fd = socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) return fd;
  // A non-blocking connect normally ends up here with EINPROGRESS; any other error is final.
  if (errno != EINPROGRESS) {
    close(fd);
    return -1;
  }
  pollfd waiting{.fd = fd, .events = POLLOUT, .revents = 0};
  int error = 0;
  socklen_t errorLength = sizeof error;
  // Becoming writable only says that the attempt is over. SO_ERROR tells whether it succeeded, so
  // both have to be asked.
  if (poll(&waiting, 1, millisecondsUntil(deadline)) <= 0 ||
      getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &errorLength) != 0 || error != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// One direction of a relayed connection.
struct Direction {
  int from = -1;
  int to = -1;
  std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(relayBufferSize);
  // The bytes still to be sent lie from `start` up to `end`, not including `end`; the buffer is
  // empty when the two are equal.
  std::size_t start = 0;
  std::size_t end = 0;
  // `sourceEnded` means that no more bytes will come in. `finished` means that the end was passed
  // on, or that the receiver is gone.
  bool sourceEnded = false;
  bool finished = false;

  // Reads only into an empty buffer, so a slow receiver holds its sender back and memory stays at
  // 64 KiB per direction.
  bool wantsRead() const { return !sourceEnded && start == end; }
  bool wantsWrite() const { return start < end; }

  // False on a failure that ends the whole connection.
  bool read() {
    const ssize_t got = recv(from, buffer.data(), buffer.size(), 0);
    if (got > 0) {
      start = 0;
      end = static_cast<std::size_t>(got);
      return true;
    }
    if (got == 0) {
      sourceEnded = true;
      return true;
    }
    // A wake-up that brought no bytes is no failure; the relay polls again.
    return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK;
  }

  // May send a part only: with 1000 bytes waiting and 400 taken, `start` becomes 400 and the other
  // 600 wait for the next round.
  bool write() {
    const ssize_t sent = send(to, buffer.data() + start, end - start, MSG_NOSIGNAL);
    if (sent > 0) {
      start += static_cast<std::size_t>(sent);
      return true;
    }
    return sent < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK);
  }

  // Passes the end of the stream on once everything before it was written.
  void finishIfDrained() {
    if (!finished && sourceEnded && start == end) {
      // Shuts the sending half only, so a client that has ended its request can still receive the
      // answer.
      shutdown(to, SHUT_WR);
      finished = true;
    }
  }
};

// Copies both ways until both sides ended their streams, or one failed.
void relay(int client, int upstream) {
  Direction outward{.from = client, .to = upstream};
  Direction inward{.from = upstream, .to = client};
  // A side that hung up after its last byte is polled no more (poll would report it at once,
  // again and again), and nothing more can be written to it.
  bool clientGone = false;
  bool upstreamGone = false;
  while (!(outward.finished && inward.finished)) {
    // poll ignores an entry with a negative descriptor and reports nothing for it.
    pollfd fds[2] = {{.fd = clientGone ? -1 : client, .events = 0, .revents = 0},
                     {.fd = upstreamGone ? -1 : upstream, .events = 0, .revents = 0}};
    if (outward.wantsRead()) fds[0].events |= POLLIN;
    if (inward.wantsWrite()) fds[0].events |= POLLOUT;
    if (inward.wantsRead()) fds[1].events |= POLLIN;
    if (outward.wantsWrite()) fds[1].events |= POLLOUT;
    // Waits without a limit; an idle relay wakes when the destructor shuts its sockets.
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    const short failed = POLLERR | POLLNVAL;
    if ((fds[0].revents & failed) || (fds[1].revents & failed)) return;
    // A hang-up may arrive while bytes are still unread, so it counts as readable until recv
    // reports the end.
    const short readable = POLLIN | POLLHUP;
    if ((fds[0].revents & readable) && outward.wantsRead() && !outward.read()) return;
    if ((fds[1].revents & readable) && inward.wantsRead() && !inward.read()) return;
    if ((fds[1].revents & POLLOUT) && outward.wantsWrite() && !outward.write()) return;
    if ((fds[0].revents & POLLOUT) && inward.wantsWrite() && !inward.write()) return;
    // Waits until the client's stream has been read to its end. What was meant for the client is
    // given up, while `outward` may still hold bytes to send upstream.
    if ((fds[0].revents & POLLHUP) && outward.sourceEnded) {
      clientGone = true;
      inward.finished = true;
    }
    if ((fds[1].revents & POLLHUP) && inward.sourceEnded) {
      upstreamGone = true;
      outward.finished = true;
    }
    // Has to run before the next poll: a direction that has ended and drained asks for no events,
    // so its end might otherwise never be passed on.
    outward.finishIfDrained();
    inward.finishIfDrained();
  }
}

}  // namespace

// Held through shared pointers by the proxy, the acceptor and the connection threads. A connection
// thread may still be notifying `ended` after the destructor has stopped waiting, and its share
// keeps the condition alive for that.
struct EgressProxy::State {
  Configuration configuration;
  int listener = -1;
  // A pipe: the destructor writes a byte into the second end to wake the acceptor from its poll.
  int wake[2] = {-1, -1};
  std::uint16_t port = 0;
  // One secret serves all users of this proxy; it is the user name that tells the grants apart.
  std::string secret = randomToken();

  mutable std::mutex mutex;
  std::condition_variable ended;
  bool stopping = false;
  // User name to the origin that its sessions authorised (none for none).
  std::map<std::string, std::optional<AuthorizedOrigin>> grants;

  // A live connection: the sockets that stopping the proxy, or dropping a handshake, shuts.
  struct Connection {
    std::uint64_t id = 0;
    int client = -1;
    // Stays -1 until the upstream connection is made, so the destructor can tell whether there is
    // a second socket to shut.
    int upstream = -1;
    bool handshaking = true;
    // Dropped to make room for a newcomer: its socket is shut and its thread is on its way out,
    // so it no longer counts against the limit (a slow machine must not let a flood of silent
    // clients fill the limit with connections that are already ending).
    bool dropped = false;
  };
  // In order of arrival, so the front handshake is the oldest.
  std::list<Connection> connections;
  // Connections are found by this number and not by descriptor, since the kernel reuses
  // descriptors.
  std::uint64_t nextId = 1;
  Counters counters;

  // Connections not dropped; what the limit and the counters count.
  std::size_t liveCount() const {
    return static_cast<std::size_t>(std::count_if(connections.begin(), connections.end(),
                                                  [](const Connection& c) { return !c.dropped; }));
  }

  // Dropped connections are left out here as well, because dropping one clears its `handshaking`
  // flag.
  std::size_t handshakingCount() const {
    return static_cast<std::size_t>(std::count_if(connections.begin(), connections.end(),
                                                  [](const Connection& c) { return c.handshaking; }));
  }

  // The caller must hold `mutex`, and should not keep the pointer past the lock, as the entry may
  // be erased after that.
  Connection* find(std::uint64_t id) {
    for (auto& connection : connections) {
      if (connection.id == id) return &connection;
    }
    return nullptr;
  }
};

namespace {

// What the client asked for. `literal` is set when it sent an address instead of a name, and
// `host` then holds that address as text, so it can be compared with a grant either way.
struct Request {
  std::string host;
  std::optional<IPAddress> literal;
  std::uint16_t port = 0;
  std::optional<EgressProxy::AuthorizedOrigin> grant;
};

// The connection's thread: the handshake, the decision, the connection and the relay.
class ConnectionRun {
 public:
  ConnectionRun(std::shared_ptr<EgressProxy::State> state, std::uint64_t id, int client)
      : state_(std::move(state)), id_(id), client_(client) {}

  void run() {
    // One deadline covers the whole handshake, so a client that sends a byte now and then does not
    // extend it.
    const auto deadline = Clock::now() + state_->configuration.handshakeTimeout;
    const std::optional<Request> request = handshake(deadline);
    if (request) {
      markHandshakeDone();
      serve(*request);
    }
    // Follows a failed handshake as well as a served request: this closes the client's socket and
    // takes the entry off the list that the destructor waits on.
    end();
  }

 private:
  bool reply(std::uint8_t code) {
    // The bound address is not used by our clients; it is sent as 0.0.0.0:0.
    const std::uint8_t message[] = {socksVersion, code, 0, addressIPv4, 0, 0, 0, 0, 0, 0};
    // Gets a time allowance of its own, because resolving and connecting may have outlasted the
    // handshake's deadline.
    return writeAll(client_, message, sizeof message,
                    Clock::now() + state_->configuration.handshakeTimeout);
  }

  // Takes the lock itself, so the caller must not hold it.
  void count(std::uint64_t EgressProxy::Counters::*field) {
    std::lock_guard lock(state_->mutex);
    ++(state_->counters.*field);
  }

  // The outer optional says whether the client may go on, the inner one which origin it was
  // granted. An empty outer value is a refusal; a filled one around an empty inner value is a
  // valid user without a grant.
  std::optional<std::optional<EgressProxy::AuthorizedOrigin>> authenticate(
      Clock::time_point deadline) {
    std::uint8_t header[2];
    if (!readExactly(client_, header, 2, deadline) || header[0] != socksVersion) return std::nullopt;
    std::array<std::uint8_t, 255> methods{};
    if (!readExactly(client_, methods.data(), header[1], deadline)) return std::nullopt;
    // Only the first header[1] entries were sent. The array has room for 255, the most that a
    // one-byte count can announce.
    const bool offersPassword =
        std::find(methods.begin(), methods.begin() + header[1], methodPassword) !=
        methods.begin() + header[1];
    if (!offersPassword) {
      count(&EgressProxy::Counters::refusedCredentials);
      const std::uint8_t refusal[] = {socksVersion, methodNoneAcceptable};
      writeAll(client_, refusal, sizeof refusal, deadline);
      return std::nullopt;
    }
    const std::uint8_t choice[] = {socksVersion, methodPassword};
    if (!writeAll(client_, choice, sizeof choice, deadline)) return std::nullopt;

    std::uint8_t version[2];
    if (!readExactly(client_, version, 2, deadline) || version[0] != passwordAuthVersion) {
      return std::nullopt;
    }
    std::string user(version[1], '\0');
    std::uint8_t passwordLength = 0;
    if (!readExactly(client_, reinterpret_cast<std::uint8_t*>(user.data()), user.size(), deadline) ||
        !readExactly(client_, &passwordLength, 1, deadline)) {
      return std::nullopt;
    }
    std::string password(passwordLength, '\0');
    if (!readExactly(client_, reinterpret_cast<std::uint8_t*>(password.data()), password.size(),
                     deadline)) {
      return std::nullopt;
    }
    std::optional<std::optional<EgressProxy::AuthorizedOrigin>> grant;
    {
      std::lock_guard lock(state_->mutex);
      const auto found = state_->grants.find(user);
      // A wrong secret and an unknown user name lead to the same answer, so the client does not
      // learn which of them failed.
      if (sameSecret(password, state_->secret) && found != state_->grants.end()) {
        grant = found->second;
      }
    }
    const std::uint8_t status[] = {passwordAuthVersion, static_cast<std::uint8_t>(grant ? 0 : 1)};
    if (!grant) {
      count(&EgressProxy::Counters::refusedCredentials);
      writeAll(client_, status, sizeof status, deadline);
      return std::nullopt;
    }
    if (!writeAll(client_, status, sizeof status, deadline)) return std::nullopt;
    return grant;
  }

  std::optional<Request> handshake(Clock::time_point deadline) {
    auto grant = authenticate(deadline);
    if (!grant) return std::nullopt;
    std::uint8_t header[4];
    if (!readExactly(client_, header, 4, deadline) || header[0] != socksVersion) return std::nullopt;
    if (header[1] != commandConnect) {
      reply(replyCommandNotSupported);
      return std::nullopt;
    }
    Request request;
    // This is the inner optional, which may be empty for a user without a grant.
    request.grant = *grant;
    if (header[3] == addressIPv4 || header[3] == addressIPv6) {
      IPAddress address;
      address.family = header[3] == addressIPv4 ? IPAddress::Family::v4 : IPAddress::Family::v6;
      // The address type decides how much is read; an IPv4 address fills only the first 4 bytes.
      if (!readExactly(client_, address.bytes.data(), header[3] == addressIPv4 ? 4 : 16, deadline)) {
        return std::nullopt;
      }
      request.literal = address;
      request.host = address.text();
    } else if (header[3] == addressName) {
      std::uint8_t length = 0;
      if (!readExactly(client_, &length, 1, deadline)) return std::nullopt;
      // The name comes with a length and no terminator, so it may hold any byte, even zero;
      // `addressesOf` turns that case away.
      request.host.assign(length, '\0');
      if (!readExactly(client_, reinterpret_cast<std::uint8_t*>(request.host.data()), length,
                       deadline)) {
        return std::nullopt;
      }
    } else {
      reply(replyAddressTypeNotSupported);
      return std::nullopt;
    }
    std::uint8_t port[2];
    if (!readExactly(client_, port, 2, deadline)) return std::nullopt;
    // The high byte comes first: 0x01 and 0xBB give 443.
    request.port = static_cast<std::uint16_t>((port[0] << 8) | port[1]);
    return request;
  }

  // From here on the acceptor no longer picks this connection to make room. If it was dropped
  // already, `dropped` stays set.
  void markHandshakeDone() {
    std::lock_guard lock(state_->mutex);
    if (auto* connection = state_->find(id_)) connection->handshaking = false;
  }

  // Looks for an address in the request or in the host's text first and asks a resolver only for
  // real names. An empty list makes `serve` answer that the host is unreachable.
  std::vector<IPAddress> addressesOf(const Request& request, const std::string& host) const {
    if (request.literal) return {*request.literal};
    if (const auto literal = IPAddress::parse(host)) return {*literal};
    // The system resolver reads up to a zero byte, so a name holding one would be looked up as a
    // shorter name than the one compared with the grant.
    if (host.empty() || host.find('\0') != std::string::npos) return {};
    const auto& resolve = state_->configuration.resolve;
    return resolve ? resolve(host) : systemResolve(host);
  }

  void serve(const Request& request) {
    const std::string host = EgressProxy::comparisonHost(request.host);
    // Host and port must both match the grant. A match only selects the other filter; the
    // addresses are still checked.
    const bool authorised = request.grant &&
                            EgressProxy::comparisonHost(request.grant->host) == host &&
                            request.grant->port == request.port;
    const auto& filter = authorised ? state_->configuration.allowsAuthorizedAddress
                                    : state_->configuration.allowsAddress;
    const std::vector<IPAddress> addresses = addressesOf(request, host);
    if (addresses.empty()) {
      reply(replyHostUnreachable);
      return;
    }
    // The addresses that pass the filter are kept and connected to as they are. Resolving the name
    // again could give an address that was never checked.
    std::vector<std::pair<sockaddr_storage, socklen_t>> targets;
    for (const auto& address : addresses) {
      sockaddr_storage storage;
      const socklen_t length = address.socketAddress(request.port, storage);
      // One refused address refuses the whole request, even when others would pass, and a filter
      // that is not set refuses as well.
      if (!filter || !filter(reinterpret_cast<const sockaddr&>(storage), length)) {
        count(&EgressProxy::Counters::refusedDestinations);
        reply(replyNotAllowed);
        return;
      }
      targets.emplace_back(storage, length);
    }
    int upstream = -1;
    for (const auto& [storage, length] : targets) {
      // Each address gets the full time allowance, so three that do not answer take three times
      // `connectTimeout`.
      upstream = connectTo(storage, length, Clock::now() + state_->configuration.connectTimeout);
      if (upstream >= 0) break;
    }
    if (upstream < 0) {
      reply(replyConnectionRefused);
      return;
    }
    {
      std::lock_guard lock(state_->mutex);
      auto* connection = state_->find(id_);
      // The destructor may have begun while this thread was connecting. Under the lock, either
      // `stopping` is seen and the socket is closed here, or the socket is recorded before the
      // destructor walks the list.
      if (state_->stopping || !connection) {
        close(upstream);
        return;
      }
      connection->upstream = upstream;
      ++state_->counters.connected;
    }
    const int noDelay = 1;
    // Sends small pieces upstream at once instead of holding them back to be joined with later
    // ones.
    setsockopt(upstream, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    // The client takes everything after the reply as the server's bytes, so the whole reply must
    // be out before the relay starts.
    if (reply(replySucceeded)) relay(client_, upstream);
  }

  void end() {
    int upstream = -1;
    {
      std::lock_guard lock(state_->mutex);
      auto found = std::find_if(state_->connections.begin(), state_->connections.end(),
                                [this](const auto& c) { return c.id == id_; });
      if (found != state_->connections.end()) {
        upstream = found->upstream;
        state_->connections.erase(found);
      }
      // Closed under the lock: nobody shuts a descriptor number that was reused meanwhile.
      close(client_);
      if (upstream >= 0) close(upstream);
      state_->counters.liveConnections = state_->liveCount();
    }
    // Wakes the destructor, and an acceptor that waits for dropped threads to leave.
    state_->ended.notify_all();
  }

  std::shared_ptr<EgressProxy::State> state_;
  std::uint64_t id_;
  int client_;
};

void acceptLoop(const std::shared_ptr<EgressProxy::State>& state) {
  for (;;) {
    pollfd fds[2] = {{.fd = state->listener, .events = POLLIN, .revents = 0},
                     {.fd = state->wake[0], .events = POLLIN, .revents = 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Looked at before the listener, so a request to stop goes ahead of clients that are still
    // waiting.
    if (fds[1].revents) return;
    const int client = accept4(state->listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client < 0) continue;
    std::uint64_t id = 0;
    {
      std::unique_lock lock(state->mutex);
      ++state->counters.accepted;
      // Dropped connections still hold a thread until it notices; twice the limit bounds them.
      // A newcomer within the limit waits for those threads, which end as soon as they run, rather
      // than being turned away for them: on a busy machine a flood of silent connections, each
      // dropping an older one, could otherwise keep every other client out.
      const std::size_t limit = state->configuration.maximumConnections;
      // With a limit of 100, the wait starts only when fewer than 100 connections are live but the
      // list, dropped ones included, has reached 200.
      if (!state->stopping && state->liveCount() < limit &&
          state->connections.size() >= 2 * limit) {
        state->ended.wait_for(lock, droppedThreadsWait, [&] {
          return state->stopping || state->connections.size() < 2 * limit;
        });
      }
      // All the conditions are tested again, because the wait gives up the lock and may also run
      // out of time.
      if (state->stopping || state->liveCount() >= state->configuration.maximumConnections ||
          state->connections.size() >= 2 * state->configuration.maximumConnections) {
        ++state->counters.turnedAway;
        close(client);
        continue;
      }
      if (state->handshakingCount() >= state->configuration.maximumHandshakes) {
        // The oldest pending handshake makes room: its thread sees the shut socket and ends.
        for (auto& connection : state->connections) {
          if (!connection.handshaking) continue;
          // Takes the entry out of the handshake count at once, so that the next newcomer drops a
          // different one.
          connection.handshaking = false;
          connection.dropped = true;
          // Shut and not closed: the connection's thread may be using the descriptor, and a closed
          // number could be reused under it.
          shutdown(connection.client, SHUT_RDWR);
          ++state->counters.turnedAway;
          break;
        }
      }
      id = state->nextId++;
      // Listed before its thread starts, so the thread finds its own entry and the destructor
      // knows about the connection.
      state->connections.push_back({.id = id, .client = client});
      state->counters.liveConnections = state->liveCount();
      state->counters.peakConnections =
          std::max(state->counters.peakConnections, state->counters.liveConnections);
    }
    // Detached, as the list together with `ended` does the work of joining.
    std::thread([state, id, client] { ConnectionRun(state, id, client).run(); }).detach();
  }
}

}  // namespace

EgressProxy::EgressProxy(Configuration configuration) : state_(std::make_shared<State>()) {
  state_->configuration = std::move(configuration);
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) throw std::system_error(errno, std::generic_category(), "egress proxy socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, which getsockname reads back below.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, listenBacklog) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      pipe2(state_->wake, O_CLOEXEC) != 0) {
    // Saved first, because closing the socket may change errno.
    const int error = errno;
    close(listener);
    throw std::system_error(error, std::generic_category(), "egress proxy listener");
  }
  state_->listener = listener;
  state_->port = ntohs(address.sin_port);
  // Started last, since the thread reads the listener, the pipe and the configuration without the
  // lock.
  acceptor_ = std::thread([state = state_] { acceptLoop(state); });
}

// The order matters. Once the acceptor has been joined no entry can be added, so shutting the
// listed sockets reaches every connection, and the wait then lasts until each thread has removed
// its entry.
EgressProxy::~EgressProxy() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  const std::uint8_t byte = 1;
  [[maybe_unused]] const auto written = write(state_->wake[1], &byte, 1);
  acceptor_.join();
  std::unique_lock lock(state_->mutex);
  for (const auto& connection : state_->connections) {
    // Wakes a thread that is polling or reading on the socket; the thread closes the descriptor
    // itself in `end`.
    shutdown(connection.client, SHUT_RDWR);
    if (connection.upstream >= 0) shutdown(connection.upstream, SHUT_RDWR);
  }
  // A connection thread inside the system resolver ends when the resolver returns.
  state_->ended.wait(lock, [this] { return state_->connections.empty(); });
  lock.unlock();
  close(state_->listener);
  close(state_->wake[0]);
  close(state_->wake[1]);
}

std::uint16_t EgressProxy::port() const { return state_->port; }

// Asking again for an equal origin gives the same user name and so the same URI. Without an origin
// the user has no grant, and its requests go through the ordinary filter.
std::string EgressProxy::proxyURI(const std::optional<AuthorizedOrigin>& origin) {
  std::lock_guard lock(state_->mutex);
  std::string user;
  for (const auto& [name, granted] : state_->grants) {
    if (granted == origin) user = name;
  }
  if (user.empty()) {
    user = randomToken();
    // Grants are not taken back: the user name works for as long as the proxy lives.
    state_->grants.emplace(user, origin);
  }
  // The text contains the secret, so it should not reach a log.
  return "socks5://" + user + ":" + state_->secret + "@127.0.0.1:" + std::to_string(state_->port);
}

EgressProxy::Counters EgressProxy::counters() const {
  // The copy is made under the lock, so its figures belong to the same moment.
  std::lock_guard lock(state_->mutex);
  return state_->counters;
}

// Brings a host to one spelling, so that a request can be compared with a grant: "Example.COM."
// becomes "example.com" and "[::1]" loses its brackets.
std::string EgressProxy::comparisonHost(std::string_view host) {
  std::string text(host);
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
    text = text.substr(1, text.size() - 2);
  }
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  while (!text.empty() && text.back() == '.') text.pop_back();
  // An address is rewritten through `text`, the form `handshake` also gives to a binary address,
  // so the two compare equal.
  if (const auto address = IPAddress::parse(text)) return address->text();
  return text;
}

}  // namespace kvn
