#include "KVNPlatform/Base/MachineIdentity.hpp"

#include <glib.h>

#include "KVNPlatform/Base/SmallRegularFile.hpp"

namespace kvn::MachineIdentity {

namespace {

// Enough for the identity, its newline and some stray white space; a file that holds more is
// not an identity file and is refused without reading it all.
constexpr std::size_t maximumFileBytes = 128;

bool isWhiteSpace(char c) { return c == '\n' || c == '\r' || c == ' ' || c == '\t'; }

bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

char lowerCased(char c) { return (c >= 'A' && c <= 'F') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::optional<std::string> machineID(const std::filesystem::path& file) {
  const std::optional<std::string> content = readSmallRegularFile(file, maximumFileBytes);
  if (!content) return std::nullopt;
  std::size_t begin = 0;
  std::size_t end = content->size();
  while (begin < end && isWhiteSpace((*content)[begin])) ++begin;
  while (end > begin && isWhiteSpace((*content)[end - 1])) --end;
  if (end - begin != machineIDLength) return std::nullopt;
  std::string identity;
  identity.reserve(machineIDLength);
  for (std::size_t i = begin; i < end; ++i) {
    if (!isHexDigit((*content)[i])) return std::nullopt;
    identity.push_back(lowerCased((*content)[i]));
  }
  // An identity of all zeros is the placeholder some images ship with, shared by every copy.
  if (identity.find_first_not_of('0') == std::string::npos) return std::nullopt;
  return identity;
}

std::optional<std::string> machineID() {
  if (auto identity = machineID(machineIDPath)) return identity;
  return machineID(fallbackMachineIDPath);
}

std::string hostName() { return g_get_host_name(); }

}  // namespace kvn::MachineIdentity
