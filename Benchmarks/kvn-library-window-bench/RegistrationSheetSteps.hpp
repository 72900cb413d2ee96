#pragma once

#include <string>

#include "BenchSession.hpp"

namespace kvn::bench {

// The site registration sheet, with a pasted list and with a sitemap a loopback server serves.
class RegistrationSheetSteps {
 public:
  explicit RegistrationSheetSteps(BenchSession& session) : session_(session) {}

  // The registration sheet from the site overview: the paste mode, a list of URLs pasted from
  // the clipboard with Ctrl+V, parsed, the list scrolled to its end, closed with Escape. Then
  // the same sheet on a site whose sitemap of 20 MiB a loopback server serves: its domain typed,
  // fetched with Return, closed. The application's own sheet refuses loopback addresses, as
  // every automatic download does, so that search runs on a sheet made here over the library
  // window with the policy that admits the loopback server, as the sheet's tests make it.
  void run();

 private:
  BenchSession& session_;
};

}  // namespace kvn::bench
