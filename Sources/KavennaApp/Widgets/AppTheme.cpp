#include "KavennaApp/Widgets/AppTheme.hpp"

#include <optional>

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/settings.h>
#include <gtkmm/stylecontext.h>

#include <fmt/format.h>

#include "KVNPlatform/Base/GLibPtr.hpp"

namespace kvn {

namespace {

// The desktop's colour-scheme preference as the settings portal publishes it.
constexpr const char* portalName = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* portalSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* appearanceNamespace = "org.freedesktop.appearance";
constexpr const char* colorSchemeKey = "color-scheme";
// The portal's values of "color-scheme": 1 prefers dark, 2 prefers light, 0 states nothing.
constexpr guint32 portalPrefersDark = 1;
constexpr guint32 portalPrefersLight = 2;

// Between the toolkit theme (which "gtk-application-prefer-dark-theme" picks) and the
// application's own style sheets, so that the variant chosen here wins over the theme while
// style sheets of the windows still win over it.
constexpr guint variantPriority = GTK_STYLE_PROVIDER_PRIORITY_SETTINGS + 1;

struct ThemeState {
  AppTheme::ColorScheme scheme = AppTheme::ColorScheme::system;
  // The portal's answer, none while it has given no usable one.
  std::optional<AppTheme::Appearance> systemPreference;
  // The system's appearance when the portal is absent: the toolkit settings as they were
  // before anything in this process changed them.
  AppTheme::Appearance settingsAppearance = AppTheme::Appearance::light;
  // The toolkit theme whose variants are loaded, without a "-dark" suffix.
  std::string themeName = "Default";

  bool installed = false;
  std::optional<AppTheme::Appearance> applied;
  Glib::RefPtr<Gtk::CssProvider> variantProvider;
  Glib::RefPtr<Gtk::CssProvider> paletteProvider;
  GDBusConnection* sessionBus = nullptr;
  guint portalSubscription = 0;
  sigc::signal<void(AppTheme::Appearance)> changed;
};

ThemeState& state() {
  static ThemeState shared;
  return shared;
}

AppTheme::Appearance appearanceFor(const ThemeState& theme) {
  switch (theme.scheme) {
    case AppTheme::ColorScheme::light: return AppTheme::Appearance::light;
    case AppTheme::ColorScheme::dark: return AppTheme::Appearance::dark;
    case AppTheme::ColorScheme::system: break;
  }
  return theme.systemPreference.value_or(theme.settingsAppearance);
}

void apply() {
  ThemeState& theme = state();
  if (!theme.installed) return;
  const AppTheme::Appearance appearance = appearanceFor(theme);
  if (theme.applied == appearance) return;
  theme.applied = appearance;
  gtk_css_provider_load_named(theme.variantProvider->gobj(), theme.themeName.c_str(),
                              appearance == AppTheme::Appearance::dark ? "dark" : nullptr);
  theme.paletteProvider->load_from_data(AppTheme::styleSheet(appearance));
  theme.changed.emit(appearance);
}

// Reads the portal's "color-scheme" out of a Read reply or a SettingChanged value. Older
// portals wrap the value in one more variant than newer ones.
std::optional<AppTheme::Appearance> appearanceFromPortalValue(GVariant* value) {
  GVariantPtr inner(g_variant_ref(value));
  while (g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_VARIANT)) {
    inner.reset(g_variant_get_variant(inner.get()));
  }
  std::optional<AppTheme::Appearance> result;
  if (g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_UINT32)) {
    const guint32 scheme = g_variant_get_uint32(inner.get());
    if (scheme == portalPrefersDark) result = AppTheme::Appearance::dark;
    if (scheme == portalPrefersLight) result = AppTheme::Appearance::light;
  }
  return result;
}

void onPortalSettingChanged(GDBusConnection*, const char*, const char*, const char*, const char*,
                            GVariant* parameters, gpointer) {
  const char* settingNamespace = nullptr;
  const char* key = nullptr;
  GVariant* rawValue = nullptr;
  g_variant_get(parameters, "(&s&sv)", &settingNamespace, &key, &rawValue);
  const GVariantPtr value(rawValue);
  if (g_str_equal(settingNamespace, appearanceNamespace) && g_str_equal(key, colorSchemeKey)) {
    state().systemPreference = appearanceFromPortalValue(value.get());
    apply();
  }
}

void onPortalRead(GObject* source, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  const GVariantPtr reply(
      g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error));
  if (!reply) {
    // No portal (a bare X server, a minimal session): the toolkit settings stand in for it.
    g_clear_error(&error);
    return;
  }
  GVariant* rawValue = nullptr;
  g_variant_get(reply.get(), "(v)", &rawValue);
  const GVariantPtr value(rawValue);
  state().systemPreference = appearanceFromPortalValue(value.get());
  apply();
}

// Asks the portal once and subscribes to its changes. Nothing waits for the answer: the windows
// start with the toolkit settings' appearance and switch when the portal replies.
void followSystemPreference() {
  ThemeState& theme = state();
  theme.sessionBus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!theme.sessionBus) return;
  theme.portalSubscription = g_dbus_connection_signal_subscribe(
      theme.sessionBus, portalName, portalSettingsInterface, "SettingChanged", portalPath, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, onPortalSettingChanged, nullptr, nullptr);
  g_dbus_connection_call(theme.sessionBus, portalName, portalPath, portalSettingsInterface, "Read",
                         g_variant_new("(ss)", appearanceNamespace, colorSchemeKey),
                         G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                         onPortalRead, nullptr);
}

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

