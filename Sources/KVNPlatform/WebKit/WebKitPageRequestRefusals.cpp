#include "KVNPlatform/WebKit/WebKitPageRequestRefusals.hpp"

#include <webkit/webkit.h>

namespace kvn::WebKitPageRequestRefusals {

namespace {

gboolean scriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) {
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
      break;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
      break;
    default:
      // An alert is dismissed; a prompt left without text answers null, as when cancelled.
      break;
  }
  return TRUE;
}

gboolean runFileChooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer) {
  webkit_file_chooser_request_cancel(request);
  return TRUE;
}

// The colour input keeps its value, as when the user closes the chooser without a choice.
gboolean runColorChooser(WebKitWebView*, WebKitColorChooserRequest* request, gpointer) {
  webkit_color_chooser_request_cancel(request);
  return TRUE;
}

gboolean permissionRequest(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

GtkWidget* create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

gboolean refuse(WebKitWebView*, gpointer) { return TRUE; }

gboolean refuseWithArgument(WebKitWebView*, gpointer, gpointer) { return TRUE; }

}  // namespace

std::vector<unsigned long> connect(WebKitWebView* webView) {
  std::vector<unsigned long> handlers;
  auto add = [&](const char* name, GCallback callback) {
    handlers.push_back(g_signal_connect(webView, name, callback, nullptr));
  };
  add("script-dialog", G_CALLBACK(&scriptDialog));
  add("run-file-chooser", G_CALLBACK(&runFileChooser));
  add("run-color-chooser", G_CALLBACK(&runColorChooser));
  add("permission-request", G_CALLBACK(&permissionRequest));
  add("create", G_CALLBACK(&create));
  add("print", G_CALLBACK(&refuseWithArgument));
  add("enter-fullscreen", G_CALLBACK(&refuse));
  add("show-notification", G_CALLBACK(&refuseWithArgument));
  return handlers;
}

}  // namespace kvn::WebKitPageRequestRefusals
