#include "KavennaApp/Browse/PageAdjustmentCursorFactory.hpp"

#include <cmath>
#include <memory>

#include <cairo.h>
#include <glib.h>

namespace kvn::PageAdjustmentCursorFactory {

namespace {

constexpr int points = 28;
constexpr int scale = 2;

void roundedRectangle(cairo_t* cr, double x, double y, double width, double height,
                      double radius) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + width - radius, y + radius, radius, -M_PI / 2, 0);
  cairo_arc(cr, x + width - radius, y + height - radius, radius, 0, M_PI / 2);
  cairo_arc(cr, x + radius, y + height - radius, radius, M_PI / 2, M_PI);
  cairo_arc(cr, x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// An eraser tilted by 45 degrees in the 18 × 18 point square at (5, 5): its outline in white,
// its rubber end filled, and the line it wipes along beneath it.
void drawEraser(cairo_t* cr) {
  cairo_save(cr);
  cairo_translate(cr, 14, 13);
  cairo_rotate(cr, -M_PI / 4);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_set_line_width(cr, 1.6);
  roundedRectangle(cr, -8, -3.5, 16, 7, 1.5);
  cairo_stroke(cr);
  roundedRectangle(cr, -8, -3.5, 6.5, 7, 1.5);
  cairo_fill(cr);
  cairo_restore(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_set_line_width(cr, 1.6);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_move_to(cr, 11, 21.5);
  cairo_line_to(cr, 21, 21.5);
  cairo_stroke(cr);
}

cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

std::optional<std::string> eraserDataURL(Colour background) {
  const std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, points * scale, points * scale),
      &cairo_surface_destroy);
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
  const std::unique_ptr<cairo_t, decltype(&cairo_destroy)> context(cairo_create(surface.get()),
                                                                   &cairo_destroy);
  cairo_t* cr = context.get();
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) return std::nullopt;
  cairo_scale(cr, scale, scale);
  roundedRectangle(cr, 1, 1, points - 2, points - 2, 6);
  cairo_set_source_rgb(cr, background.red, background.green, background.blue);
  cairo_fill_preserve(cr);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.85);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  drawEraser(cr);
  cairo_surface_flush(surface.get());
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) return std::nullopt;

  std::string png;
  if (cairo_surface_write_to_png_stream(surface.get(), &appendBytes, &png) !=
          CAIRO_STATUS_SUCCESS ||
      png.empty()) {
    return std::nullopt;
  }
  const std::unique_ptr<gchar, decltype(&g_free)> encoded(
      g_base64_encode(reinterpret_cast<const guchar*>(png.data()), png.size()), &g_free);
  if (!encoded) return std::nullopt;
  return std::string("data:image/png;base64,") + encoded.get();
}

}  // namespace kvn::PageAdjustmentCursorFactory
