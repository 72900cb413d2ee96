#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kvn::UUIDText {

// Length of a UUID's canonical text: 32 hexadecimal digits in groups of 8, 4, 4, 4 and 12.
inline constexpr std::size_t length = 36;

// A new random UUID in its canonical upper-case text form, as the application's temporary
// names carry it.
std::string randomUpperCase();

// Whether `text` is exactly a UUID in its canonical upper-case text form.
bool isUpperCase(std::string_view text);

}  // namespace kvn::UUIDText