const std::array<const AppTheme::Color*, 15>& AppTheme::palette() {
  static const std::array<const Color*, 15> colors = {
      &chromeBackground,      &sidebarBackground,           &workspaceBackground,
      &surfaceBackground,     &toolbarBackground,           &thumbnailBackground,
      &border,                &selectionBackground,         &secondaryText,
      &tertiaryText,          &successText,                 &warningText,
      &disabledProminentBackground, &disabledProminentBorder, &disabledProminentText,
  };
  return colors;
}

std::string AppTheme::styleSheet(Appearance appearance) {
  std::string css;
  for (const Color* color : palette()) {
    css += fmt::format("@define-color {} {};\n", color->name, color->value(appearance));
  }
  const auto background = [&css](const char* styleClass, const Color& color) {
    css += fmt::format(".{} {{ background-color: {}; }}\n", styleClass, color.reference());
  };
  const auto text = [&css](const char* styleClass, const Color& color) {
    css += fmt::format(".{} {{ color: {}; }}\n", styleClass, color.reference());
  };
  background(chromeBackgroundClass, chromeBackground);
  background(sidebarBackgroundClass, sidebarBackground);
  background(workspaceBackgroundClass, workspaceBackground);
  background(surfaceBackgroundClass, surfaceBackground);
  background(toolbarBackgroundClass, toolbarBackground);
  background(thumbnailBackgroundClass, thumbnailBackground);
  background(selectionBackgroundClass, selectionBackground);
  css += fmt::format(".{} {{ border: 1px solid {}; }}\n", borderClass, border.reference());
  text(secondaryTextClass, secondaryText);
  text(tertiaryTextClass, tertiaryText);
  text(successTextClass, successText);
  css += fmt::format(".{} {{ font-size: 9pt; color: {}; }}\n", helpTextClass,
                     secondaryText.reference());
  css += fmt::format(".{} {{ font-size: 9pt; color: {}; }}\n", warningTextClass,
                     warningText.reference());

  // A disabled prominent button keeps its size and place and shows its title in calm colours
  // on a filled, outlined rounded rectangle instead of the theme's faded look.
  css += "button.kvn-readable-disabled:disabled { background-image: none; background-color: " +
         disabledProminentBackground.reference() + "; border: 1px solid " +
         disabledProminentBorder.reference() +
         "; border-radius: 6px; box-shadow: none; text-shadow: none; color: " +
         disabledProminentText.reference() + "; -gtk-icon-filter: none; }\n";
  css += "button.kvn-readable-disabled:disabled label, button.kvn-readable-disabled:disabled "
         "image { color: " +
         disabledProminentText.reference() + "; opacity: 1; }\n";
  return css;
}

void AppTheme::install(const Glib::RefPtr<Gdk::Display>& display) {
  ThemeState& theme = state();
  if (theme.installed || !display) return;

  // The system's appearance as the toolkit settings give it, read before anything in this
  // process writes them (the capture windows do, for the page appearance).
  if (auto settings = Gtk::Settings::get_for_display(display)) {
    gboolean prefersDark = FALSE;
    gchar* rawThemeName = nullptr;
    g_object_get(settings->gobj(), "gtk-application-prefer-dark-theme", &prefersDark,
                 "gtk-theme-name", &rawThemeName, nullptr);
    const GCharPtr themeName(rawThemeName);
    std::string name = themeName ? themeName.get() : "";
    bool namedDark = false;
    for (std::string_view suffix : {"-dark", "-Dark"}) {
      if (endsWith(name, suffix)) {
        name.resize(name.size() - suffix.size());
        namedDark = true;
      }
    }
    if (!name.empty()) theme.themeName = name;
    theme.settingsAppearance = prefersDark || namedDark ? Appearance::dark : Appearance::light;
  }

  theme.variantProvider = Gtk::CssProvider::create();
  theme.paletteProvider = Gtk::CssProvider::create();
  Gtk::StyleContext::add_provider_for_display(display, theme.variantProvider, variantPriority);
  Gtk::StyleContext::add_provider_for_display(display, theme.paletteProvider,
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  theme.installed = true;
  apply();
  followSystemPreference();
}

AppTheme::ColorScheme AppTheme::colorScheme() { return state().scheme; }

void AppTheme::setColorScheme(ColorScheme scheme) {
  state().scheme = scheme;
  apply();
}

AppTheme::Appearance AppTheme::currentAppearance() { return appearanceFor(state()); }

sigc::signal<void(AppTheme::Appearance)>& AppTheme::signalAppearanceChanged() {
  return state().changed;
}

Gdk::RGBA AppTheme::resolve(const Color& color, Gtk::Widget& widget) {
  Gdk::RGBA resolved;
  // The style context is the toolkit's one way in 4.8 to resolve a named colour for a widget.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (auto context = widget.get_style_context();
      context && context->lookup_color(Glib::ustring(std::string(color.name)), resolved)) {
    return resolved;
  }
  G_GNUC_END_IGNORE_DEPRECATIONS
  resolved.set(std::string(color.light));
  return resolved;
}

}  // namespace kvn
