/*
 * Ties each picture request to a running number, and both a new load and a drop raise it, which
 * makes earlier answers stale.
 */
#include "KavennaApp/MainWindow/CardImageLoad.hpp"

#include <utility>

namespace kvn {

void CardImageLoad::load(const std::string& loadID, const Fetch& fetch, const std::string& itemID,
                         const std::optional<std::filesystem::path>& url,
                         const std::string& cacheVersion, const Show& show) {
  if (loadID == loadID_) return;
  loadID_ = loadID;
  // Raised before the fetch: if request 3 is pending, this makes it 4 and the answer carrying 3 is
  // ignored.
  const std::uint64_t number = ++*current_;
  interest_.reset();
  show(nullptr);
  if (!url || !fetch) return;
  const std::weak_ptr<std::uint64_t> current = current_;
  const CardImageSource::Request request{
      .itemID = itemID, .url = *url, .cacheVersion = cacheVersion};
  interest_ = fetch(request, [current, number, show](Glib::RefPtr<Gdk::Texture> texture) {
    const std::shared_ptr<std::uint64_t> waited = current.lock();
    // A null texture needs no action, as the placeholder is already showing.
    if (!waited || *waited != number || !texture) return;
    show(std::move(texture));
  });
}

void CardImageLoad::drop() {
  ++*current_;
  interest_.reset();
  loadID_.clear();
}

}  // namespace kvn
