#pragma once

namespace kvn {

// Which bands of the viewport repeat while the page scrolls: the top band of 160 points (a fixed
// header) and the bottom band of 200 points (a fixed footer). Consecutive tiles overlap by the
// repeating bands, which are then cut from every tile but one.
struct CaptureOverlapDecision {
  bool top = false;
  bool bottom = false;

  bool operator==(const CaptureOverlapDecision&) const = default;
};

}  // namespace kvn
