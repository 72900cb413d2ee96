#include "KVNLocalization/KVNLocalization.hpp"

// Provisional lookup: Japanese only, "%lld" placeholders filled in order. The catalogue-backed
// lookup replaces this file.
namespace kvn::KVNLocalization {

std::string text(std::string_view key, std::initializer_list<TextArgument> arguments) {
  std::string result;
  auto next = arguments.begin();
  for (size_t i = 0; i < key.size(); ++i) {
    if (key.compare(i, 4, "%lld") == 0 && next != arguments.end()) {
      if (auto* n = std::get_if<std::int64_t>(&next->value())) result += std::to_string(*n);
      ++next;
      i += 3;
      continue;
    }
    result += key[i];
  }
  return result;
}

std::string itemCount(std::int64_t n) { return text("%lld 件", {n}); }

}  // namespace kvn::KVNLocalization
