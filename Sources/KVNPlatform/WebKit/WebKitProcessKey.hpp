#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kvn {

// Names one web process as the process itself sees it: the inode of its process-ID namespace
// and its process ID inside that namespace. WebKit starts each web process in a sandbox of its
// own, where the process's own ID is that of the sandbox (usually 2) and only the namespace tells
// the processes apart; without the sandbox, the namespace is this process's own and the ID is the
// one this process sees.
struct WebKitProcessKey {
  std::uint64_t pidNamespace = 0;
  std::int64_t pid = 0;

  auto operator<=>(const WebKitProcessKey&) const = default;

  // The name of the message a web process sends to a view for each page it creates there, with
  // its key as a GVariant "(tx)" (namespace inode, process ID).
  static constexpr const char* messageName = "kvn-web-process";

  // The namespace inode of a "/proc/…/ns/pid" link's text ("pid:[4026531836]"); none for any
  // other text.
  static std::optional<std::uint64_t> namespaceOfLink(std::string_view link) {
    constexpr std::string_view prefix = "pid:[";
    if (!link.starts_with(prefix) || !link.ends_with(']')) return std::nullopt;
    const std::string_view digits = link.substr(prefix.size(), link.size() - prefix.size() - 1);
    if (digits.empty() || digits.size() > 19) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
  }
};

}  // namespace kvn
