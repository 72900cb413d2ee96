#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gdesktopappinfo.h>
#include <glib.h>

#include "KavennaApp/Shell/KavennaApp.hpp"

namespace kvn {
namespace {

const std::filesystem::path sourceData = KVN_DATA_SOURCE_DIR;
const std::filesystem::path buildShare = KVN_BUILD_SHARE_DIR;
const std::string desktopFileName = std::string(KavennaApp::applicationID) + ".desktop";

std::vector<std::string> stringList(GKeyFile* file, const char* key) {
  std::vector<std::string> values;
  gchar** list = g_key_file_get_string_list(file, G_KEY_FILE_DESKTOP_GROUP, key, nullptr, nullptr);
  for (gchar** value = list; value && *value; ++value) values.emplace_back(*value);
  g_strfreev(list);
  return values;
}

std::string stringValue(GKeyFile* file, const char* key) {
  gchar* value = g_key_file_get_string(file, G_KEY_FILE_DESKTOP_GROUP, key, nullptr);
  std::string result = value ? value : "";
  g_free(value);
  return result;
}

TEST(DesktopEntry, InstalledEntryRegistersTheURLSchemeAndStartsTheProgramWithTheLink) {
  GKeyFile* file = g_key_file_new();
  GError* error = nullptr;
  ASSERT_TRUE(g_key_file_load_from_file(file, (sourceData / desktopFileName).c_str(),
                                        G_KEY_FILE_NONE, &error))
      << (error ? error->message : "");
  EXPECT_EQ(stringValue(file, "Type"), "Application");
  EXPECT_EQ(stringValue(file, "Name"), "Kavenna");
  EXPECT_EQ(stringValue(file, "Exec"), "kavenna %u");
  EXPECT_EQ(stringValue(file, "Icon"), KavennaApp::applicationID);
  const std::vector<std::string> types = stringList(file, "MimeType");
  EXPECT_NE(std::find(types.begin(), types.end(), "x-scheme-handler/kvn"), types.end());
  g_key_file_free(file);
}

TEST(DesktopEntry, BuildTreeEntryStartsThisBuildsProgramWithTheLink) {
  const auto path = buildShare / "applications" / desktopFileName;
  // Loading checks TryExec, so the entry loads only when it names the program that exists.
  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(path.c_str());
  ASSERT_NE(info, nullptr) << path;
  EXPECT_TRUE(g_app_info_supports_uris(G_APP_INFO(info)));
  gchar** command = nullptr;
  gint count = 0;
  ASSERT_TRUE(g_shell_parse_argv(g_app_info_get_commandline(G_APP_INFO(info)), &count, &command,
                                 nullptr));
  ASSERT_EQ(count, 2);
  EXPECT_EQ(std::filesystem::path(command[0]), std::filesystem::path(KVN_APP_BINARY));
  EXPECT_STREQ(command[1], "%u");
  g_strfreev(command);
  g_object_unref(info);
}

TEST(DesktopEntry, IconIsAScalableImageAtItsThemePlace) {
  const auto icon = buildShare / "icons" / "hicolor" / "scalable" / "apps" /
                    (std::string(KavennaApp::applicationID) + ".svg");
  GError* error = nullptr;
  GdkPixbuf* image = gdk_pixbuf_new_from_file(icon.c_str(), &error);
  ASSERT_NE(image, nullptr) << (error ? error->message : "") << " " << icon;
  EXPECT_EQ(gdk_pixbuf_get_width(image), gdk_pixbuf_get_height(image));
  EXPECT_GE(gdk_pixbuf_get_width(image), 128);
  g_object_unref(image);
}

TEST(DesktopEntry, MetainfoValidatesAndNamesTheApplication) {
  gchar* validator = g_find_program_in_path("appstreamcli");
  if (!validator) GTEST_SKIP() << "appstreamcli is not installed";
  const auto metainfo = sourceData / (std::string(KavennaApp::applicationID) + ".metainfo.xml");
  const std::string command =
      std::string(validator) + " validate --no-net --explain " + metainfo.string();
  g_free(validator);
  gchar* output = nullptr;
  gint status = 0;
  ASSERT_TRUE(g_spawn_command_line_sync(command.c_str(), &output, nullptr, &status, nullptr));
  EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << output;
  g_free(output);

  gchar* text = nullptr;
  ASSERT_TRUE(g_file_get_contents(metainfo.c_str(), &text, nullptr, nullptr));
  const std::string xml = text;
  g_free(text);
  EXPECT_NE(xml.find(std::string("<id>") + KavennaApp::applicationID + "</id>"), std::string::npos);
  EXPECT_NE(xml.find("<launchable type=\"desktop-id\">" + desktopFileName + "</launchable>"),
            std::string::npos);
}

}  // namespace
}  // namespace kvn
