#include "KVNPlatform/Session/DesktopLauncher.hpp"

#include <gio/gio.h>

#include "KVNPlatform/Base/GLibPtr.hpp"

namespace kvn::DesktopLauncher {

namespace {

void openDefault(const char* uri) {
  g_app_info_launch_default_for_uri_async(uri, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

void revealInFileManager(const std::filesystem::path& path) {
  // Opened when no file manager answers the freedesktop interface: the folder that holds the
  // target, in the desktop's default application for folders.
  GCharPtr parentURI(g_filename_to_uri(path.parent_path().c_str(), nullptr, nullptr));
  const GCharPtr targetURI(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  if (!parentURI || !targetURI) return;
  const GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus) {
    openDefault(parentURI.get());
    return;
  }
  GVariantBuilder items;
  g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&items, "s", targetURI.get());
  // The file manager shows the target selected in its parent folder.
  g_dbus_connection_call(
      bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &items, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        const GCharPtr fallbackURI(static_cast<gchar*>(data));
        GError* error = nullptr;
        const GVariantPtr reply(
            g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error));
        if (!reply) {
          g_clear_error(&error);
          openDefault(fallbackURI.get());
        }
      },
      parentURI.release());
}

void openURI(const std::string& uri) {
  if (uri.empty()) return;
  openDefault(uri.c_str());
}

}  // namespace kvn::DesktopLauncher
