#pragma once

#include <string>

#include "BenchSession.hpp"

namespace kvn::bench {

// The body-text window of the item with the longest body text the library keeps.
class BodyTextWindowSteps {
 public:
  explicit BodyTextWindowSteps(BenchSession& session) : session_(session) {}

  // The body-text window of the item with the longest body text the library keeps: opened with
  // the detail pane's button, shown to its end, closed with Escape.
  void run(const std::string& id);

 private:
  BenchSession& session_;
};

}  // namespace kvn::bench
