#pragma once

#include <string>

#include "BenchSession.hpp"

namespace kvn::bench {

// The site overview's search for a site, and the site difference window of the site of many
// pages.
class SiteDifferencesSteps {
 public:
  explicit SiteDifferencesSteps(BenchSession& session) : session_(session) {}

  // Finds the library's largest site by its domain typed into the overview's search, opens it
  // and goes back; then the site difference window of the many-page site, its list scrolled to
  // its end, closed with Escape; last the search cleared.
  void run();

 private:
  // Types `domain` into the emptied search field of the site overview and submits it with
  // Return, each a step of its own, until its card alone is on screen.
  void findSite(const std::string& prefix, const std::string& domain);

  BenchSession& session_;
};

}  // namespace kvn::bench
