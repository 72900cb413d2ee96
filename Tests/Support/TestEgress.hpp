#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <netinet/in.h>

#include "KVNCaptureKit/Egress/WebEgress.hpp"
#include "KVNCaptureKit/Fetch/GuardedConnectionPolicy.hpp"
#include "KVNPlatform/Egress/IPAddress.hpp"

namespace kvn::test {

// The name that tests give a page server they treat as public: it resolves to 127.0.0.1, and the
// test egress admits exactly that server's port there.
inline constexpr const char* publicPageName = "public.test";

// Names that a page may use to reach this machine or the local network, each with the addresses
// the test resolver gives it: loopback, private ranges, the IPv6 forms that wrap a private or
// loopback IPv4 address, a name with several addresses of which one is private, and the
// machine's own interface addresses ("self-N.test"). Every one must be refused.
inline const std::map<std::string, std::vector<std::string>>& localNames() {
  static const std::map<std::string, std::vector<std::string>> names = [] {
    std::map<std::string, std::vector<std::string>> table = {
        {"loop4.test", {"127.0.0.1"}},
        {"loop6.test", {"::1"}},
        {"ten.test", {"10.0.0.7"}},
        {"lan.test", {"192.168.1.7"}},
        {"mapped-loop.test", {"::ffff:127.0.0.1"}},
        {"mapped.test", {"::ffff:10.0.0.7"}},
        {"sixtofour.test", {"2002:a00:7::1"}},
        // Teredo: server 65.54.227.120, client 10.0.0.7 stored inverted in the last four bytes.
        {"teredo.test", {"2001:0:4136:e378:8000:63bf:f5ff:fff8"}},
        {"nat64.test", {"64:ff9b::a00:7"}},
        {"several.test", {"127.0.0.1", "10.0.0.7", "::1"}},
    };
    int index = 0;
    for (const IPAddress& own : IPAddress::machineAddresses()) {
      table["self-" + std::to_string(index++) + ".test"] = {own.text()};
    }
    return table;
  }();
  return names;
}

// A web egress for tests: names resolve through localNames() (and publicPageName), never the
// system's resolver, and addresses are judged by the default GuardedConnectionPolicy, except
// 127.0.0.1 at `publicPagePort`. Nothing ever leaves loopback, also for an origin the user
// authorised: an address outside it that the policy would admit is refused all the same and
// recorded in `leaks`, for the test to fail on.
struct TestEgress {
  std::shared_ptr<std::vector<std::string>> leaks = std::make_shared<std::vector<std::string>>();
  // Every name the proxy resolved, in order: what reached it by name.
  std::shared_ptr<std::vector<std::string>> resolved = std::make_shared<std::vector<std::string>>();
  std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
  std::shared_ptr<WebEgress> egress;

  explicit TestEgress(std::uint16_t publicPagePort) {
    auto leakLog = leaks;
    auto resolvedLog = resolved;
    auto lock = mutex;
    WebEgress::Configuration configuration;
    configuration.resolve = [resolvedLog, lock](const std::string& host) {
      {
        std::lock_guard guard(*lock);
        resolvedLog->push_back(host);
      }
      std::vector<IPAddress> addresses;
      if (host == publicPageName) return std::vector<IPAddress>{*IPAddress::parse("127.0.0.1")};
      if (const auto found = localNames().find(host); found != localNames().end()) {
        for (const auto& text : found->second) addresses.push_back(*IPAddress::parse(text));
      }
      return addresses;
    };
    // An address outside loopback that a filter admits is refused all the same and recorded.
    const auto keepOnLoopback = [leakLog, lock](const IPAddress& ip, bool allowed) {
      const bool loopback = ip.text().starts_with("127.") || ip.text() == "::1";
      if (allowed && !loopback) {
        std::lock_guard guard(*lock);
        leakLog->push_back(ip.text());
        return false;
      }
      return allowed;
    };
    configuration.allowsAddress = [publicPagePort, keepOnLoopback](const sockaddr& address,
                                                                   socklen_t length) {
      const auto ip = IPAddress::fromSocketAddress(address, length);
      if (!ip) return false;
      const std::uint16_t port =
          ntohs(ip->family == IPAddress::Family::v4
                    ? reinterpret_cast<const sockaddr_in&>(address).sin_port
                    : reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
      if (ip->text() == "127.0.0.1" && port == publicPagePort) return true;
      return keepOnLoopback(*ip, GuardedConnectionPolicy{}.allowsAddress(address, length));
    };
    // An origin the user authorised (a host on the local network) stays a loopback one too.
    configuration.allowsAuthorizedAddress = [keepOnLoopback](const sockaddr& address,
                                                             socklen_t length) {
      const auto ip = IPAddress::fromSocketAddress(address, length);
      return ip && keepOnLoopback(*ip, GuardedConnectionPolicy::allowsAuthorizedAddress(address, length));
    };
    egress = std::make_shared<WebEgress>(std::move(configuration));
  }

  std::vector<std::string> leaked() const {
    std::lock_guard guard(*mutex);
    return *leaks;
  }

  std::vector<std::string> resolvedNames() const {
    std::lock_guard guard(*mutex);
    return *resolved;
  }
};

}  // namespace kvn::test
