#include "KavennaApp/Widgets/FrameMemory.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <utility>

#include <gdk/gdk.h>
#include <gsk/gsk.h>

#include "KVNPlatform/Base/AllocatorTuning.hpp"
#include "KavennaApp/Widgets/TextureSurface.hpp"

// Last: the X11 headers define macros that clash with ordinary names.
#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <cairo-xlib.h>
#include <gdk/x11/gdkx.h>
#endif

namespace kvn {

namespace {

// What faulting in the main heap's new memory takes on one idle turn: a few milliseconds.
constexpr std::size_t heapSliceBytes = std::size_t{2} << 20;
guint heapPrefault = 0;

// After a frame: the heap's new memory, if it grew, is faulted in on idle turns.
void prefaultHeapAfterFrame() {
  if (heapPrefault || !AllocatorTuning::heapGrowthPending()) return;
  heapPrefault = g_idle_add_full(
      G_PRIORITY_LOW,
      +[](gpointer) -> gboolean {
        if (AllocatorTuning::prefaultHeapGrowth(heapSliceBytes)) return G_SOURCE_CONTINUE;
        heapPrefault = 0;
        return G_SOURCE_REMOVE;
      },
      nullptr, nullptr);
}

// Before a window's first frame: the heap grows by what the frame draws into, and the growth is
// faulted in now rather than page by page as the frame first writes it.
void prepareHeapForFrame(std::size_t frameBytes) {
  // The heap's end as it is now counts as faulted in already.
  AllocatorTuning::heapGrowthPending();
  // Through a volatile pointer: a block let go of unused may be left out by the compiler.
  void* volatile block = std::malloc(frameBytes);
  std::free(block);
  while (AllocatorTuning::prefaultHeapGrowth(heapSliceBytes)) {
  }
}

}  // namespace

#ifdef GDK_WINDOWING_X11

namespace {

// The largest block of a pool that a kept image is made for: 16 MiB, a whole window of 2048 ×
// 2048 pixels. The kept image itself is half as large and cairo clears it as it makes it, which
// faults in every page of it once.
constexpr std::size_t largestKeptBlock = std::size_t{16} << 20;
// Cairo's smallest pool block for an image, and the width of the kept image in pixels.
constexpr std::size_t smallestBlock = std::size_t{64} << 10;
constexpr int keptWidth = 1024;
constexpr std::size_t keptRowBytes = keptWidth * 4;

// What a display keeps: an image in a pool whose blocks take a frame of `servedBytes`, and
// whether an idle turn is to make a larger one.
struct KeptPool {
  CairoSurfacePtr image;
  std::size_t servedBytes = 0;
  std::size_t wantedBytes = 0;
  guint pending = 0;
};

KeptPool& keptPoolOf(GdkDisplay* display) {
  static const GQuark quark = g_quark_from_static_string("kvn-kept-upload-pool");
  if (auto* kept = static_cast<KeptPool*>(g_object_get_qdata(G_OBJECT(display), quark))) {
    return *kept;
  }
  // Let go of with the display, before it closes its connection.
  auto* kept = new KeptPool();
  g_object_set_qdata_full(G_OBJECT(display), quark, kept, [](gpointer held) {
    auto* pool = static_cast<KeptPool*>(held);
    if (pool->pending) g_source_remove(pool->pending);
    delete pool;
  });
  return *kept;
}

// The block cairo hands out for a frame of `bytes`: the next power of two.
std::size_t blockFor(std::size_t bytes) {
  std::size_t block = smallestBlock;
  while (block < bytes) block <<= 1;
  return block;
}

// The root window's surface, which outlives any window of the display: cairo keeps one set of
// pools a display.
CairoSurfacePtr rootSurfaceOf(Display* display) {
  Screen* screen = DefaultScreenOfDisplay(display);
  return CairoSurfacePtr(cairo_xlib_surface_create(display, RootWindowOfScreen(screen),
                                                   DefaultVisualOfScreen(screen),
                                                   WidthOfScreen(screen), HeightOfScreen(screen)));
}

// Makes the kept image: a row over half the block a frame of the window takes, so that it fits no
// pool with smaller blocks, and a pool made for it has blocks twice its size.
void keep(Display* display, KeptPool& kept) {
  const std::size_t block = kept.wantedBytes;
  CairoSurfacePtr image(cairo_surface_create_similar_image(
      rootSurfaceOf(display).get(), CAIRO_FORMAT_ARGB32, keptWidth,
      static_cast<int>(block / 2 / keptRowBytes + 1)));
  if (cairo_surface_status(image.get()) != CAIRO_STATUS_SUCCESS) return;
  kept.image = std::move(image);
  kept.servedBytes = block;
}

// Before a window's first frame: the kept image for a frame of `width` × `height` pixels is made
// now, and an image of the frame's size made and let go of in its pool, which faults in the part
// of the pool the first frame goes to the display through.
void preparePoolForFrame(GdkDisplay* display, int width, int height) {
  const std::size_t block = blockFor(static_cast<std::size_t>(width) *
                                     static_cast<std::size_t>(height) * 4);
  if (block > largestKeptBlock) return;
  Display* xdisplay = gdk_x11_display_get_xdisplay(display);
  KeptPool& kept = keptPoolOf(display);
  if (block > kept.servedBytes) {
    kept.wantedBytes = std::max(kept.wantedBytes, block);
    keep(xdisplay, kept);
  }
  const CairoSurfacePtr frame(cairo_surface_create_similar_image(
      rootSurfaceOf(xdisplay).get(), CAIRO_FORMAT_ARGB32, width, height));
}

void keepAfterFrame(GtkWidget* widget) {
  GtkNative* native = gtk_widget_get_native(widget);
  GdkSurface* surface = native ? gtk_native_get_surface(native) : nullptr;
  GskRenderer* renderer = native ? gtk_native_get_renderer(native) : nullptr;
  if (!surface || !GDK_IS_X11_SURFACE(surface) || !renderer || !GSK_IS_CAIRO_RENDERER(renderer)) {
    return;
  }
  KeptPool& kept = keptPoolOf(gdk_surface_get_display(surface));
  const int scale = gdk_surface_get_scale_factor(surface);
  const auto frameBytes = static_cast<std::size_t>(gdk_surface_get_width(surface) * scale) *
                          static_cast<std::size_t>(gdk_surface_get_height(surface) * scale) * 4;
  const std::size_t block = blockFor(frameBytes);
  if (block <= kept.servedBytes || block <= kept.wantedBytes || block > largestKeptBlock) return;
  kept.wantedBytes = block;
  if (kept.pending) return;
  // Its own turn, after whatever the frame started: clearing the image takes a while.
  struct Request {
    Display* display;
    KeptPool* kept;
  };
  kept.pending = g_idle_add_full(
      G_PRIORITY_LOW,
      +[](gpointer data) -> gboolean {
        const auto* request = static_cast<Request*>(data);
        request->kept->pending = 0;
        keep(request->display, *request->kept);
        return G_SOURCE_REMOVE;
      },
      new Request{gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface)), &kept},
      [](gpointer data) { delete static_cast<Request*>(data); });
}

}  // namespace

