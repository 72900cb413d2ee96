#pragma once

#include <deque>
#include <utility>
#include <vector>

#include "KavennaApp/BrowseLogin/HTTPAuthPromptCoordinator.hpp"

namespace kvn::test {

// A login prompt that asks nobody: it records every request it is asked with and keeps the
// answers open until the test gives them, oldest first. Must outlive the coordinator using it.
class ScriptedLoginPrompt {
 public:
  HTTPAuthPromptCoordinator::PromptHandler handler() {
    return [this](const HTTPAuthPromptCoordinator::PromptRequest& request,
                  HTTPAuthPromptCoordinator::PromptAnswer answer) {
      requests.push_back(request);
      open_.push_back(std::move(answer));
    };
  }

  // Answers the oldest open prompt; false when none is open.
  bool answer(HTTPAuthPromptCoordinator::PromptResult result) {
    if (open_.empty()) return false;
    auto answer = std::move(open_.front());
    open_.pop_front();
    answer(std::move(result));
    return true;
  }
  bool login(std::string user, std::string password) {
    return answer(HTTPAuthPromptCoordinator::Login{.user = std::move(user),
                                                   .password = std::move(password)});
  }
  bool cancel() { return answer(std::nullopt); }

  std::size_t openCount() const { return open_.size(); }

  // Every prompt opened, in order.
  std::vector<HTTPAuthPromptCoordinator::PromptRequest> requests;

 private:
  std::deque<HTTPAuthPromptCoordinator::PromptAnswer> open_;
};

}  // namespace kvn::test
