/*
 * Holds at most one image load, tied to a key. load() replaces key, token and request together,
 * and the callback delivers only while its own token is alive, which reset() ends.
 */
#include "KavennaApp/ItemDetail/LatestImageLoad.hpp"

#include <utility>

namespace kvn {

LatestImageLoad::LatestImageLoad(ItemDetailServices services) : services_(std::move(services)) {}

LatestImageLoad::~LatestImageLoad() { reset(); }

void LatestImageLoad::reset() {
  token_.reset();
  interest_.reset();
  key_.clear();
  hasKey_ = false;
  loading_ = false;
}

bool LatestImageLoad::load(const std::string& key,
                           const std::optional<ItemDetailServices::ImageRequest>& request,
                           Show show) {
  if (hasKey_ && key == key_) return false;
  reset();
  key_ = key;
  hasKey_ = true;
  if (!request || !services_.loadImage) return true;
  token_ = std::make_shared<int>(0);
  // The callback must hold the token weakly; a shared copy would keep it alive and no late result
  // would count as expired.
  std::weak_ptr<int> current = token_;
  // Set before the call, since a result at hand clears it again inside loadImage.
  loading_ = true;
  interest_ = services_.loadImage(
      *request, [this, current, show = std::move(show)](Glib::RefPtr<Gdk::Texture> texture) {
        if (current.expired()) return;
        loading_ = false;
        show(std::move(texture));
      });
  return true;
}

}  // namespace kvn
