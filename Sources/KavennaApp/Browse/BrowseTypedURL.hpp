#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kvn {

// The URLs of the browse window's panes as texts: what a typed URL becomes, and the one form in
// which two URLs are compared. Pure; callable from any thread.
namespace BrowseTypedURL {

// The page a typed text names: trimmed of white space and line breaks, with "https://" put in
// front when it contains no "://" anywhere, without any user name and password, in its absolute
// form (see absoluteString). None for an empty text, a text that is not a URL with a host, or a
// URL that host safety refuses for capturing.
std::optional<std::string> fromTypedText(std::string_view text);

// A user name and password typed into a URL ("http://user:password@host/"), percent-decoded.
struct TypedCredential {
  std::string user;
  std::string password;
};
// The credential a typed text carries, for the page fromTypedText names; none when it carries
// none or names no page.
std::optional<TypedCredential> credential(std::string_view text);

// The form in which the web engine reports a URL: the scheme and the host in lower case (a
// non-ASCII host in its ASCII form), a default port left out, and "/" for an empty path of an
// http or https URL. Two URLs of one page compare equal in this form however they were typed. A
// text that does not parse comes back unchanged.
std::string absoluteString(std::string_view url);

}  // namespace BrowseTypedURL

}  // namespace kvn
