/*
 * Keeps unsaved note texts in an ordered map keyed by the pair of item id and generation path, and
 * hands out copies, so callers hold no references into the map.
 */
#include "KavennaApp/ItemDetail/GenerationNoteDrafts.hpp"

namespace kvn {

std::optional<std::string> GenerationNoteDrafts::draft(const std::string& itemID,
                                                       const std::string& path) const {
  const auto found = drafts_.find({itemID, path});
  if (found == drafts_.end()) return std::nullopt;
  return found->second;
}

void GenerationNoteDrafts::keep(const std::string& itemID, const std::string& path,
                                std::string text) {
  // Assigns rather than inserts, so a later text for the same pair replaces the earlier one.
  drafts_[{itemID, path}] = std::move(text);
}

void GenerationNoteDrafts::drop(const std::string& itemID, const std::string& path) {
  drafts_.erase({itemID, path});
}

std::vector<GenerationNoteDrafts::Draft> GenerationNoteDrafts::all() const {
  std::vector<Draft> drafts;
  for (const auto& [key, text] : drafts_) {
    drafts.push_back({.itemID = key.first, .path = key.second, .text = text});
  }
  return drafts;
}

}  // namespace kvn
