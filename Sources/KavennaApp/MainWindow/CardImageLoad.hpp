#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "KavennaApp/MainWindow/CardImageSource.hpp"

namespace kvn {

// One picture of a card (its page picture or its favicon) as the card asks for it from a
// `CardImageSource`: a new load id asks again, the same one does nothing. An answer shows only
// while it is still the picture the card waits for, so a card reused for another item never
// shows the previous item's picture, and nothing is shown once the load is destroyed with its
// card. Main thread only.
class CardImageLoad {
 public:
  using Fetch = std::function<CardImageSource::Interest(const CardImageSource::Request&,
                                                         CardImageSource::Done)>;
  // Puts a picture on the card; null puts its placeholder back.
  using Show = std::function<void(Glib::RefPtr<Gdk::Texture>)>;

  CardImageLoad() = default;
  CardImageLoad(const CardImageLoad&) = delete;
  CardImageLoad& operator=(const CardImageLoad&) = delete;

  // Unless `loadID` is the one asked last: shows the placeholder, then asks `fetch` for the
  // picture at `url` of the item (nothing without a fetch or a URL) and shows what arrives.
  void load(const std::string& loadID, const Fetch& fetch, const std::string& itemID,
            const std::optional<std::filesystem::path>& url, const std::string& cacheVersion,
            const Show& show);

  // Forgets the picture asked for: an answer still on its way is dropped, and the next load
  // asks again whatever its id.
  void drop();

 private:
  std::string loadID_;
  // The number of the picture waited for; answers carry the number they were asked with.
  std::shared_ptr<std::uint64_t> current_ = std::make_shared<std::uint64_t>(0);
  CardImageSource::Interest interest_;
};

}  // namespace kvn
