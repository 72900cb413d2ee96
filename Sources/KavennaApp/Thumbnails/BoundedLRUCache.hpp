#pragma once

#include <algorithm>
#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace kvn {

// A memory cache from text keys to values, bounded by an entry count and a total cost (each
// value's cost is given when it is stored). When either bound is passed, the entries used least
// recently are dropped, the newest entry last: an entry whose own cost passes the bound stays
// alone until the next one arrives. A look-up counts as a use. Not thread-safe.
template <typename Value>
class BoundedLRUCache {
 public:
  // Each bound is raised to at least 1.
  BoundedLRUCache(std::int64_t countLimit, std::int64_t costLimit)
      : countLimit_(std::max<std::int64_t>(1, countLimit)),
        costLimit_(std::max<std::int64_t>(1, costLimit)) {}

  // The value stored under `key`, now the most recently used; none when absent.
  std::optional<Value> find(const std::string& key) {
    const auto found = index_.find(key);
    if (found == index_.end()) return std::nullopt;
    entries_.splice(entries_.begin(), entries_, found->second);
    return found->second->value;
  }

  // Stores `value` under `key` (replacing what was there) as the most recently used entry, then
  // drops the least recently used entries until both bounds hold again.
  void insert(const std::string& key, Value value, std::int64_t cost) {
    if (const auto found = index_.find(key); found != index_.end()) {
      totalCost_ -= found->second->cost;
      entries_.erase(found->second);
      index_.erase(found);
    }
    entries_.push_front({key, std::move(value), cost});
    index_[key] = entries_.begin();
    totalCost_ += cost;
    while (entries_.size() > 1 &&
           (static_cast<std::int64_t>(entries_.size()) > countLimit_ || totalCost_ > costLimit_)) {
      totalCost_ -= entries_.back().cost;
      index_.erase(entries_.back().key);
      entries_.pop_back();
    }
  }

  std::int64_t count() const { return static_cast<std::int64_t>(entries_.size()); }
  std::int64_t totalCost() const { return totalCost_; }

 private:
  struct Entry {
    std::string key;
    Value value;
    std::int64_t cost;
  };

  std::int64_t countLimit_;
  std::int64_t costLimit_;
  std::int64_t totalCost_ = 0;
  std::list<Entry> entries_;  // the most recently used first
  std::unordered_map<std::string, typename std::list<Entry>::iterator> index_;
};

}  // namespace kvn
