#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kvn {

// One HTTP GET as the caller prepared it: the absolute URL and the header fields to send. The
// client adds no header field of its own, keeps no cookies and uses no cache, so nothing else
// needs saying here.
struct HTTPRequest {
  std::string url;
  // Sent in this order on the first request and on every redirect that is followed.
  std::vector<std::pair<std::string, std::string>> headerFields;
};

}  // namespace kvn
