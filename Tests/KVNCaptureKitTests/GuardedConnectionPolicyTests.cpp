#include <gtest/gtest.h>

#include <string>

#include "KVNCaptureKit/Fetch/GuardedConnectionPolicy.hpp"
#include "KVNPlatform/Egress/IPAddress.hpp"

namespace kvn {
namespace {

struct Judged {
  bool byDefault;
  bool forAuthorisedOrigin;
};

Judged judge(const std::string& text) {
  const auto address = IPAddress::parse(text);
  EXPECT_TRUE(address) << text;
  sockaddr_storage storage;
  const socklen_t length = address->socketAddress(80, storage);
  const auto& socketAddress = reinterpret_cast<const sockaddr&>(storage);
  return {GuardedConnectionPolicy{}.allowsAddress(socketAddress, length),
          GuardedConnectionPolicy::allowsAuthorizedAddress(socketAddress, length)};
}

TEST(GuardedConnectionPolicy, IPv6FormsThatWrapAnIPv4HostAreJudgedAsThatHost) {
  struct Case {
    const char* address;
    bool byDefault;
    bool forAuthorisedOrigin;
  };
  const Case cases[] = {
      // Public hosts, plain and wrapped.
      {"93.184.216.34", true, true},
      {"2002:5db8:d822::1", true, true},                     // 6to4 of 93.184.216.34
      {"2001:0:4136:e378:8000:63bf:a247:27dd", true, true},  // Teredo, client 93.184.216.34
      {"64:ff9b::5db8:d822", true, true},                    // NAT64 of 93.184.216.34
      // Private and loopback hosts: refused by default, allowed for an authorised origin.
      {"::ffff:10.0.0.7", false, true},
      {"::ffff:127.0.0.1", false, true},
      {"2002:a00:7::1", false, true},                        // 6to4 of 10.0.0.7
      {"2002:c0a8:107::", false, true},                      // 6to4 of 192.168.1.7
      {"2001:0:4136:e378:8000:63bf:f5ff:fff8", false, true}, // Teredo, client 10.0.0.7
      {"2001:0:4136:e378:8000:63bf:80ff:fffe", false, true}, // Teredo, client 127.0.0.1
      {"64:ff9b::a00:7", false, true},                       // NAT64 of 10.0.0.7
      {"64:ff9b::c0a8:107", false, true},                    // NAT64 of 192.168.1.7
      {"127.0.0.1", false, true},
      {"::1", false, false},
      {"10.0.0.7", false, true},
      {"fd00::2", false, true},
      // Never a web server a user means, in any form.
      {"169.254.169.254", false, false},
      {"::ffff:169.254.169.254", false, false},
      {"2002:a9fe:a9fe::", false, false},                    // 6to4 of 169.254.169.254
      {"2001:0:4136:e378:8000:63bf:5601:5601", false, false},// Teredo, client 169.254.169.254
      {"64:ff9b::a9fe:a9fe", false, false},                  // NAT64 of 169.254.169.254
      {"0.0.0.0", false, false},
      {"224.0.0.1", false, false},
      {"fe80::1", false, false},
      {"ff02::1", false, false},
  };
  for (const Case& c : cases) {
    const Judged judged = judge(c.address);
    EXPECT_EQ(judged.byDefault, c.byDefault) << c.address;
    EXPECT_EQ(judged.forAuthorisedOrigin, c.forAuthorisedOrigin) << c.address;
  }
}

TEST(GuardedConnectionPolicy, TheMachinesOwnAddressesAreRefusedByDefault) {
  const auto own = IPAddress::machineAddresses();
  ASSERT_FALSE(own.empty());
  for (const IPAddress& address : own) {
    EXPECT_FALSE(judge(address.text()).byDefault) << address.text();
    if (address.family == IPAddress::Family::v4) {
      EXPECT_FALSE(judge("::ffff:" + address.text()).byDefault) << address.text();
    }
  }
}

}  // namespace
}  // namespace kvn
