#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/label.h>
#include <gtkmm/settings.h>
#include <gtkmm/stylecontext.h>
#include <gtkmm/window.h>

#include "AppTestSupport.hpp"
#include "KavennaApp/Widgets/AppTheme.hpp"
#include "KavennaApp/Widgets/PointingHandCursor.hpp"
#include "KavennaApp/Widgets/ReadableDisabledProminentButton.hpp"

namespace kvn {
namespace {

double luminance(const Gdk::RGBA& color) {
  return 0.2126 * color.get_red() + 0.7152 * color.get_green() + 0.0722 * color.get_blue();
}

std::string hex(const Gdk::RGBA& color) {
  char text[8];
  const auto byte = [](double part) { return static_cast<int>(part * 255.0 + 0.5); };
  g_snprintf(text, sizeof text, "#%02X%02X%02X", byte(color.get_red()), byte(color.get_green()),
             byte(color.get_blue()));
  return text;
}

TEST(AppThemePalette, HoldsTheFifteenColoursWithTheirLightAndFixedDarkValues) {
  struct Case {
    const AppTheme::Color& color;
    const char* light;
    const char* dark;  // null where the dark value is a colour of the toolkit theme
  };
  const Case cases[] = {
      {AppTheme::chromeBackground, "#F6F7F9", nullptr},
      {AppTheme::sidebarBackground, "#F2F4F7", nullptr},
      {AppTheme::workspaceBackground, "#EDF0F4", nullptr},
      {AppTheme::surfaceBackground, "#FFFFFF", nullptr},
      {AppTheme::toolbarBackground, "#FAFAFB", nullptr},
      {AppTheme::thumbnailBackground, "#E6E9EE", nullptr},
      {AppTheme::border, "#C7CCD5", nullptr},
      {AppTheme::selectionBackground, "#DEEBFF", nullptr},
      {AppTheme::secondaryText, "#444C59", nullptr},
      {AppTheme::tertiaryText, "#5E6877", nullptr},
      {AppTheme::successText, "#127A37", "#69DC89"},
      {AppTheme::warningText, "#A84E00", "#FFB35C"},
      {AppTheme::disabledProminentBackground, "#D6DDE8", "#3D4552"},
      {AppTheme::disabledProminentBorder, "#AEB7C5", "#5B6678"},
      {AppTheme::disabledProminentText, "#414B5B", "#DEE3EB"},
  };
  ASSERT_EQ(std::size(cases), AppTheme::palette().size());
  std::set<std::string_view> names;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(std::string(c.color.name));
    EXPECT_EQ(AppTheme::palette()[i], &c.color);
    EXPECT_EQ(c.color.value(AppTheme::Appearance::light), c.light);
    if (c.dark) EXPECT_EQ(c.color.value(AppTheme::Appearance::dark), c.dark);
    EXPECT_TRUE(names.insert(c.color.name).second) << "name used twice";
  }
}

TEST(AppThemePalette, StyleSheetsOfBothAppearancesParseCleanly) {
  test::initGtk();
  for (auto appearance : {AppTheme::Appearance::light, AppTheme::Appearance::dark}) {
    auto provider = Gtk::CssProvider::create();
    std::string errors;
    provider->signal_parsing_error().connect(
        [&](const Glib::RefPtr<const Gtk::CssSection>& section, const Glib::Error& error) {
          errors += section->to_string() + ": " + error.what() + "\n";
        });
    provider->load_from_data(AppTheme::styleSheet(appearance));
    EXPECT_EQ(errors, "");
  }
}

// A window with a widget styled by the palette, shown so that styles resolve.
class AppThemeWindowTest : private test::GtkInitialised, public ::testing::Test {
 protected:
  void SetUp() override {
    test::initGtk();
    AppTheme::install();
    window.set_child(box);
    box.append(label);
    box.append(button);
    window.present();
    test::waitUntil([&] { return window.get_mapped(); });
  }
  void TearDown() override {
    AppTheme::setColorScheme(AppTheme::ColorScheme::system);
    window.hide();
  }

  void settle() { test::waitUntil([] { return false; }, std::chrono::milliseconds(30)); }

  Gdk::RGBA themeBackground() {
    Gdk::RGBA color;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    EXPECT_TRUE(label.get_style_context()->lookup_color("theme_bg_color", color));
    G_GNUC_END_IGNORE_DEPRECATIONS
    return color;
  }

