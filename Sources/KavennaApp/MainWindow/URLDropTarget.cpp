#include "KavennaApp/MainWindow/URLDropTarget.hpp"

#include <utility>
#include <vector>

#include <giomm/inputstream.h>
#include <glibmm/bytes.h>

#include "KavennaApp/MainWindow/BoundedStreamReader.hpp"
#include "KavennaApp/MainWindow/DroppedURLText.hpp"

namespace kvn {

namespace {

// The size of one read from the dropped data.
constexpr std::size_t readChunkBytes = 64 * 1024;

// The actions a URL drop may end with: a copy, or a link for sources that offer only that. The
// toolkit picks the first the source offers, in this order, while the drag hovers.
const Gdk::DragAction acceptedActions = Gdk::DragAction::COPY | Gdk::DragAction::LINK;

Gdk::DragAction endingAction(const Glib::RefPtr<Gdk::Drop>& drop) {
  if (drop && (drop->get_actions() & Gdk::DragAction::COPY) != Gdk::DragAction(0)) {
    return Gdk::DragAction::COPY;
  }
  if (drop && (drop->get_actions() & Gdk::DragAction::LINK) != Gdk::DragAction(0)) {
    return Gdk::DragAction::LINK;
  }
  return Gdk::DragAction::COPY;
}

Glib::RefPtr<Gdk::ContentFormats> urlFormats() {
  std::vector<const char*> types(DroppedURLText::mimeTypes.begin(),
                                 DroppedURLText::mimeTypes.end());
  return Glib::wrap(gdk_content_formats_new(types.data(), static_cast<guint>(types.size())));
}

// One drop being read, and where to hand its data when the stream ends.
struct DropRead {
  Glib::RefPtr<Gdk::Drop> drop;
  std::string mimeType;
  std::weak_ptr<URLDropTarget*> target;

  // Ends the drop: copied when the target took a URL from its data, refused otherwise.
  void finish(const std::optional<std::string>& bytes) {
    bool accepted = false;
    if (bytes) {
      if (const std::shared_ptr<URLDropTarget*> alive = target.lock()) {
        accepted = (*alive)->receive(mimeType, *bytes);
      }
    }
    drop->finish(accepted ? endingAction(drop) : Gdk::DragAction(0));
  }
};

}  // namespace

URLDropTarget::URLDropTarget(std::function<void(const std::string&)> open)
    : open_(std::move(open)),
      controller_(Gtk::DropTargetAsync::create(urlFormats(), acceptedActions)),
      self_(std::make_shared<URLDropTarget*>(this)) {
  controller_->signal_drag_enter().connect(
      [this](const Glib::RefPtr<Gdk::Drop>& drop, double, double) {
        hoverBegan();
        return endingAction(drop);
      },
      false);
  controller_->signal_drag_leave().connect([this](const Glib::RefPtr<Gdk::Drop>&) { hoverEnded(); },
                                           false);
  controller_->signal_drop().connect(
      [this](const Glib::RefPtr<Gdk::Drop>& drop, double, double) { return onDrop(drop); }, false);
}

URLDropTarget::~URLDropTarget() { self_.reset(); }

void URLDropTarget::install(Gtk::Widget& widget) { widget.add_controller(controller_); }

void URLDropTarget::hoverBegan() {
  if (targeted_) return;
  targeted_ = true;
  targetedChanged_.emit(true);
}

void URLDropTarget::hoverEnded() {
  if (!targeted_) return;
  targeted_ = false;
  targetedChanged_.emit(false);
}

bool URLDropTarget::receive(std::string_view mimeType, std::string_view bytes) {
  hoverEnded();
  const std::optional<std::string> url = DroppedURLText::acceptedURL(mimeType, bytes);
  if (!url) return false;
  if (open_) open_(*url);
  return true;
}

bool URLDropTarget::onDrop(const Glib::RefPtr<Gdk::Drop>& drop) {
  hoverEnded();
  if (!drop) return false;
  const Glib::RefPtr<Gdk::ContentFormats> offered = drop->get_formats();
  const char* chosen = nullptr;
  for (const char* type : DroppedURLText::mimeTypes) {
    if (offered && offered->contain_mime_type(type)) {
      chosen = type;
      break;
    }
  }
  if (!chosen) return false;

  auto read = std::make_shared<DropRead>(
      DropRead{.drop = drop, .mimeType = chosen, .target = self_});
  drop->read_async({chosen}, G_PRIORITY_DEFAULT, [read](Glib::RefPtr<Gio::AsyncResult>& result) {
    Glib::ustring servedType;
    Glib::RefPtr<Gio::InputStream> stream;
    try {
      stream = read->drop->read_finish(result, servedType);
    } catch (const Glib::Error&) {
      read->finish(std::nullopt);
      return;
    }
    if (!servedType.empty()) read->mimeType = servedType;
    BoundedStreamReader::readAll(
        stream, URLDropTarget::maximumDropBytes, readChunkBytes,
        [read](std::optional<std::string> bytes) { read->finish(bytes); });
  });
  return true;
}

}  // namespace kvn
