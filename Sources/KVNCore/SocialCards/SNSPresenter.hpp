#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "KVNPlatform/Base/ClosedStringEnumeration.hpp"

namespace kvn {

struct SNSPresenterCases {
  enum class Case { x, facebook, line, slack, discord };
  static constexpr std::array<std::pair<Case, std::string_view>, 5> namedCases{{
      {Case::x, "x"},
      {Case::facebook, "facebook"},
      {Case::line, "line"},
      {Case::slack, "slack"},
      {Case::discord, "discord"},
  }};
};

// A social service whose link card the preview imitates. `allCases` is the order in which the
// preview shows them; a text that names none of the five is no service.
class SNSPresenter : public ClosedStringEnumeration<SNSPresenter, SNSPresenterCases> {
 public:
  using ClosedStringEnumeration::ClosedStringEnumeration;

  static const SNSPresenter x;
  static const SNSPresenter facebook;
  static const SNSPresenter line;
  static const SNSPresenter slack;
  static const SNSPresenter discord;

  // The service's own name, shown as written in every language (a product name is not
  // translated): "X（Twitter）" with full-width parentheses, "Facebook", "LINE", "Slack",
  // "Discord".
  std::string_view displayName() const;
};

inline constexpr SNSPresenter SNSPresenter::x{Case::x};
inline constexpr SNSPresenter SNSPresenter::facebook{Case::facebook};
inline constexpr SNSPresenter SNSPresenter::line{Case::line};
inline constexpr SNSPresenter SNSPresenter::slack{Case::slack};
inline constexpr SNSPresenter SNSPresenter::discord{Case::discord};

}  // namespace kvn
