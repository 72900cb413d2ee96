#pragma once

#include <stdexcept>
#include <string>

namespace kvn {

// The failure of decoding a stored record from JSON. `codingPath` names the place in the
// document ("captures[2].videos[0].fps"); `description` is the record's own message for the
// failure (such as the out-of-limits text), or a short English text for plain type and key
// errors.
class DecodingError : public std::runtime_error {
 public:
  enum class Kind { typeMismatch, valueNotFound, keyNotFound, dataCorrupted };

  DecodingError(Kind kind, std::string codingPath, std::string description)
      : std::runtime_error(codingPath.empty() ? description : codingPath + ": " + description),
        kind_(kind),
        codingPath_(std::move(codingPath)),
        description_(std::move(description)) {}

  Kind kind() const { return kind_; }
  const std::string& codingPath() const { return codingPath_; }
  const std::string& description() const { return description_; }

 private:
  Kind kind_;
  std::string codingPath_;
  std::string description_;
};

}  // namespace kvn
