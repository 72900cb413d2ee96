/*
 * Turns loosely typed settings values into a size a window can open at, and writes such a size
 * back. Reading only collects the values; checking and clamping happen afterwards on those values
 * alone, so `restored` touches neither the store nor a display. Writing compares each value with
 * the store first.
 */
#include "KavennaApp/Shell/MainWindowFrame.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace kvn {

namespace {

// The stored length when it is an integer window length, else none.
std::optional<int> storedLength(const std::optional<UserDefaults::Value>& value) {
  if (!value) return std::nullopt;
  const auto* length = std::get_if<std::int64_t>(&*value);
  // The range is tested on the 64-bit value, so the cast to int below cannot change the number.
  if (!length || *length < 1 || *length > MainWindowFrame::largestStoredLength) {
    return std::nullopt;
  }
  return static_cast<int>(*length);
}

int fittedLength(int length, int minimum, std::optional<int> available) {
  // The minimum is applied last so that it wins: length 1500 with 800 available and minimum 960
  // becomes 800, then 960.
  if (available) length = std::min(length, *available);
  return std::max(length, minimum);
}

// Writes the value unless the store holds it already, so closing an unchanged window writes
// nothing.
void storeIfChanged(UserDefaults& defaults, std::string_view key, UserDefaults::Value value) {
  if (defaults.object(key) != value) defaults.set(key, std::move(value));
}

}  // namespace

MainWindowFrame MainWindowFrame::restored(const Stored& stored, Size minimum,
                                          std::optional<MonitorWorkarea> workarea) {
  const std::optional<int> width = storedLength(stored.width);
  const std::optional<int> height = storedLength(stored.height);
  // One unusable length discards both: a stored 1400 × 0 opens at the minimum width and height,
  // not at 1400 by a substitute height.
  const bool sizeKept = width && height;
  const auto* maximized = stored.maximized ? std::get_if<bool>(&*stored.maximized) : nullptr;
  return {
      .width = fittedLength(sizeKept ? *width : minimum.width, minimum.width,
                            workarea ? std::optional(workarea->width) : std::nullopt),
      .height = fittedLength(sizeKept ? *height : minimum.height, minimum.height,
                             workarea ? std::optional(workarea->height) : std::nullopt),
      .maximized = maximized && *maximized,
  };
}

MainWindowFrame::Stored MainWindowFrame::read(const UserDefaults& defaults) {
  return {
      .width = defaults.object(widthKey),
      .height = defaults.object(heightKey),
      .maximized = defaults.object(maximizedKey),
  };
}

void MainWindowFrame::write(UserDefaults& defaults) const {
  if (width >= 1 && height >= 1) {
    // Widened to 64 bits because `storedLength` accepts no other integer type when the value is
    // read back.
    storeIfChanged(defaults, widthKey, std::int64_t{width});
    storeIfChanged(defaults, heightKey, std::int64_t{height});
  }
  storeIfChanged(defaults, maximizedKey, maximized);
}

}  // namespace kvn
