// Linked into the display test programs: every warning or critical that GTK, GDK, GSK or GObject
// logs fails the test that was running (a widget measured inconsistently, a widget finalised
// with children, a reference taken on something that is no object). GLib's own
// G_DEBUG=fatal-criticals then ends the program on a critical; warnings let the test go on, so
// that one run names every test that prints one. A warning outside any test (while the program
// starts or ends) makes the program fail.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <glib.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "Support/ToolkitWarnings.hpp"

namespace {

bool warnedOutsideATest = false;

// Where the widget a "Trying to snapshot" warning names sits: its ancestors up to its window,
// with their style classes, so that a warning met once under load says whose widget it was. GTK
// prints it while it draws that widget, so the address is of a live widget.
std::string ancestryOfSnapshottedWidget(const std::string& warning) {
  const std::string prefix = "Gtk: Trying to snapshot ";
  if (warning.rfind(prefix, 0) != 0) return "";
  char type[128] = {};
  void* address = nullptr;
  if (std::sscanf(warning.c_str() + prefix.size(), "%127s %p", type, &address) != 2 || !address) {
    return "";
  }
  std::string ancestry;
  for (auto* widget = static_cast<GtkWidget*>(address); widget;
       widget = gtk_widget_get_parent(widget)) {
    ancestry += ancestry.empty() ? " in " : " < ";
    ancestry += G_OBJECT_TYPE_NAME(widget);
    char** classes = gtk_widget_get_css_classes(widget);
    for (char** each = classes; each && *each; ++each) ancestry += std::string(".") + *each;
    g_strfreev(classes);
    const char* name = gtk_widget_get_name(widget);
    if (name && std::strcmp(name, G_OBJECT_TYPE_NAME(widget)) != 0) {
      ancestry += std::string("#") + name;
    }
  }
  return ancestry;
}

void failIfWarnedOutsideATest() {
  if (warnedOutsideATest) _exit(1);
}

GLogWriterOutput failOnToolkitWarnings(GLogLevelFlags level, const GLogField* fields, gsize count,
                                       gpointer) {
  if (const auto warning = kvn::test::toolkitWarning(level, fields, count)) {
    if (testing::UnitTest::GetInstance()->current_test_info()) {
      ADD_FAILURE() << "printed " << *warning << ancestryOfSnapshottedWidget(*warning);
    } else if (!warnedOutsideATest) {
      warnedOutsideATest = true;
      std::atexit(failIfWarnedOutsideATest);
    }
  }
  return g_log_writer_default(level, fields, count, nullptr);
}

[[maybe_unused]] const bool installed =
    (g_log_set_writer_func(failOnToolkitWarnings, nullptr, nullptr), true);

}  // namespace
