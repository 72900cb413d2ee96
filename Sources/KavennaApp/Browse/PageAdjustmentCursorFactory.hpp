#pragma once

#include <optional>
#include <string>

namespace kvn {

// The eraser badge that follows the pointer in a pane in adjustment mode, in place of the
// cursor.
namespace PageAdjustmentCursorFactory {

// A colour with components in 0...1.
struct Colour {
  double red = 0;
  double green = 0;
  double blue = 0;
};

// The accent blue of the desktop's default theme.
inline constexpr Colour systemBlue{.red = 0x35 / 255.0, .green = 0x84 / 255.0, .blue = 0xe4 / 255.0};

// A 28 × 28 point badge (drawn at twice that many pixels, for sharp high-density screens): a
// rounded square of `background`, corner radius 6, inset by 1 point and edged in translucent
// white, with a white eraser in its middle. "data:image/png;base64," and the PNG's Base64 text;
// none when the image cannot be made.
std::optional<std::string> eraserDataURL(Colour background = systemBlue);

}  // namespace PageAdjustmentCursorFactory

}  // namespace kvn
