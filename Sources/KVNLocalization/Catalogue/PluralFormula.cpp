/*
 * Parses the Plural-Forms value of a catalogue header into an expression tree and evaluates it for
 * a count. parse() picks out the two fields, then the parser descends from the loosest operator,
 * ?:, to numbers and n, and appends nodes to the formula's own vector, children before parents.
 * Nodes name one another by index, so the links survive when the vector grows or the formula is
 * moved. formIndex() evaluates from the root and turns a failed or too large result into form 0.
 */
#include "KVNLocalization/Catalogue/PluralFormula.hpp"

#include <cctype>
#include <charconv>
#include <string>

namespace kvn {

namespace {

// Catalogues of real languages need at most six forms (Arabic); a header that claims more is
// malformed, and refusing it keeps a typo from making every plural entry unusable.
constexpr int kMaximumFormCount = 16;

// Deeper nesting than this only comes from a broken or hostile header; the limit keeps the
// recursive parser and evaluator within a small stack.
constexpr int kMaximumNesting = 64;

// isspace() is undefined for negative values other than EOF, and a byte of UTF-8 text may be
// negative as a plain char, hence the casts.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// The value of "name=value" among the ';'-separated fields of a Plural-Forms header value.
std::optional<std::string_view> headerField(std::string_view header, std::string_view name) {
  size_t start = 0;
  while (start < header.size()) {
    size_t end = header.find(';', start);
    if (end == std::string_view::npos) end = header.size();
    std::string_view field = trimmed(header.substr(start, end - start));
    // Only the first '=' separates: "plural=n==1" gives the value "n==1". The whole name is
    // compared, so "nplurals" is not taken for "plural".
    size_t equals = field.find('=');
    if (equals != std::string_view::npos && trimmed(field.substr(0, equals)) == name) {
      return trimmed(field.substr(equals + 1));
    }
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace

// A recursive-descent parser over the C operator precedence levels that gettext allows.
class PluralFormula::Parser {
 public:
  Parser(std::string_view text, std::vector<Node>& nodes) : text_(text), nodes_(nodes) {}

  std::optional<int> parseAll() {
    auto root = conditional(0);
    skipSpace();
    if (!root || position_ != text_.size()) return std::nullopt;
    return root;
  }

 private:
  void skipSpace() {
    while (position_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[position_]))) {
      ++position_;
    }
  }

  // Matches a prefix and does not look at what follows, so callers must try the longer of two
  // tokens first. Blanks are skipped even when the token does not match.
  bool accept(std::string_view token) {
    skipSpace();
    if (text_.substr(position_, token.size()) != token) return false;
    position_ += token.size();
    return true;
  }

  int add(Operation operation, int first = -1, int second = -1, int third = -1,
          std::uint64_t value = 0) {
    nodes_.push_back(Node{operation, value, first, second, third});
    return static_cast<int>(nodes_.size()) - 1;
  }

  // Both branches are parsed by this method again, so n==1 ? 0 : n==2 ? 1 : 2 groups as n==1 ? 0 :
  // (n==2 ? 1 : 2). Branches, parentheses and "!" raise the depth; the binary levels pass it on
  // unchanged.
  std::optional<int> conditional(int depth) {
    if (depth > kMaximumNesting) return std::nullopt;
    auto condition = logicalOr(depth);
    if (!condition) return std::nullopt;
    if (!accept("?")) return condition;
    auto whenTrue = conditional(depth + 1);
    if (!whenTrue || !accept(":")) return std::nullopt;
    auto whenFalse = conditional(depth + 1);
    if (!whenFalse) return std::nullopt;
    return add(Operation::conditional, *condition, *whenTrue, *whenFalse);
  }

  // This and the binary levels below work alike: parse one operand of the next tighter level, then
  // make the result so far the left operand of each further operator. So 10 - 3 - 2 is (10 - 3) -
  // 2 = 5, not 9.
  std::optional<int> logicalOr(int depth) {
    auto left = logicalAnd(depth);
    while (left && accept("||")) {
      auto right = logicalAnd(depth);
      if (!right) return std::nullopt;
      left = add(Operation::logicalOr, *left, *right);
    }
    return left;
  }

  std::optional<int> logicalAnd(int depth) {
    auto left = equality(depth);
    while (left && accept("&&")) {
      auto right = equality(depth);
      if (!right) return std::nullopt;
      left = add(Operation::logicalAnd, *left, *right);
    }
    return left;
  }

  std::optional<int> equality(int depth) {
    auto left = relation(depth);
    while (left) {
      Operation operation;
      if (accept("==")) operation = Operation::equal;
      else if (accept("!=")) operation = Operation::notEqual;
      else break;
      auto right = relation(depth);
      if (!right) return std::nullopt;
      left = add(operation, *left, *right);
    }
    return left;
  }

  std::optional<int> relation(int depth) {
    auto left = additive(depth);
    while (left) {
      Operation operation;
      // With "<" tried first, "n <= 1" would leave "= 1", which is no operand.
      if (accept("<=")) operation = Operation::lessEqual;
      else if (accept(">=")) operation = Operation::greaterEqual;
      else if (accept("<")) operation = Operation::less;
      else if (accept(">")) operation = Operation::greater;
      else break;
      auto right = additive(depth);
      if (!right) return std::nullopt;
      left = add(operation, *left, *right);
    }
    return left;
  }

  std::optional<int> additive(int depth) {
    auto left = multiplicative(depth);
    while (left) {
      Operation operation;
      if (accept("+")) operation = Operation::add;
      else if (accept("-")) operation = Operation::subtract;
      else break;
      auto right = multiplicative(depth);
      if (!right) return std::nullopt;
      left = add(operation, *left, *right);
    }
    return left;
  }

  std::optional<int> multiplicative(int depth) {
    auto left = unary(depth);
    while (left) {
      Operation operation;
      if (accept("*")) operation = Operation::multiply;
      else if (accept("/")) operation = Operation::divide;
      else if (accept("%")) operation = Operation::remainder;
      else break;
      auto right = unary(depth);
      if (!right) return std::nullopt;
      left = add(operation, *left, *right);
    }
    return left;
  }

  std::optional<int> unary(int depth) {
    if (depth > kMaximumNesting) return std::nullopt;
    skipSpace();
    // "!=" is an operator of its own; only a lone "!" negates.
    if (text_.substr(position_, 1) == "!" && text_.substr(position_, 2) != "!=") {
      ++position_;
      // The operand is another unary, not a whole comparison, so "!n == 1" means (!n) == 1, as in
      // C.
      auto operand = unary(depth + 1);
      if (!operand) return std::nullopt;
      return add(Operation::logicalNot, *operand);
    }
    return primary(depth);
  }

  std::optional<int> primary(int depth) {
    skipSpace();
    if (accept("(")) {
      auto inner = conditional(depth + 1);
      if (!inner || !accept(")")) return std::nullopt;
      return inner;
    }
    if (accept("n")) return add(Operation::variable);
    const char* begin = text_.data() + position_;
    const char* end = text_.data() + text_.size();
    std::uint64_t value = 0;
    // No sign is accepted for an unsigned value, and a number beyond 64 bits is an error; either
    // makes the whole expression unreadable.
    auto [next, error] = std::from_chars(begin, end, value);
    if (error != std::errc() || next == begin) return std::nullopt;
    position_ += static_cast<size_t>(next - begin);
    return add(Operation::number, -1, -1, -1, value);
  }

  std::string_view text_;
  size_t position_ = 0;
  std::vector<Node>& nodes_;
};

PluralFormula PluralFormula::germanic() {
  // Dereferenced without a test, so this text must stay one that parse() accepts. A count of 1
  // gives form 0 and any other count gives form 1.
  return *parse("nplurals=2; plural=(n != 1);");
}

std::optional<PluralFormula> PluralFormula::parse(std::string_view headerValue) {
  auto count = headerField(headerValue, "nplurals");
  auto expression = headerField(headerValue, "plural");
  if (!count || !expression) return std::nullopt;
  int formCount = 0;
  auto [end, error] = std::from_chars(count->data(), count->data() + count->size(), formCount);
  if (error != std::errc() || end != count->data() + count->size() || formCount < 1 ||
      formCount > kMaximumFormCount) {
    return std::nullopt;
  }
  PluralFormula formula;
  formula.formCount_ = formCount;
  auto root = Parser(*expression, formula.nodes_).parseAll();
  if (!root) return std::nullopt;
  formula.root_ = *root;
  return formula;
}

int PluralFormula::formIndex(std::uint64_t n) const {
  auto value = evaluate(root_, n);
  // Compared as 64-bit before the cast, so a huge result cannot shrink into a valid-looking index.
  // With two forms, a result of 2 gives form 0.
  if (!value || *value >= static_cast<std::uint64_t>(formCount_)) return 0;
  return static_cast<int>(*value);
}

// No value means a division by zero or an index outside the nodes, and it passes up through the
// operators. For n%10==1 && n%100!=11 ? 0 : 1, a count of 21 has remainders 1 and 21 and gives 0;
// a count of 11 has 1 and 11 and gives 1.
std::optional<std::uint64_t> PluralFormula::evaluate(int index, std::uint64_t n) const {
  if (index < 0 || index >= static_cast<int>(nodes_.size())) return std::nullopt;
  const Node& node = nodes_[static_cast<size_t>(index)];
  switch (node.operation) {
    case Operation::number: return node.value;
    case Operation::variable: return n;
    case Operation::logicalNot: {
      auto operand = evaluate(node.first, n);
      if (!operand) return std::nullopt;
      return *operand == 0 ? 1 : 0;
    }
    case Operation::conditional: {
      auto condition = evaluate(node.first, n);
      if (!condition) return std::nullopt;
      // Only the chosen branch runs, so n ? 10/n : 0 gives 0 for a count of 0 and does not fail.
      return evaluate(*condition != 0 ? node.second : node.third, n);
    }
    case Operation::logicalAnd: {
      auto left = evaluate(node.first, n);
      if (!left) return std::nullopt;
      // The right side is skipped as in C: n != 0 && 10 % n == 0 is 0 for a count of 0, with no
      // division.
      if (*left == 0) return 0;
      auto right = evaluate(node.second, n);
      if (!right) return std::nullopt;
      return *right != 0 ? 1 : 0;
    }
    case Operation::logicalOr: {
      auto left = evaluate(node.first, n);
      if (!left) return std::nullopt;
      if (*left != 0) return 1;
      auto right = evaluate(node.second, n);
      if (!right) return std::nullopt;
      return *right != 0 ? 1 : 0;
    }
    default: break;
  }
  auto left = evaluate(node.first, n);
  auto right = evaluate(node.second, n);
  if (!left || !right) return std::nullopt;
  const std::uint64_t a = *left, b = *right;
  switch (node.operation) {
    case Operation::multiply: return a * b;
    case Operation::divide: if (b == 0) return std::nullopt; return a / b;
    case Operation::remainder: if (b == 0) return std::nullopt; return a % b;
    case Operation::add: return a + b;
    // Unsigned arithmetic wraps: 0 - 1 is the largest 64-bit value, which formIndex() turns into
    // form 0 if it is the final result.
    case Operation::subtract: return a - b;
    case Operation::less: return a < b ? 1 : 0;
    case Operation::lessEqual: return a <= b ? 1 : 0;
    case Operation::greater: return a > b ? 1 : 0;
    case Operation::greaterEqual: return a >= b ? 1 : 0;
    case Operation::equal: return a == b ? 1 : 0;
    case Operation::notEqual: return a != b ? 1 : 0;
    default: return std::nullopt;
  }
}

}  // namespace kvn
