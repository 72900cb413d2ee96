#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kvn {

// Notes typed in the item detail and not saved, by item id and generation path. The library
// window keeps one for its whole life and lends it to every detail pane it makes, so a draft
// outlives the pane of its item: selecting another item and coming back brings it back. Main
// thread only.
class GenerationNoteDrafts {
 public:
  // The draft of the generation at `path` of the item `itemID`, none when there is none.
  std::optional<std::string> draft(const std::string& itemID, const std::string& path) const;
  void keep(const std::string& itemID, const std::string& path, std::string text);
  void drop(const std::string& itemID, const std::string& path);

  // One unsaved note: its item, its generation's path and the text typed.
  struct Draft {
    std::string itemID;
    std::string path;
    std::string text;
  };
  // Every draft, by item id and path.
  std::vector<Draft> all() const;
  bool empty() const { return drafts_.empty(); }
  void clear() { drafts_.clear(); }

 private:
  std::map<std::pair<std::string, std::string>, std::string> drafts_;
};

}  // namespace kvn
