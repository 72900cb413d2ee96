#pragma once

#include <gtkmm/linkbutton.h>

#include "KVNCore/Updates/DirectUpdateFeed.hpp"

namespace kvn {

// The link to an offered release's download page, shared by the update banner and the update
// settings section: "アップデート 1.3.0 があります", opening the page in the user's default
// browser. The application itself downloads nothing.
class DirectUpdateLink : public Gtk::LinkButton {
 public:
  DirectUpdateLink();

  // Shows `release`: its version in the label, its download page as the destination.
  void showRelease(const DirectUpdateFeed::Release& release);

  // The label for a release version.
  static std::string labelFor(const std::string& version);
};

}  // namespace kvn
