#include "KVNCaptureKit/Engine/CaptureSnapshotPixels.hpp"

#include <utility>

namespace kvn {

CaptureSnapshotPixels CaptureSnapshotPixels::converted(Bitmap bitmap) {
  CaptureSnapshotPixels pixels;
  pixels.bitmap_ = std::make_shared<Bitmap>(std::move(bitmap));
  return pixels;
}

CaptureSnapshotPixels CaptureSnapshotPixels::deferred(Converter convert, MainThreadStep fetch) {
  CaptureSnapshotPixels pixels;
  pixels.convert_ = std::move(convert);
  pixels.fetch_ = std::move(fetch);
  return pixels;
}

void CaptureSnapshotPixels::fetchOnMainThread() {
  if (!fetch_) return;
  MainThreadStep fetch = std::move(fetch_);
  fetch_ = nullptr;
  fetchFailed_ = !fetch();
}

std::optional<Bitmap> CaptureSnapshotPixels::takeBitmap() {
  if (bitmap_) {
    Bitmap bitmap = std::move(*bitmap_);
    bitmap_.reset();
    return bitmap;
  }
  if (!convert_ || fetch_ || fetchFailed_) return std::nullopt;
  Converter convert = std::move(convert_);
  convert_ = nullptr;
  return convert();
}

}  // namespace kvn