#endif

namespace {

GQuark watchedQuark() {
  static const GQuark quark = g_quark_from_static_string("kvn-keeps-frame-memory");
  return quark;
}

}  // namespace

bool keepsFrameMemoryInPlace(const Gtk::Window& window) {
  return g_object_get_qdata(G_OBJECT(window.gobj()), watchedQuark()) != nullptr;
}

void keepFrameMemoryInPlace(Gtk::Window& window) {
  if (keepsFrameMemoryInPlace(window)) return;
  g_object_set_qdata(G_OBJECT(window.gobj()), watchedQuark(), GINT_TO_POINTER(1));
  // The frame clock comes with the window's surface, made anew each time the window is realized.
  const auto watchFrames = [&window] {
    GdkFrameClock* frames = gtk_widget_get_frame_clock(GTK_WIDGET(window.gobj()));
    if (!frames) return;
    g_signal_connect_object(frames, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer widget) {
                              prefaultHeapAfterFrame();
#ifdef GDK_WINDOWING_X11
                              keepAfterFrame(GTK_WIDGET(widget));
#else
                              (void)widget;
#endif
                            }),
                            window.gobj(), G_CONNECT_DEFAULT);
  };
  // The memory of a window's first frame is made as the window is realized, before it is on
  // screen: the first frame of a large window faulted in about as much memory as it painted.
  const auto prepareFirstFrame = [&window] {
    GtkNative* native = GTK_NATIVE(window.gobj());
    GskRenderer* renderer = gtk_native_get_renderer(native);
    int width = 0;
    int height = 0;
    window.get_default_size(width, height);
    if (!renderer || !GSK_IS_CAIRO_RENDERER(renderer) || width <= 0 || height <= 0) return;
    width *= window.get_scale_factor();
    height *= window.get_scale_factor();
    prepareHeapForFrame(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
#ifdef GDK_WINDOWING_X11
    GdkSurface* surface = gtk_native_get_surface(native);
    if (surface && GDK_IS_X11_SURFACE(surface)) {
      preparePoolForFrame(gdk_surface_get_display(surface), width, height);
    }
#endif
  };
  if (window.get_realized()) watchFrames();
  window.signal_realize().connect(prepareFirstFrame, true);
  window.signal_realize().connect(watchFrames, true);
}

}  // namespace kvn
