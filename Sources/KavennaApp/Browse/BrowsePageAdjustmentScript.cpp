#include "KavennaApp/Browse/BrowsePageAdjustmentScript.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "KavennaApp/Browse/PageAdjustmentCursorFactory.hpp"

namespace kvn::BrowsePageAdjustmentScript {

namespace {

constexpr std::string_view badgePlaceholder = "__KVN_HIDE_CURSOR_IMAGE__";

std::string replaceAll(std::string_view text, std::string_view from, const std::string& to) {
  std::string result;
  std::size_t start = 0;
  while (true) {
    const auto found = text.find(from, start);
    if (found == std::string_view::npos) break;
    result.append(text.substr(start, found - start));
    result.append(to);
    start = found + from.size();
  }
  result.append(text.substr(start));
  return result;
}

const nlohmann::json* entry(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

std::optional<double> number(const nlohmann::json* value) {
  if (!value || !value->is_number()) return std::nullopt;
  return value->get<double>();
}

}  // namespace

const std::string& source() {
  static const std::string text = [] {
    const auto badge = PageAdjustmentCursorFactory::eraserDataURL();
    const std::string image = badge ? "url(\"" + *badge + "\")" : std::string("none");
    return replaceAll(storedSource(), badgePlaceholder, image);
  }();
  return text;
}

std::optional<BrowsePageAdjustmentReport> report(const WebKitScriptResult& body) {
  if (!body || !body->is_object()) return std::nullopt;
  const auto* active = entry(*body, "active");
  const auto* count = entry(*body, "count");
  if (!active || !active->is_boolean() || !count || !count->is_number()) return std::nullopt;
  std::int64_t value = 0;
  if (count->is_number_integer()) {
    value = count->is_number_unsigned()
                ? static_cast<std::int64_t>(std::min<std::uint64_t>(
                      count->get<std::uint64_t>(),
                      static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())))
                : count->get<std::int64_t>();
  } else {
    // A fraction is cut to its integer part; NaN counts as 0 and infinities as the ends of the
    // range.
    const double real = count->get<double>();
    constexpr double limit = 9.0e18;
    value = std::isnan(real) ? 0 : static_cast<std::int64_t>(std::clamp(real, -limit, limit));
  }
  return BrowsePageAdjustmentReport{.active = active->get<bool>(), .count = value};
}

std::vector<CaptureAdjustmentRegion> regions(const WebKitScriptResult& answer) {
  std::vector<CaptureAdjustmentRegion> result;
  if (!answer || !answer->is_object()) return result;
  const auto* list = entry(*answer, "regions");
  if (!list || !list->is_array()) return result;
  for (const auto& item : *list) {
    if (!item.is_object()) return {};
    const auto x = number(entry(item, "x"));
    const auto y = number(entry(item, "y"));
    const auto width = number(entry(item, "width"));
    const auto height = number(entry(item, "height"));
    if (!x || !y || !width || !height) continue;
    result.push_back(CaptureAdjustmentRegion{.x = *x, .y = *y, .width = *width, .height = *height});
  }
  return result;
}

}  // namespace kvn::BrowsePageAdjustmentScript
