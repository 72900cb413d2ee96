#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kvn {

// The status line and header fields of one HTTP response.
struct HTTPResponse {
  // The URL that was asked for when this response came back.
  std::string url;
  int statusCode = 0;
  // The body length the response announced, or -1 when it announced none (no Content-Length,
  // or a chunked body whose Content-Length does not count).
  std::int64_t expectedContentLength = -1;
  // In the order received, names and values trimmed of surrounding white space.
  std::vector<std::pair<std::string, std::string>> headerFields;

  // The value of the first field named `name`, compared without letter case.
  std::optional<std::string> headerValue(std::string_view name) const;

  // True for the statuses that send the client elsewhere with a Location field: 301, 302, 303,
  // 307 and 308.
  static bool isRedirectStatus(int statusCode);
};

}  // namespace kvn
