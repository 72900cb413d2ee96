#pragma once

#include <string>

#include "BenchSession.hpp"

namespace kvn::bench {

// The compare window of the item of big captures, opened from the detail pane.
class CompareWindowSteps {
 public:
  explicit CompareWindowSteps(BenchSession& session) : session_(session) {}

  // Opens the compare window with the detail pane's "世代を比較", switches every mode at the PC
  // width, every width, every mode at the smartphone width, and closes it with Escape.
  void run(const std::string& id);

 private:
  BenchSession& session_;
};

}  // namespace kvn::bench