  Gtk::Window window;
  Gtk::Box box{Gtk::Orientation::VERTICAL};
  Gtk::Label label{"text"};
  Gtk::Button button{"取り込む"};
};

TEST_F(AppThemeWindowTest, SchemeSwitchRecoloursThePaletteAndTheWindowsAtOnce) {
  AppTheme::setColorScheme(AppTheme::ColorScheme::light);
  settle();
  EXPECT_EQ(hex(AppTheme::resolve(AppTheme::chromeBackground, label)), "#F6F7F9");
  EXPECT_EQ(hex(AppTheme::resolve(AppTheme::successText, label)), "#127A37");
  EXPECT_GT(luminance(themeBackground()), 0.5);

  AppTheme::setColorScheme(AppTheme::ColorScheme::dark);
  settle();
  EXPECT_EQ(AppTheme::currentAppearance(), AppTheme::Appearance::dark);
  EXPECT_EQ(hex(AppTheme::resolve(AppTheme::successText, label)), "#69DC89");
  // The dark chrome takes the dark theme's window background.
  EXPECT_LT(luminance(AppTheme::resolve(AppTheme::chromeBackground, label)), 0.5);
  EXPECT_LT(luminance(themeBackground()), 0.5);
}

TEST_F(AppThemeWindowTest, PageAppearanceSettingNeverRecoloursTheApplication) {
  auto settings = Gtk::Settings::get_default();
  gboolean before = FALSE;
  g_object_get(settings->gobj(), "gtk-application-prefer-dark-theme", &before, nullptr);
  AppTheme::setColorScheme(AppTheme::ColorScheme::light);
  // The capture windows set this for the web views' page appearance.
  g_object_set(settings->gobj(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
  settle();
  EXPECT_GT(luminance(themeBackground()), 0.5);
  EXPECT_EQ(hex(AppTheme::resolve(AppTheme::chromeBackground, label)), "#F6F7F9");

  AppTheme::setColorScheme(AppTheme::ColorScheme::dark);
  g_object_set(settings->gobj(), "gtk-application-prefer-dark-theme", FALSE, nullptr);
  settle();
  EXPECT_LT(luminance(themeBackground()), 0.5);
  g_object_set(settings->gobj(), "gtk-application-prefer-dark-theme", before, nullptr);
}

TEST_F(AppThemeWindowTest, AppearanceSignalFiresOnlyOnAChange) {
  AppTheme::setColorScheme(AppTheme::ColorScheme::light);
  std::vector<AppTheme::Appearance> seen;
  auto connection = AppTheme::signalAppearanceChanged().connect(
      [&](AppTheme::Appearance appearance) { seen.push_back(appearance); });
  AppTheme::setColorScheme(AppTheme::ColorScheme::light);
  AppTheme::setColorScheme(AppTheme::ColorScheme::dark);
  AppTheme::setColorScheme(AppTheme::ColorScheme::dark);
  AppTheme::setColorScheme(AppTheme::ColorScheme::light);
  connection.disconnect();
  EXPECT_EQ(seen, (std::vector<AppTheme::Appearance>{AppTheme::Appearance::dark,
                                                     AppTheme::Appearance::light}));
}

TEST_F(AppThemeWindowTest, DisabledProminentButtonKeepsItsTitleReadable) {
  ReadableDisabledProminentButton::apply(button);
  for (auto scheme : {AppTheme::ColorScheme::light, AppTheme::ColorScheme::dark}) {
    AppTheme::setColorScheme(scheme);
    const AppTheme::Appearance appearance = AppTheme::currentAppearance();
    SCOPED_TRACE(appearance == AppTheme::Appearance::dark ? "dark" : "light");
    button.set_sensitive(false);
    settle();
    auto* title = dynamic_cast<Gtk::Label*>(button.get_child());
    ASSERT_NE(title, nullptr);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    const Gdk::RGBA textColor = title->get_style_context()->get_color();
    G_GNUC_END_IGNORE_DEPRECATIONS
    EXPECT_EQ(hex(textColor),
              std::string(AppTheme::disabledProminentText.value(appearance)));
    EXPECT_DOUBLE_EQ(textColor.get_alpha(), 1.0);
    // Enabled, it is an ordinary prominent button again.
    button.set_sensitive(true);
    settle();
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    EXPECT_NE(hex(title->get_style_context()->get_color()),
              std::string(AppTheme::disabledProminentText.value(appearance)));
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
}

// The contrast ratio of WCAG 2 between two opaque colours, from their relative luminances.
double relativeLuminance(const Gdk::RGBA& color) {
  const auto linear = [](double part) {
    return part <= 0.04045 ? part / 12.92 : std::pow((part + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(color.get_red()) + 0.7152 * linear(color.get_green()) +
         0.0722 * linear(color.get_blue());
}

double contrastRatio(const Gdk::RGBA& first, const Gdk::RGBA& second) {
  const double one = relativeLuminance(first);
  const double other = relativeLuminance(second);
  return (std::max(one, other) + 0.05) / (std::min(one, other) + 0.05);
}

// `top` drawn over the opaque `bottom`.
Gdk::RGBA over(const Gdk::RGBA& top, const Gdk::RGBA& bottom) {
  const double alpha = top.get_alpha();
  Gdk::RGBA result;
  result.set_rgba(top.get_red() * alpha + bottom.get_red() * (1 - alpha),
                  top.get_green() * alpha + bottom.get_green() * (1 - alpha),
                  top.get_blue() * alpha + bottom.get_blue() * (1 - alpha), 1.0);
  return result;
}

// Every text style of the palette, as a label wearing it is drawn, reaches the 4.5:1 of WCAG AA
// against every background that text is shown on (the application's surfaces and the theme's
// window and view backgrounds, where dialogs show it), in both appearances.
TEST_F(AppThemeWindowTest, TextStylesReachAAContrastOnEveryBackgroundInBothAppearances) {
  constexpr double minimumRatio = 4.5;
  const char* textClasses[] = {AppTheme::secondaryTextClass, AppTheme::tertiaryTextClass,
                               AppTheme::successTextClass, AppTheme::helpTextClass,
                               AppTheme::warningTextClass};
  const AppTheme::Color* backgrounds[] = {
      &AppTheme::chromeBackground, &AppTheme::sidebarBackground, &AppTheme::workspaceBackground,
      &AppTheme::surfaceBackground, &AppTheme::toolbarBackground, &AppTheme::selectionBackground};
  for (auto scheme : {AppTheme::ColorScheme::light, AppTheme::ColorScheme::dark}) {
    AppTheme::setColorScheme(scheme);
    settle();
    const char* appearance = scheme == AppTheme::ColorScheme::dark ? "dark" : "light";
    // Backgrounds drawn with some transparency lie over the window's background.
    const Gdk::RGBA window = themeBackground();
    std::vector<std::pair<std::string, Gdk::RGBA>> grounds = {{"theme_bg_color", window}};
    Gdk::RGBA view;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    ASSERT_TRUE(label.get_style_context()->lookup_color("theme_base_color", view));
    G_GNUC_END_IGNORE_DEPRECATIONS
    grounds.emplace_back("theme_base_color", over(view, window));
    for (const AppTheme::Color* color : backgrounds) {
      const Gdk::RGBA opaque = over(AppTheme::resolve(*color, label), window);
      grounds.emplace_back(std::string(color->name), opaque);
      // The selection is drawn on raised surfaces too.
      if (color == &AppTheme::selectionBackground) {
        const Gdk::RGBA surface = over(AppTheme::resolve(AppTheme::surfaceBackground, label), window);
        grounds.emplace_back("selection on surface", over(AppTheme::resolve(*color, label), surface));
      }
    }
    for (const char* textClass : textClasses) {
      Gtk::Label text{"テキスト"};
      text.add_css_class(textClass);
      box.append(text);
      settle();
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS
      const Gdk::RGBA drawn = text.get_style_context()->get_color();
      G_GNUC_END_IGNORE_DEPRECATIONS
      for (const auto& [name, ground] : grounds) {
        const double ratio = contrastRatio(over(drawn, ground), ground);
        EXPECT_GE(ratio, minimumRatio) << appearance << ": ." << textClass << " on " << name << " ("
                                       << hex(over(drawn, ground)) << " on " << hex(ground) << ")";
      }
      box.remove(text);
    }
  }
}

TEST(PointingHandCursor, EnabledGivesTheWidgetTheHandAndDisabledLeavesItAlone) {
  test::initGtk();
  Gtk::Button link{"https://example.com/"};
  pointingHandCursor(link, true);
  ASSERT_TRUE(link.get_cursor());
  EXPECT_EQ(link.get_cursor()->get_name(), "pointer");

  Gtk::Button plain{"plain"};
  pointingHandCursor(plain, false);
  EXPECT_FALSE(plain.get_cursor());

  Gtk::Label text{"text"};
  text.set_cursor("text");
  pointingHandCursor(text, false);
  EXPECT_EQ(text.get_cursor()->get_name(), "text");
}

}  // namespace
}  // namespace kvn
