#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kvn {

// The plural rule of a gettext catalogue: the number of plural forms and the C expression of n
// that picks one, as the catalogue header's "Plural-Forms: nplurals=2; plural=(n != 1);" gives
// them. The expression language is the one gettext evaluates: unsigned integers, n, the
// operators ! * / % + - < <= > >= == != && || ?: and parentheses.
class PluralFormula {
 public:
  // The rule of English and the other Germanic languages: one form for 1, another for the rest.
  // gettext uses it for a catalogue that names no rule.
  static PluralFormula germanic();

  // The rule written in a "Plural-Forms" header value, or none when it does not parse, names
  // no form or more forms than a catalogue could hold.
  static std::optional<PluralFormula> parse(std::string_view headerValue);

  int formCount() const { return formCount_; }

  // The form to use for n, from 0 to formCount() - 1. An expression that yields a form the
  // catalogue does not have, or divides by zero, gives the first form.
  int formIndex(std::uint64_t n) const;

 private:
  enum class Operation {
    number, variable, logicalNot, multiply, divide, remainder, add, subtract, less, lessEqual,
    greater, greaterEqual, equal, notEqual, logicalAnd, logicalOr, conditional
  };
  struct Node {
    Operation operation;
    std::uint64_t value = 0;
    int first = -1, second = -1, third = -1;
  };
  class Parser;

  std::optional<std::uint64_t> evaluate(int node, std::uint64_t n) const;

  int formCount_ = 2;
  std::vector<Node> nodes_;
  int root_ = -1;
};

}  // namespace kvn
