#include "KavennaApp/MainWindow/CardImageLoad.hpp"

#include <utility>

namespace kvn {

void CardImageLoad::load(const std::string& loadID, const Fetch& fetch,
                         const std::optional<CardImageSource::Request>& request, const Show& show) {
  if (loadID == loadID_) return;
  loadID_ = loadID;
  const std::uint64_t number = ++*current_;
  interest_.reset();
  show(nullptr);
  if (!request || !fetch) return;
  const std::weak_ptr<std::uint64_t> current = current_;
  interest_ = fetch(*request, [current, number, show](Glib::RefPtr<Gdk::Texture> texture) {
    const std::shared_ptr<std::uint64_t> waited = current.lock();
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
