#pragma once

#include <string>

#include "BenchSession.hpp"

namespace kvn::bench {

// The quick look of the item of big captures.
class QuickLookSteps {
 public:
  explicit QuickLookSteps(BenchSession& session) : session_(session) {}

  // The quick look of the selected item with Space: opened, scrolled a few steps, its widths
  // switched one at a time and then quickly, closed with Escape.
  void run(const std::string& id);

 private:
  BenchSession& session_;
};

}  // namespace kvn::bench
