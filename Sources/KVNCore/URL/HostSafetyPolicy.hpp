#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvn {

// Which hosts the application may reach, with two strengths of rule.
//
// The capture rule decides what the user may open and capture. It allows the user's own network
// (private addresses and "localhost") and refuses only addresses that are never a web server a
// user means: this network (0.0.0.0/8), link-local (169.254.0.0/16, where cloud metadata
// services live, and fe80::/10), multicast and reserved space, and host texts that look like
// address literals but are malformed.
//
// The automatic-resource rule decides what the application may fetch, or let a page reach,
// without the user having named it: every private, loopback, link-local, shared,
// documentation, benchmarking and special-use address, and the local name suffixes, are
// refused.
//
// A host text may be read as an address in more than one way (octal or decimal parts, one to
// four parts); it is refused when any reading is refused. Stateless; callable from any thread.
namespace HostSafetyPolicy {

// True when the URL parses, names a web page (URLComponents::namesWebPage: http or https and a
// well-formed host) and the capture rule does not refuse the host.
bool isAllowedCaptureURL(std::string_view url);

// What an item record may hold as its page address: the same test, except that a host holding
// characters no host may hold passes. A record registered before such hosts were refused keeps
// loading, so the user still sees the item and can delete it; opening it is refused by
// isAllowedCaptureURL.
bool isAllowedRecordedURL(std::string_view url);

// The capture rule: true when the host must not be opened even at the user's request.
bool isBlockedCaptureHost(std::string_view host);

// The automatic-resource rule: true when the host must not be reached on the application's own
// initiative.
bool isBlockedAutomaticResourceHost(std::string_view host);

// ---- The steps of the rules, public so that each can be tested on its own ----

// The host as both rules judge it: trimmed of white space and line breaks, lower-cased, without
// the brackets of an IPv6 literal, without trailing dots, and without the zone of an IPv6
// address ("fe80::1%en0" becomes "fe80::1").
std::string normalizeAutomaticResourceHost(std::string_view host);

// Every IPv4 address a normalised host may be read as, as unsigned numbers with the first octet
// in the top byte: zero, one or two distinct addresses. Parts are read once with automatic
// radix ("0x" hexadecimal, a leading "0" octal) and once as decimal, and one to four parts
// combine the way classic address parsers combine them.
std::vector<std::uint32_t> parseIPv4Candidates(std::string_view normalizedHost);

// True when the host has one to four dot-separated parts, each empty, decimal digits, or "0x"
// followed by hexadecimal digits or by nothing: a text that address parsers may still take for
// an address although it gives no candidate (for example 1.2.3.999, 1..2 or 0x.0x.0x.0x, which
// web engines read as 0.0.0.0).
bool looksLikeIPv4Literal(std::string_view normalizedHost);

// The 16 bytes of an IPv6 address in network order, or none when the text is not a standard
// textual IPv6 address (embedded dotted quads included).
std::optional<std::array<std::uint8_t, 16>> parseIPv6(std::string_view normalizedHost);

// The IPv4 ranges of the automatic-resource rule.
bool isBlockedIPv4(std::uint32_t address);

// The IPv6 ranges of the automatic-resource rule, with embedded IPv4 addresses (mapped,
// translated, compatible, NAT64) and tunnel ends (6to4, Teredo) judged by the IPv4 ranges.
bool isBlockedIPv6(const std::array<std::uint8_t, 16>& address);

// The IPv4 host an IPv6 address reaches, when it is one of the forms that carry one: the address
// embedded in the last four bytes of the IPv4-mapped (::ffff:a.b.c.d), -translated
// (::ffff:0:a.b.c.d) and -compatible (::a.b.c.d) forms and behind the NAT64 prefix
// (64:ff9b::a.b.c.d), and the tunnel end of 6to4 (2002:AABB:CCDD::/48, the address in bytes 2 to
// 5) and Teredo (2001:0::/32, the client's address inverted in bytes 12 to 15), which relays
// carry to that IPv4 host.
std::optional<std::uint32_t> carriedIPv4(const std::array<std::uint8_t, 16>& address);

}  // namespace HostSafetyPolicy

}  // namespace kvn
