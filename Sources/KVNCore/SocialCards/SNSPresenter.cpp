/*
 * Maps each service to a fixed name; the views point at string literals, so they stay valid after
 * the call.
 */
#include "KVNCore/SocialCards/SNSPresenter.hpp"

namespace kvn {

std::string_view SNSPresenter::displayName() const {
  switch (caseValue()) {
    case Case::x:
      return "X（Twitter）";
    case Case::facebook:
      return "Facebook";
    case Case::line:
      return "LINE";
    case Case::slack:
      return "Slack";
    case Case::discord:
      return "Discord";
  }
  return {};
}

}  // namespace kvn
