#pragma once

#include <array>
#include <string>
#include <string_view>

#include <gdkmm/display.h>
#include <gdkmm/rgba.h>
#include <gtkmm/widget.h>
#include <sigc++/signal.h>

namespace kvn {

// The application's own palette and colour theme.
//
// Each palette colour has a value for the light and one for the dark appearance, written as CSS
// colour expressions; dark values may name the toolkit theme's colours (the window background,
// the view background, the borders, the accent, the text). `install` publishes the palette to
// the display as named colours ("@kvn_secondary_text") and as the style classes below, so the
// windows pick the value of the appearance in effect whenever they draw; a change of appearance
// recolours every window without a restart.
//
// The appearance of the application's windows is kept apart from the page appearance of web
// views. Web content follows the toolkit setting "gtk-application-prefer-dark-theme", which the
// capture and recording windows set while they ask for a page appearance; the application's
// windows instead get the light or dark variant of the toolkit theme from a style provider of
// their own, above the theme that setting chooses, so that setting never recolours them.
//
// Main thread only.
class AppTheme {
 public:
  enum class Appearance { light, dark };

  // Which appearance the application's windows take: the system's preference (the desktop's
  // colour-scheme setting, read through the settings portal and followed as it changes), or
  // always light or always dark.
  enum class ColorScheme { system, light, dark };

  // One colour of the palette.
  struct Color {
    // The colour's name in style sheets, without the "@".
    std::string_view name;
    // CSS colour expressions for the two appearances.
    std::string_view light;
    std::string_view dark;

    // "@" followed by the name, for use in style sheets.
    std::string reference() const { return std::string("@").append(name); }
    std::string_view value(Appearance appearance) const {
      return appearance == Appearance::dark ? dark : light;
    }
  };

  // Background of the main window and of the settings window.
  static constexpr Color chromeBackground{"kvn_chrome_background", "#F6F7F9", "@theme_bg_color"};
  // The main window's sidebar pane.
  static constexpr Color sidebarBackground{"kvn_sidebar_background", "#F2F4F7", "@theme_bg_color"};
  // The main window's grid pane.
  static constexpr Color workspaceBackground{"kvn_workspace_background", "#EDF0F4",
                                             "@theme_bg_color"};
  // Raised surfaces: the detail pane, item cards and site cards.
  static constexpr Color surfaceBackground{"kvn_surface_background", "#FFFFFF",
                                           "@theme_base_color"};
  // The capture bar at the top of the main window and the library search bar.
  static constexpr Color toolbarBackground{"kvn_toolbar_background", "#FAFAFB", "@theme_bg_color"};
  // The thumbnail area of item and site cards.
  static constexpr Color thumbnailBackground{"kvn_thumbnail_background", "#E6E9EE",
                                             "alpha(@theme_fg_color, 0.3)"};
  // Outlines of cards that are not selected.
  static constexpr Color border{"kvn_border", "#C7CCD5", "@borders"};
  // Selected sidebar rows, selected cards and the generation row shown in the item detail.
  static constexpr Color selectionBackground{"kvn_selection_background", "#DEEBFF",
                                             "alpha(@theme_selected_bg_color, 0.18)"};
  // Secondary text everywhere: captions, notes, counts, help texts under settings rows. Like
  // every text colour of the palette it keeps at least 4.5:1 against the backgrounds above in
  // both appearances; in the dark one that takes three quarters of the text colour.
  static constexpr Color secondaryText{"kvn_secondary_text", "#444C59",
                                       "alpha(@theme_fg_color, 0.75)"};
  // Tertiary text: hints, empty states, minor labels. A little fainter than secondary text, and
  // no fainter than 4.5:1 allows.
  static constexpr Color tertiaryText{"kvn_tertiary_text", "#5E6877",
                                      "alpha(@theme_fg_color, 0.62)"};
  // Success notices and successful status badges.
  static constexpr Color successText{"kvn_success_text", "#127A37", "#69DC89"};
  // Warnings: under settings rows and in confirmations. A deep orange in the light appearance
  // and a light one in the dark, each at least 4.5:1 against every background it is shown on,
  // where the toolkit theme's own warning colour is too pale to read as text.
  static constexpr Color warningText{"kvn_warning_text", "#A84E00", "#FFB35C"};
  // Fill, outline and text of a disabled prominent button (ReadableDisabledProminentButton).
  static constexpr Color disabledProminentBackground{"kvn_disabled_prominent_background",
                                                     "#D6DDE8", "#3D4552"};
  static constexpr Color disabledProminentBorder{"kvn_disabled_prominent_border", "#AEB7C5",
                                                 "#5B6678"};
  static constexpr Color disabledProminentText{"kvn_disabled_prominent_text", "#414B5B",
                                               "#DEE3EB"};

  // The fifteen colours, in the order above.
  static const std::array<const Color*, 15>& palette();

  // Style classes published by `install`. A background class paints the widget's background
  // with the colour of the same name; a text class sets its text colour.
  static constexpr const char* chromeBackgroundClass = "kvn-chrome-background";
  static constexpr const char* sidebarBackgroundClass = "kvn-sidebar-background";
  static constexpr const char* workspaceBackgroundClass = "kvn-workspace-background";
  static constexpr const char* surfaceBackgroundClass = "kvn-surface-background";
  static constexpr const char* toolbarBackgroundClass = "kvn-toolbar-background";
  static constexpr const char* thumbnailBackgroundClass = "kvn-thumbnail-background";
  static constexpr const char* selectionBackgroundClass = "kvn-selection-background";
  // A 1-pixel outline in `border`.
  static constexpr const char* borderClass = "kvn-border";
  static constexpr const char* secondaryTextClass = "kvn-secondary-text";
  static constexpr const char* tertiaryTextClass = "kvn-tertiary-text";
  static constexpr const char* successTextClass = "kvn-success-text";
  // The caption font in `secondaryText`: help texts under settings rows.
  static constexpr const char* helpTextClass = "kvn-help-text";
  // The caption font in `warningText`: warnings under settings rows and in confirmations.
  static constexpr const char* warningTextClass = "kvn-warning-text";

  // The palette's style sheet for one appearance: the named colours and the style classes.
  static std::string styleSheet(Appearance appearance);

  // Publishes the palette and the application's theme variant to the display and starts
  // following the colour scheme. Idempotent; the first call decides the display.
  static void install(const Glib::RefPtr<Gdk::Display>& display = Gdk::Display::get_default());

  // The scheme in effect; `system` until set.
  static ColorScheme colorScheme();
  // Switches the application's windows to the scheme at once. Works before `install` too; the
  // scheme then applies when the theme is installed.
  static void setColorScheme(ColorScheme scheme);

  // The appearance the application's windows currently have.
  static Appearance currentAppearance();

  // Emitted after the appearance of the application's windows changed, for views that draw
  // with the palette themselves.
  static sigc::signal<void(Appearance)>& signalAppearanceChanged();

  // The colour's value for the widget as it is drawn now (named colours resolved through the
  // widget's style), or the light value parsed on its own when the widget cannot resolve it.
  static Gdk::RGBA resolve(const Color& color, Gtk::Widget& widget);
};

}  // namespace kvn
