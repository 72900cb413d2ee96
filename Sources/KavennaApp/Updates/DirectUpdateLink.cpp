/*
 * Presents an offered release as a frameless link button, which has no label or destination of its
 * own until a caller passes in a release.
 */
#include "KavennaApp/Updates/DirectUpdateLink.hpp"

#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/Widgets/PointingHandCursor.hpp"

namespace kvn {

DirectUpdateLink::DirectUpdateLink() {
  set_has_frame(false);
  pointingHandCursor(*this);
}

void DirectUpdateLink::showRelease(const DirectUpdateFeed::Release& release) {
  set_label(labelFor(release.version));
  set_uri(release.url);
  // The label names only the version, so the tooltip is where the destination can be read.
  set_tooltip_text(release.url);
}

std::string DirectUpdateLink::labelFor(const std::string& version) {
  return KVNLocalization::text("アップデート %@ があります", {version});
}

}  // namespace kvn
