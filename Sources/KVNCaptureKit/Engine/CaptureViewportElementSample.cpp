/*
 * Reads the probe script's JSON list in two passes, the first to check its shape and the second to
 * build a sample from each complete entry.
 */
#include "KVNCaptureKit/Engine/CaptureViewportElementSample.hpp"

namespace kvn {

std::vector<CaptureViewportElementSample> CaptureViewportElementSample::viewportElementSamples(
    const ScriptValue& result) {
  std::vector<CaptureViewportElementSample> samples;
  if (!result || !result->is_array()) return samples;
  for (const auto& element : *result) {
    // One entry that is not an object, such as a number among valid samples, discards the whole
    // list.
    if (!element.is_object()) return {};
  }
  for (const auto& element : *result) {
    const auto id = element.find("id");
    if (id == element.end() || !id->is_string()) continue;
    double numbers[6];
    bool complete = true;
    const char* keys[6] = {"x", "y", "width", "height", "viewportWidth", "viewportHeight"};
    for (int i = 0; i < 6 && complete; ++i) {
      const auto value = element.find(keys[i]);
      if (value == element.end() || !value->is_number()) {
        complete = false;
      } else {
        numbers[i] = value->get<double>();
      }
    }
    // The loop stops at the first bad key, so the later numbers are unset and must not be used.
    if (!complete) continue;
    samples.push_back({id->get<std::string>(),
                       CaptureRect{numbers[0], numbers[1], numbers[2], numbers[3]}, numbers[4],
                       numbers[5]});
  }
  return samples;
}

}  // namespace kvn
