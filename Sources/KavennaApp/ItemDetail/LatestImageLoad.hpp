#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <gdkmm/texture.h>

#include "KavennaApp/ItemDetail/ItemDetailServices.hpp"

namespace kvn {

// The one picture a place of the detail pane shows, loaded through the pane's services: a new
// key drops the load of the old one, so a late result of an earlier item, generation or file
// never reaches the place, and a key equal to the current one loads nothing again. Main thread
// only; destroying it drops the load in flight.
class LatestImageLoad {
 public:
  using Show = std::function<void(Glib::RefPtr<Gdk::Texture>)>;

  explicit LatestImageLoad(ItemDetailServices services);
  ~LatestImageLoad();
  LatestImageLoad(const LatestImageLoad&) = delete;
  LatestImageLoad& operator=(const LatestImageLoad&) = delete;

  // Loads `request` for `key` and hands the result (null for none) to `show`, unless `key` is
  // the current key. Without a request, or without an image service, nothing is loaded and
  // `show` is not called. A result already at hand (a cached picture) reaches `show` before
  // this returns. Returns whether the key changed.
  bool load(const std::string& key, const std::optional<ItemDetailServices::ImageRequest>& request,
            Show show);
  // Forgets the key and drops the load in flight.
  void reset();

  // `key` is the key of the load made last (finished or not).
  bool isCurrent(const std::string& key) const { return hasKey_ && key == key_; }
  // A load was started for the current key and has not reported yet.
  bool isLoading() const { return loading_; }

 private:
  ItemDetailServices services_;
  std::string key_;
  bool hasKey_ = false;
  bool loading_ = false;
  ItemDetailServices::Interest interest_;
  // Replaced with every new key; a result whose token is no longer current is dropped.
  std::shared_ptr<int> token_;
};

}  // namespace kvn
