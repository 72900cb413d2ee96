#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvn {

// The parts of an absolute URL text as GLib's URI parser splits it, without resolving against
// a base. Every part but the host is kept in its encoded form, so that a percent-escaped
// delimiter stays data; the host is kept as written (no IDN conversion), with the brackets of an
// IPv6 literal removed. This is the one URL splitter of the core: normalisation, host rules and
// link acceptance all read URLs through it. Pure; callable from any thread.
struct URLComponents {
  // One item of a query: the text before the first "=" and, when there is an "=", the text
  // after it, both percent-decoded ("+" stays a plus sign).
  struct QueryItem {
    std::string name;
    std::optional<std::string> value;

    bool operator==(const QueryItem&) const = default;
  };

  std::string scheme;
  std::optional<std::string> userInfo;
  std::optional<std::string> host;
  // The explicit port, or -1 when the URL names none.
  int port = -1;
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  // The parts of `text`, or none when it is not an absolute URL (a scheme is required) or holds
  // a NUL character, which the C parser would silently take as the end of the text.
  static std::optional<URLComponents> parse(std::string_view text);

  // The scheme in lower case (ASCII; schemes are ASCII by definition).
  std::string lowercasedScheme() const;

  // The host as a web engine resolves it: percent-escapes decoded and a non-ASCII name converted
  // to its ASCII (IDN) form, which also maps full-width digits and dots to ASCII ones; an IPv6
  // literal comes back as written. None when there is no host, or when it does not decode to a
  // host name (an escaped NUL, invalid UTF-8, a name IDN conversion refuses). Letter case is
  // kept.
  std::optional<std::string> resolvedHost() const;

  // The resolved host when it can name a web server: an IPv6 address, or a name that is not
  // empty and holds none of the characters a host may never hold (control characters, space,
  // DEL and # % / : < > ? @ [ \ ] ^ |, which web engines refuse in a host). None otherwise: the
  // text "not a url" with "https://" in front parses with the host "not a url", which no server
  // has.
  std::optional<std::string> wellFormedHost() const;

  // True when the URL names a web page: its scheme, in any letter case, is http or https, and it
  // has a well-formed host. Every road by which a page address comes in asks this.
  bool namesWebPage() const;

  // The query split at "&" into items; an absent query gives no items. None when an item does
  // not percent-decode (a broken escape or an escaped NUL).
  std::optional<std::vector<QueryItem>> queryItems() const;
};

}  // namespace kvn
