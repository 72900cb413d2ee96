#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "KVNCaptureKit/Images/Bitmap.hpp"

namespace kvn {

// A snapshot as a web view handed it over, before its pixels become the capture's Bitmap. The
// conversion works only on pixels the snapshot owns and touches no web-engine or GTK object, so
// the tile loop runs it on its worker thread while the main thread scrolls on.
class CaptureSnapshotPixels {
 public:
  // Makes the bitmap; none when the pixels cannot become one (a rectangle outside the snapshot,
  // a size beyond the limits). Runs at most once, on any thread.
  using Converter = std::function<std::optional<Bitmap>()>;

  CaptureSnapshotPixels() = default;

  // A snapshot whose bitmap is already made.
  static CaptureSnapshotPixels converted(Bitmap bitmap);
  // A step that must run on the main thread before the conversion, such as copying the pixels
  // out of a web-engine object; false when it failed (the conversion then gives none).
  using MainThreadStep = std::function<bool()>;

  // A snapshot whose bitmap `convert` makes when it is asked for, after `fetch`, when given,
  // has run through fetchOnMainThread.
  static CaptureSnapshotPixels deferred(Converter convert, MainThreadStep fetch = {});

  // Runs the main-thread step, if any, and releases what it held. Main thread only; call it
  // before the pixels go to another thread. The tile loop calls it while it waits anyway.
  void fetchOnMainThread();

  // The bitmap, converted now when it was deferred; none when the conversion fails or the
  // bitmap was taken before.
  std::optional<Bitmap> takeBitmap();

 private:
  std::shared_ptr<Bitmap> bitmap_;
  Converter convert_;
  MainThreadStep fetch_;
  bool fetchFailed_ = false;
};

}  // namespace kvn
