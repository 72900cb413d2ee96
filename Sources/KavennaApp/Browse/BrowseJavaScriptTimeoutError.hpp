#pragma once

#include <exception>

namespace kvn {

// A script in a browse pane gave no answer within the evaluator's time limit.
class BrowseJavaScriptTimeoutError : public std::exception {
 public:
  const char* what() const noexcept override {
    return "the page did not answer the script in time";
  }
};

}  // namespace kvn
