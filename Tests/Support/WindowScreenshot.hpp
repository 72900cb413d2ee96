#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtk/gtk.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/window.h>

#include "KVNPlatform/Base/GLibPtr.hpp"
#include "KavennaApp/Widgets/AppTheme.hpp"
#include "Support/MainLoop.hpp"

// Pictures of the application's windows, for people to look at (the screenshot tour and the
// screenshot tests): each picture is the window's own content, drawn by the window's renderer
// from a snapshot of its widgets, so nothing on the screen around it shows and no compositor is
// needed.
namespace kvn::test {

// The display languages and the themes pictures are made in, and the colour scheme and
// toolkit theme of each theme.
inline constexpr std::array<std::string_view, 2> screenshotLanguages = {"ja", "en"};
inline constexpr std::array<std::string_view, 2> screenshotThemes = {"light", "dark"};

inline AppTheme::ColorScheme colorSchemeOfTheme(std::string_view theme) {
  return theme == "dark" ? AppTheme::ColorScheme::dark : AppTheme::ColorScheme::light;
}

// The value of GTK_THEME for a process that draws in `theme`: the toolkit theme's own variant
// as well, so the picture shows the dark theme even where the application's variant does not
// take precedence over it.
inline std::string toolkitThemeOf(std::string_view theme) {
  return theme == "dark" ? "Default:dark" : "Default";
}

// A shown widget as its window's renderer (or `renderer`, realized for the widget's surface)
// draws it now; null while it has no size or draws nothing.
inline GObjectPtr<GdkTexture> widgetTexture(GtkWidget* widget, GskRenderer* renderer = nullptr) {
  const int width = gtk_widget_get_width(widget);
  const int height = gtk_widget_get_height(widget);
  GtkNative* native = gtk_widget_get_native(widget);
  if (!renderer) renderer = native ? gtk_native_get_renderer(native) : nullptr;
  if (width <= 0 || height <= 0 || !renderer) return nullptr;
  const GObjectPtr<GdkPaintable> paintable(gtk_widget_paintable_new(widget));
  GtkSnapshot* snapshot = gtk_snapshot_new();
  gdk_paintable_snapshot(paintable.get(), GDK_SNAPSHOT(snapshot), width, height);
  const std::unique_ptr<GskRenderNode, void (*)(GskRenderNode*)> node(
      gtk_snapshot_free_to_node(snapshot), [](GskRenderNode* node) {
        if (node) gsk_render_node_unref(node);
      });
  if (!node) return nullptr;
  const graphene_rect_t bounds =
      GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
  return GObjectPtr<GdkTexture>(gsk_renderer_render_texture(renderer, node.get(), &bounds));
}

// The window's content as its renderer draws it now; null while it has no size or draws
// nothing.
inline GObjectPtr<GdkTexture> windowTexture(Gtk::Window& window) {
  return widgetTexture(GTK_WIDGET(window.gobj()));
}

// The texture's pixels, for telling whether two renderings agree.
inline std::vector<std::uint8_t> texturePixels(GdkTexture* texture) {
  const int width = gdk_texture_get_width(texture);
  const int height = gdk_texture_get_height(texture);
  const auto stride = static_cast<std::size_t>(width) * 4;
  std::vector<std::uint8_t> pixels(stride * static_cast<std::size_t>(height));
  gdk_texture_download(texture, pixels.data(), stride);
  return pixels;
}

// Runs the default main context until the window is mapped with a size and two renderings a
// tenth of a second apart agree pixel for pixel, so layout, pending redraws and transitions
// have finished; or until `timeout` passes. Whether the window settled.
inline bool waitUntilSettled(Gtk::Window& window,
                             std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  constexpr std::chrono::milliseconds interval(100);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::vector<std::uint8_t> previous;
  while (std::chrono::steady_clock::now() < deadline) {
    runFor(interval);
    if (!window.get_mapped()) continue;
    const GObjectPtr<GdkTexture> texture = windowTexture(window);
    if (!texture) continue;
    std::vector<std::uint8_t> pixels = texturePixels(texture.get());
    if (pixels == previous) return true;
    previous = std::move(pixels);
  }
  return false;
}

// Writes the window's content as a PNG file; false when there is nothing to draw or the file
// cannot be written.
inline bool saveWindowPNG(Gtk::Window& window, const std::filesystem::path& file) {
  const GObjectPtr<GdkTexture> texture = windowTexture(window);
  return texture && gdk_texture_save_to_png(texture.get(), file.c_str());
}

// One picture per screenful of `scroller`, from where it stands down to its end, scrolling by
// nine tenths of a page so that no line falls between two pictures; the window settles before
// each. `fileForPart(n)` names picture n, counted from 1. Returns the files that could not be
// written.
inline std::vector<std::filesystem::path> saveEveryScreenful(
    Gtk::Window& window, Gtk::ScrolledWindow& scroller,
    const std::function<std::filesystem::path(int)>& fileForPart) {
  std::vector<std::filesystem::path> failed;
  const Glib::RefPtr<Gtk::Adjustment> adjustment = scroller.get_vadjustment();
  for (int part = 1;; ++part) {
    waitUntilSettled(window);
    const std::filesystem::path file = fileForPart(part);
    if (!saveWindowPNG(window, file)) failed.push_back(file);
    const double bottom = adjustment->get_upper() - adjustment->get_page_size();
    if (adjustment->get_value() >= bottom) break;
    adjustment->set_value(
        std::min(bottom, adjustment->get_value() + adjustment->get_page_size() * 0.9));
  }
  return failed;
}

}  // namespace kvn::test
