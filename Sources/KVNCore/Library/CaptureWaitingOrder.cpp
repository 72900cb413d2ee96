#include "KVNCore/Library/CaptureWaitingOrder.hpp"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <string>

namespace kvn::CaptureWaitingOrder {

namespace {

// The id in normalisation form C, as UTF-8, so that byte order is Unicode scalar order. An id
// ICU cannot normalise (too long, or not UTF-8) is compared as it is.
std::string composedId(const std::string& id) {
  // ICU lengths are 32-bit; longer ids are compared as they are.
  constexpr std::size_t kLargestNormalisedText = 0x7fffffff;
  if (id.size() > kLargestNormalisedText) return id;
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return id;
  const icu::UnicodeString text =
      icu::UnicodeString::fromUTF8(icu::StringPiece(id.data(), static_cast<int32_t>(id.size())));
  const icu::UnicodeString composed = nfc->normalize(text, status);
  if (U_FAILURE(status)) return id;
  std::string result;
  composed.toUTF8String(result);
  return result;
}

}  // namespace

Date waitingDate(const ItemMetadata& item) {
  if (item.captureWaitingAt) return *item.captureWaitingAt;
  if (item.schedule && item.schedule->reminderDueAt) return *item.schedule->reminderDueAt;
  return item.capture.capturedAt;
}

std::vector<std::size_t> orderedPositions(const std::vector<const ItemMetadata*>& items) {
  // The keys are computed once per item rather than at every comparison.
  struct Key {
    Date date;
    std::string id;
    std::size_t position;
  };
  std::vector<Key> keys;
  keys.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    keys.push_back({waitingDate(*items[i]), composedId(items[i]->id), i});
  }
  std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
    if (a.date != b.date) return a.date < b.date;
    return a.id < b.id;
  });
  std::vector<std::size_t> positions;
  positions.reserve(keys.size());
  for (const Key& key : keys) positions.push_back(key.position);
  return positions;
}

std::vector<ItemMetadata> ordered(std::vector<ItemMetadata> items) {
  std::vector<const ItemMetadata*> pointers;
  pointers.reserve(items.size());
  for (const ItemMetadata& item : items) pointers.push_back(&item);
  std::vector<ItemMetadata> result;
  result.reserve(items.size());
  for (std::size_t position : orderedPositions(pointers)) {
    result.push_back(std::move(items[position]));
  }
  return result;
}

}  // namespace kvn::CaptureWaitingOrder
