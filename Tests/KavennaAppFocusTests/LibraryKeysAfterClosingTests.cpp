#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtkmm/button.h>
#include <gtkmm/dropdown.h>
#include <gtkmm/label.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/popover.h>
#include <gtkmm/stack.h>
#include <gtkmm/textview.h>
#include <gtkmm/window.h>

#include "KVNCore/Library/LibraryStore.hpp"
#include "KVNCore/Records/CaptureWidths.hpp"
#include "KVNCore/Records/OGPMetadata.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/Compare/CompareWindowController.hpp"
#include "KavennaApp/BodyText/BodyTextWindowController.hpp"
#include "KavennaApp/ItemDetail/BasicInformationSection.hpp"
#include "KavennaApp/ItemDetail/GenerationNoteSection.hpp"
#include "KavennaApp/ItemDetail/ItemDetailActionsView.hpp"
#include "KavennaApp/ItemDetail/ItemDetailView.hpp"
#include "KavennaApp/ItemDetail/OpenGraphSection.hpp"
#include "KavennaApp/ItemDetail/ReminderSection.hpp"
#include "KavennaApp/Library/LibraryViewModel.hpp"
#include "KavennaApp/MainWindow/ContentView.hpp"
#include "KavennaApp/MainWindow/ItemCardView.hpp"
#include "KavennaApp/MainWindow/ItemGridPane.hpp"
#include "KavennaApp/Settings/SettingsWindowController.hpp"
#include "KavennaApp/Shell/KavennaApp.hpp"
#include "KavennaApp/Shell/MainWindow.hpp"
#include "KavennaApp/SocialCards/SNSPreviewWindowController.hpp"
#include "KavennaApp/Viewer/PopOutImageWindow.hpp"
#include "KavennaApp/Viewer/PopOutWindowController.hpp"
#include "Support/ApplicationRun.hpp"
#include "Support/FFmpegTestVideo.hpp"
#include "Support/FrameClock.hpp"
#include "Support/LibraryItemFixtures.hpp"
#include "Support/SiteDifferenceLibrary.hpp"
// Last: it brings Xlib's macros.
#include "Support/RealPointer.hpp"

namespace kvn {
namespace {

using namespace std::chrono_literals;
using KVNLocalization::text;
namespace RealPointer = test::RealPointer;

// --- Widgets -------------------------------------------------------------------------------

// Whether `widget` or a widget inside it is a label reading `wanted`.
bool showsText(Gtk::Widget& widget, const std::string& wanted) {
  if (auto* label = dynamic_cast<Gtk::Label*>(&widget); label && label->get_text().raw() == wanted) {
    return true;
  }
  for (Gtk::Widget* child = widget.get_first_child(); child; child = child->get_next_sibling()) {
    if (showsText(*child, wanted)) return true;
  }
  return false;
}

// The first widget in `root` (itself included, popovers attached to widgets included) that
// `match` accepts, depth first.
Gtk::Widget* findWidget(Gtk::Widget& root, const std::function<bool(Gtk::Widget&)>& match) {
  if (match(root)) return &root;
  for (Gtk::Widget* child = root.get_first_child(); child; child = child->get_next_sibling()) {
    if (Gtk::Widget* found = findWidget(*child, match)) return found;
  }
  return nullptr;
}

bool isOfType(Gtk::Widget& widget, const char* typeName) {
  return g_strcmp0(G_OBJECT_TYPE_NAME(widget.gobj()), typeName) == 0;
}

// The shown item of a menu in `root` (a menu model's button) titled `title`.
Gtk::Widget* shownMenuItem(Gtk::Widget& root, const std::string& title) {
  return findWidget(root, [&](Gtk::Widget& widget) {
    return isOfType(widget, "GtkModelButton") && widget.get_mapped() && showsText(widget, title);
  });
}

// Clicks the middle of `widget` with the real pointer, in whatever surface shows it (a window
// or a popover).
void clickWidget(Gtk::Widget& widget, int button = 1) {
  ASSERT_TRUE(widget.get_mapped()) << G_OBJECT_TYPE_NAME(widget.gobj());
  GtkNative* native = gtk_widget_get_native(widget.gobj());
  ASSERT_NE(native, nullptr);
  GdkSurface* surface = gtk_native_get_surface(native);
  ASSERT_TRUE(surface && GDK_IS_X11_SURFACE(surface));
  graphene_point_t point = GRAPHENE_POINT_INIT(static_cast<float>(widget.get_width()) / 2,
                                               static_cast<float>(widget.get_height()) / 2);
  graphene_point_t inNative;
  ASSERT_TRUE(gtk_widget_compute_point(widget.gobj(), GTK_WIDGET(native), &point, &inNative));
  double offsetX = 0;
  double offsetY = 0;
  gtk_native_get_surface_transform(native, &offsetX, &offsetY);
  ASSERT_TRUE(RealPointer::xdotool(
      {"mousemove", "--window", std::to_string(gdk_x11_surface_get_xid(surface)),
       std::to_string(static_cast<int>(inNative.x + offsetX)),
       std::to_string(static_cast<int>(inNative.y + offsetY))}));
  ASSERT_TRUE(RealPointer::xdotool({"click", std::to_string(button)}));
}

// Asks the window manager to close `window`, as its close button in the title bar does.
void closeFromWindowManager(Gtk::Window& window) {
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window.gobj()));
  ASSERT_TRUE(surface && GDK_IS_X11_SURFACE(surface));
  Display* display = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = gdk_x11_surface_get_xid(surface);
  event.xclient.message_type = XInternAtom(display, "_NET_CLOSE_WINDOW", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = CurrentTime;
  // From a pager or the user's own action, as a title bar's button is.
  event.xclient.data.l[1] = 2;
  XSendEvent(display, DefaultRootWindow(display), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(display);
}

// --- The library -----------------------------------------------------------------------------

// The library: an item with two captures at two widths and a scroll video (every menu of the
// detail has width submenus), with a tag and an Open Graph image, and plain items after it.
struct KeysLibrary {
  explicit KeysLibrary(const std::filesystem::path& folder)
      : store(folder / "Keys.library"), video(folder / "video.mp4") {}

  std::string make() {
    const Date now = test::dateAt(1'700'000'000);
    for (int plain = 6; plain >= 1; --plain) {
      CaptureAttempt attempt = test::SiteDifferenceLibrary::pageCapture(
          now - std::chrono::days(10 + plain), "Plain " + std::to_string(plain),
          test::SiteDifferenceLibrary::pagePNG(320, 600, plain * 20));
      store.ingest("https://plain.example/" + std::to_string(plain), attempt);
    }
    ItemMetadata rich;
    for (int generation = 1; generation <= 2; ++generation) {
      CaptureAttempt attempt = test::SiteDifferenceLibrary::pageCapture(
          now - std::chrono::days(3 - generation), "Rich",
          test::SiteDifferenceLibrary::pagePNG(320, 600, generation * 100));
      attempt.variants = {CaptureVariantImage{
          .width = ResponsiveWidth::sp,
          .imageData = test::SiteDifferenceLibrary::pagePNG(195, 900, generation * 50),
          .format = CaptureFormat::png,
          .pixelWidth = 195,
          .pixelHeight = 900,
          .scale = 1.0}};
      attempt.attemptedVariantWidths = {ResponsiveWidth::sp};
      attempt.ogp = OGPMetadata{.ogTitle = "Rich",
                                .ogDescription = "A page with a social card",
                                .ogImage = "https://rich.example/og.png"};
      attempt.ogImageURL = "https://rich.example/og.png";
      attempt.ogImageData = test::SiteDifferenceLibrary::pagePNG(240, 126, 40);
      rich = store.ingest("https://rich.example/", attempt);
    }
    rich.tags = {ItemTag{.name = "Keys", .origin = TagOrigin::manual}};
    store.saveItem(rich);
    const std::string failure = test::makeVideoWithFFmpeg(test::h264TestPattern(1280, 800, 10, 1),
                                                          video);
    EXPECT_EQ(failure, "");
    std::ifstream file(video, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
    const CaptureWidths widths;
    store.attachVideo(rich.id, *rich.captures.back().path, bytes, widths.points(ResponsiveWidth::pc),
                      800, 1.0, 10, now, widths);
    return rich.id;
  }

  LibraryStore store;
  std::filesystem::path video;
};

// --- The table -------------------------------------------------------------------------------

// The application on a library, under a window manager, driven with real keys and clicks.
class KeysAfterClosing {
 public:
  KeysAfterClosing(KavennaApp& app, std::string richID, std::filesystem::path exports)
      : app_(app), richID_(std::move(richID)), exports_(std::move(exports)) {}

  MainWindow& window() { return *app_.mainWindow(); }
  ContentView& content() { return *window().contentView(); }
  LibraryViewModel& model() { return app_.viewModel(); }
  ItemDetailView& detail() { return *content().detailPane().itemDetail(); }

  // Runs the main loop until the library and its views are up to date and the window has
  // drawn them.
  void settle() {
    ASSERT_TRUE(test::waitUntil([&] {
      return !model().isReloading() && !model().isEditingTags() &&
             content().gridPane().itemGrid().isUpToDate() && content().detailPane().isUpToDate() &&
             content().sidebar().isUpToDate();
    }));
    paintedFrame(window());
    paintedFrame(window());
  }

  // Runs the main loop until `widget`'s surface has painted a frame begun after this call.
  static void paintedFrame(Gtk::Widget& widget) { test::waitForPaintedFrame(widget.gobj()); }

  // The window of this process other than the library window that has the keyboard.
  Gtk::Window* activeOtherWindow() {
    for (Gtk::Window* each : Gtk::Window::list_toplevels()) {
      if (each != &window() && each->get_mapped() && each->is_active()) return each;
    }
    return nullptr;
  }

  // Waits until a window other than the library window has the keyboard, and returns it.
  Gtk::Window& waitForOtherWindow() {
    Gtk::Window* top = nullptr;
    EXPECT_TRUE(test::waitUntil([&] { return (top = activeOtherWindow()) != nullptr; }))
        << "no window came up";
    return top ? *top : window();
  }

  // Waits until the library window has the keyboard and no other window is on the screen.
  void waitForLibraryWindowAlone() {
    ASSERT_TRUE(test::waitUntil([&] {
      if (!window().is_active()) return false;
      for (Gtk::Window* each : Gtk::Window::list_toplevels()) {
        if (each != &window() && each->get_mapped()) return false;
      }
      return true;
    })) << "the library window did not get the keyboard back (" << windowsDescription() << ")";
    settle();
  }

  void select(const std::string& id) {
    model().setSelectedItemID(id);
    settle();
  }

  void key(const std::string& name) { ASSERT_TRUE(RealPointer::key(name)); }

  // The windows on the screen, for a failure's message.
  std::string windowsDescription() {
    std::string description;
    for (Gtk::Window* each : Gtk::Window::list_toplevels()) {
      if (!each->get_mapped()) continue;
      description += std::string(G_OBJECT_TYPE_NAME(each->gobj())) + " \"" + each->get_title().raw() +
                     "\"" + (each->is_active() ? " active" : "") + "; ";
    }
    return description + focusDescription();
  }

  // Where the library window's keyboard focus is, for a failure's message.
  std::string focusDescription() {
    Gtk::Widget* focus = window().get_focus();
    std::string description = focus ? G_OBJECT_TYPE_NAME(focus->gobj()) : "nothing";
    if (focus && focus->get_root() != &window()) description += " outside the window";
    if (focus && !focus->get_mapped()) description += " (not shown)";
    if (window().get_focus_visible()) description += ", focus shown";
    if (!window().is_active()) description += ", window not active";
    return "the library window's focus: " + description;
  }

  // Brings `widget` of the detail into the detail's visible part.
  void showInDetail(Gtk::Widget& widget) {
    Gtk::ScrolledWindow& scroller = detail().scroller();
    double x = 0;
    double y = 0;
    ASSERT_TRUE(widget.translate_coordinates(*scroller.get_child(), 0, 0, x, y));
    const Glib::RefPtr<Gtk::Adjustment> scroll = scroller.get_vadjustment();
    scroll->set_value(std::max(0.0, y - 40));
    settle();
  }

  // Clicks the control of the detail's action bar that shows `full` or `brief`.
  Gtk::Widget& actionControl(const std::string& full, const std::string& brief) {
    ItemDetailActionsView& actions = *findActions();
    for (Gtk::Widget* control : actions.controls(actions.shownArrangement())) {
      if (control->get_mapped() && (showsText(*control, full) || showsText(*control, brief))) {
        return *control;
      }
    }
    ADD_FAILURE() << "no control " << full;
    return actions;
  }

  // The detail's section of type `Section`.
  template <typename Section>
  Section& section() {
    Gtk::Widget* found = findWidget(detail(), [](Gtk::Widget& widget) {
      return dynamic_cast<Section*>(&widget) != nullptr;
    });
    if (!found) throw std::logic_error("no such section in the detail");
    return dynamic_cast<Section&>(*found);
  }

  ItemDetailActionsView* findActions() {
    Gtk::Widget* found = findWidget(detail(), [](Gtk::Widget& widget) {
      return dynamic_cast<ItemDetailActionsView*>(&widget) != nullptr;
    });
    EXPECT_NE(found, nullptr);
    return dynamic_cast<ItemDetailActionsView*>(found);
  }

  // Opens the menu of the action bar's menu button showing `full` or `brief` and follows
  // `path`, menu item by menu item, with the real pointer.
  void followMenu(const std::string& full, const std::string& brief,
                  const std::vector<std::string>& path) {
    auto* button = dynamic_cast<Gtk::MenuButton*>(&actionControl(full, brief));
    ASSERT_NE(button, nullptr);
    clickWidget(*button);
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(test::waitUntil([&] { return button->get_popover() && button->get_popover()->get_mapped(); }));
    followItems(*button->get_popover(), path);
  }

  // Clicks the items of `path` in the menu `popover` and its submenus, each once shown and
  // settled (a sliding submenu moves in).
  void followItems(Gtk::Widget& popover, const std::vector<std::string>& path) {
    for (const std::string& title : path) {
      Gtk::Widget* item = nullptr;
      ASSERT_TRUE(test::waitUntil([&] {
        item = shownMenuItem(popover, title);
        if (!item) return false;
        auto* stack = dynamic_cast<Gtk::Stack*>(item->get_ancestor(GTK_TYPE_STACK));
        return !stack || !stack->get_transition_running();
      })) << "no menu item " << title;
      paintedFrame(*item);
      clickWidget(*item);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }

  // The file panel that came up: cancelled with Escape, or its proposed name replaced by
  // `saveAs` in the export folder and saved with Return. Waits until the export's file is there.
  void answerPanel(const std::string& saveAs) {
    Gtk::Window& panel = waitForOtherWindow();
    ASSERT_NE(&panel, &window());
    paintedFrame(panel);
    if (saveAs.empty()) {
      key("Escape");
      return;
    }
    const std::filesystem::path target = exports_ / saveAs;
    key("ctrl+a");
    ASSERT_TRUE(RealPointer::xdotool({"type", "--clearmodifiers", target.string()}));
    key("Return");
    EXPECT_TRUE(test::waitUntil([&] { return std::filesystem::exists(target); }, 60s))
        << target << ": " << model().errorMessage().value_or("no error");
  }

  // Presses Right, Delete, Ctrl+Y and Ctrl+comma in turn and checks what each did: the
  // selection moved on, the delete question, the quick look and the settings came up. The
  // windows the keys opened are closed by the program, not by keys.
  void expectKeysAnswer() {
    waitForLibraryWindowAlone();
    if (::testing::Test::HasFatalFailure()) return;
    const std::vector<std::string> shown = content().gridPane().itemGrid().shownItemIDs();
    const auto at = std::find(shown.begin(), shown.end(), model().selectedItemID().value_or(""));
    ASSERT_TRUE(at != shown.end() && at + 1 != shown.end())
        << shown.size() << " items shown, the selected one at " << (at - shown.begin());
    const std::string next = *(at + 1);

    key("Right");
    ASSERT_TRUE(test::waitUntil([&] { return model().selectedItemID() == next; }, 15s))
        << "Right did not move the selection (" << focusDescription() << ")";
    settle();

    key("Delete");
    ASSERT_TRUE(test::waitUntil(
        [&] {
          Gtk::MessageDialog* question = content().deleteConfirmation();
          return question && question->get_mapped() && question->is_active();
        },
        15s))
        << "Delete did not ask (" << focusDescription() << ")";
    content().deleteConfirmation()->response(Gtk::ResponseType::CANCEL);
    waitForLibraryWindowAlone();
    if (::testing::Test::HasFatalFailure()) return;

    key("ctrl+y");
    ASSERT_TRUE(test::waitUntil(
        [&] {
          PopOutImageWindow* look = app_.popOutViewer().imageWindow();
          return look && look->get_mapped() && look->is_active();
        },
        15s))
        << "Ctrl+Y did not show the quick look (" << focusDescription() << ")";
    app_.popOutViewer().imageWindow()->close();
    waitForLibraryWindowAlone();
    if (::testing::Test::HasFatalFailure()) return;

    key("ctrl+comma");
    ASSERT_TRUE(test::waitUntil(
        [&] {
          Gtk::Window* settings = app_.settingsWindowController().window();
          return settings && settings->get_mapped() && settings->is_active();
        },
        15s))
        << "Ctrl+comma did not show the settings (" << focusDescription() << ")";
    app_.settingsWindowController().window()->close();
    waitForLibraryWindowAlone();
  }

  // Opens the settings from the menu bar's first menu with the real pointer.
  void openSettingsFromMenuBar() {
    Gtk::Widget* bar = findWidget(window(), [](Gtk::Widget& widget) {
      return isOfType(widget, "GtkPopoverMenuBar");
    });
    ASSERT_NE(bar, nullptr);
    Gtk::Widget* item = findWidget(*bar, [](Gtk::Widget& widget) {
      return isOfType(widget, "GtkPopoverMenuBarItem") && showsText(widget, "Kavenna");
    });
    ASSERT_NE(item, nullptr);
    clickWidget(*item);
    if (::testing::Test::HasFatalFailure()) return;
    Gtk::Widget* menu = findWidget(*item, [](Gtk::Widget& widget) {
      return dynamic_cast<Gtk::Popover*>(&widget) != nullptr;
    });
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return menu->get_mapped(); }));
    followItems(*menu, {text("設定…")});
  }

  Gtk::Window& waitForSettings() {
    Gtk::Window& settings = waitForOtherWindow();
    EXPECT_EQ(&settings, app_.settingsWindowController().window());
    paintedFrame(settings);
    return settings;
  }

  // Types into the note of the shown generation, with the real pointer and keys, so that a
  // draft is left unsaved.
  void leaveNoteDraft() {
    Gtk::TextView& editor = detail().noteSection().editor();
    showInDetail(editor);
    clickWidget(editor);
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(test::waitUntil([&] { return editor.has_focus(); }));
    ASSERT_TRUE(RealPointer::xdotool({"type", "draft"}));
    ASSERT_TRUE(test::waitUntil([&] { return content().detailPane().hasNoteDrafts(); }));
  }

  // Clicks the card of the selected item with the real pointer, on its picture.
  void clickSelectedCard() {
    const std::string selected = model().selectedItemID().value_or("");
    ItemCardView* card = content().gridPane().itemGrid().cardFor(selected);
    ASSERT_TRUE(card && card->get_mapped()) << "the selected card is not on screen";
    ASSERT_TRUE(RealPointer::click(GTK_WIDGET(card->gobj()), card->get_width() / 2.0,
                                   card->get_height() / 3.0));
  }

  // Presses Delete and clicks the button titled `answer` of the question it brings up.
  void answerDeleteQuestion(const std::string& answer) {
    key("Delete");
    ASSERT_TRUE(test::waitUntil([&] {
      return content().deleteConfirmation() && content().deleteConfirmation()->is_active();
    }));
    Gtk::MessageDialog& question = *content().deleteConfirmation();
    paintedFrame(question);
    Gtk::Widget* button = findWidget(question, [&](Gtk::Widget& widget) {
      return dynamic_cast<Gtk::Button*>(&widget) && showsText(widget, answer);
    });
    ASSERT_NE(button, nullptr);
    clickWidget(*button);
  }

  struct Road {
    std::string name;
    // The item selected before the road; empty: the rich item.
    std::string startsAt;
    std::function<void()> run;
  };

  std::vector<Road> roads() {
    const auto imageExport = [this](const std::string& width, const std::string& command,
                                    const std::string& saveAs) {
      return [=, this] {
        followMenu(text("画像を書き出し"), text("書き出し"), {width, command});
        if (::testing::Test::HasFatalFailure()) return;
        answerPanel(saveAs);
      };
    };
    const auto videoExport = [this](const std::string& command, const std::string& saveAs) {
      return [=, this] {
        followMenu(text("動画を書き出し"), text("動画"), {videoWidth(), command});
        if (::testing::Test::HasFatalFailure()) return;
        answerPanel(saveAs);
        // A GIF is made under a progress sheet, which goes once the file is written.
        ASSERT_TRUE(test::waitUntil([&] { return !model().gifExportProgress(); }, 60s));
      };
    };
    const auto opened = [this](std::function<void()> open, std::string closingKey) {
      return [this, open = std::move(open), closingKey = std::move(closingKey)] {
        open();
        if (::testing::Test::HasFatalFailure()) return;
        paintedFrame(waitForOtherWindow());
        key(closingKey);
      };
    };
    const auto clickDetail = [this](std::function<Gtk::Widget&()> control) {
      return [this, control = std::move(control)] {
        showInDetail(control());
        clickWidget(control());
      };
    };
    const std::string pc = widthTitle(0);
    const std::string sp = widthTitle(1);
    return {
        {"the settings opened from the menu bar and closed with Escape", "",
         [this] {
           openSettingsFromMenuBar();
           if (::testing::Test::HasFatalFailure()) return;
           waitForSettings();
           key("Escape");
         }},
        {"the settings opened from the menu bar and closed by the window manager's close button",
         "",
         [this] {
           openSettingsFromMenuBar();
           if (::testing::Test::HasFatalFailure()) return;
           closeFromWindowManager(waitForSettings());
         }},
        {"the settings opened with Ctrl+comma and closed with Escape", "",
         [this] {
           key("ctrl+comma");
           waitForSettings();
           key("Escape");
         }},
        {"Export > PC > Save As Is, cancelled", "", imageExport(pc, text("そのまま保存…"), "")},
        {"Export > PC > Save As Is, saved", "", imageExport(pc, text("そのまま保存…"), "pc.png")},
        {"Export > smartphone > Save As Is, saved", "",
         imageExport(sp, text("そのまま保存…"), "sp.png")},
        {"Export > smartphone > Split in 2, cancelled", "",
         imageExport(sp, text("%lld分割で保存…", {2}), "")},
        {"Video > PC > Export MP4, cancelled", "", videoExport(text("MP4 を書き出す…"), "")},
        {"Video > PC > Export MP4, saved", "", videoExport(text("MP4 を書き出す…"), "video.mp4")},
        {"Video > PC > Export GIF, cancelled", "",
         videoExport(text("GIF（幅600・10fps・軽量）を書き出す…"), "")},
        {"Video > PC > Export GIF, saved", "",
         videoExport(text("GIF（幅600・10fps・軽量）を書き出す…"), "video.gif")},
        {"Video > PC > Delete, the question closed with Escape", "",
         [this] {
           followMenu(text("動画を書き出し"), text("動画"), {videoWidth(), text("削除")});
           if (::testing::Test::HasFatalFailure()) return;
           paintedFrame(waitForOtherWindow());
           key("Escape");
         }},
        {"the comparison closed with Escape", "",
         opened([this] { clickWidget(actionControl(text("世代を比較"), text("比較"))); }, "Escape")},
        {"the comparison closed with Ctrl+W", "",
         opened([this] { clickWidget(actionControl(text("世代を比較"), text("比較"))); }, "ctrl+w")},
        {"the quick look opened with Space and closed with Escape", "",
         opened([this] { key("space"); }, "Escape")},
        {"the delete question closed with Escape", "", opened([this] { key("Delete"); }, "Escape")},
        {"the delete question closed with its Cancel button", "",
         [this] {
           answerDeleteQuestion(text("キャンセル"));
         }},
        {"a tag's menu in the sidebar, its rename prompt closed with Escape", "",
         [this] {
           content().sidebar().setTagsExpanded(true);
           settle();
           content().sidebar().popupTagMenu("Keys");
           ASSERT_TRUE(test::waitUntil(
               [&] { return content().sidebar().tagMenuPopover().get_mapped(); }));
           followItems(content().sidebar().tagMenuPopover(), {text("タグ名を変更…")});
           if (::testing::Test::HasFatalFailure()) return;
           paintedFrame(waitForOtherWindow());
           key("Escape");
         }},
        {"the body text window closed with Escape", "",
         opened(clickDetail([this]() -> Gtk::Widget& {
                  return section<BasicInformationSection>().bodyTextButton();
                }),
                "Escape")},
        {"the social card preview closed with Escape", "",
         opened(
             [this, clickDetail] {
               // The section opens under its heading first.
               OpenGraphSection& cards = section<OpenGraphSection>();
               if (!cards.previewButton().get_mapped()) {
                 clickDetail([&cards]() -> Gtk::Widget& { return cards.headerButton(); })();
                 ASSERT_TRUE(test::waitUntil([&] { return cards.previewButton().get_mapped(); }));
               }
               clickDetail([&cards]() -> Gtk::Widget& { return cards.previewButton(); })();
             },
             "Escape")},
        {"a picker of the reminder's editor, its list closed with Escape", "",
         [this, clickDetail] {
           Gtk::DropDown& picker = section<ReminderSection>().schedule().editor().kindPicker();
           clickDetail([&picker]() -> Gtk::Widget& { return picker; })();
           if (::testing::Test::HasFatalFailure()) return;
           Gtk::Widget* list = nullptr;
           ASSERT_TRUE(test::waitUntil([&] {
             list = findWidget(picker, [](Gtk::Widget& widget) {
               return dynamic_cast<Gtk::Popover*>(&widget) && widget.get_mapped();
             });
             return list != nullptr;
           }));
           paintedFrame(*list);
           key("Escape");
           ASSERT_TRUE(test::waitUntil([&] { return !list->get_mapped(); }));
         }},
        {"the recording window closed by the window manager's close button", "",
         [this] {
           clickWidget(actionControl(text("動画を撮る"), text("録画")));
           if (::testing::Test::HasFatalFailure()) return;
           Gtk::Window& recording = waitForOtherWindow();
           paintedFrame(recording);
           closeFromWindowManager(recording);
         }},
        {"a note typed in, then the selected card clicked", "",
         [this] {
           leaveNoteDraft();
           if (::testing::Test::HasFatalFailure()) return;
           clickSelectedCard();
         }},
        {"the question about an unsaved note, when the window closes, cancelled with Escape",
         "",
         [this] {
           leaveNoteDraft();
           if (::testing::Test::HasFatalFailure()) return;
           // Another item is chosen: the note's field leaves the window with the focus.
           const std::vector<std::string> shown = content().gridPane().itemGrid().shownItemIDs();
           select(shown.at(3));
           closeFromWindowManager(window());
           ASSERT_TRUE(test::waitUntil([&] {
             return app_.unsavedNoteQuestion() && app_.unsavedNoteQuestion()->is_active();
           }));
           paintedFrame(*app_.unsavedNoteQuestion());
           key("Escape");
         }},
        {"the site registration sheet closed with Escape", "",
         opened([this] { clickWidget(content().captureBar().bulkRegistrationButton()); },
                "Escape")},
        {"the delete question answered", "",
         [this] {
           const std::vector<std::string> shown = content().gridPane().itemGrid().shownItemIDs();
           select(shown.at(2));
           const std::size_t before = shown.size();
           answerDeleteQuestion(text("削除"));
           if (::testing::Test::HasFatalFailure()) return;
           const auto gone = [&] {
             return content().gridPane().itemGrid().shownItemIDs().size() == before - 1;
           };
           // Without a Trash the item is deleted for good after one more question.
           ASSERT_TRUE(test::waitUntil([&] {
             Gtk::MessageDialog* again = content().permanentDeleteConfirmation();
             return gone() || (again && again->is_active());
           }));
           if (Gtk::MessageDialog* again = content().permanentDeleteConfirmation()) {
             paintedFrame(*again);
             Gtk::Widget* confirm = findWidget(*again, [](Gtk::Widget& widget) {
               return dynamic_cast<Gtk::Button*>(&widget) &&
                      widget.has_css_class("destructive-action");
             });
             ASSERT_NE(confirm, nullptr);
             clickWidget(*confirm);
           }
           ASSERT_TRUE(test::waitUntil(gone));
           select(content().gridPane().itemGrid().shownItemIDs().at(1));
         }},
    };
  }

  // The title of the rich item's image width `index` in the menus, the widest first, as the
  // detail names them.
  std::string widthTitle(std::size_t index) {
    const ItemMetadata item = model().store().loadItem(richID_);
    const auto entries =
        ItemDetailActionsView::exportEntries(model().store(), richID_, item.captures.back());
    EXPECT_GT(entries.size(), index);
    return entries.size() > index ? entries[entries.size() - 1 - index].menuTitle : "";
  }

  std::string videoWidth() {
    const CaptureWidths widths;
    return ItemDetailActionsView::videoWidthLabel(widths.points(ResponsiveWidth::pc), widths);
  }

  void runTable() {
    model().selectSmartFolder(SmartFolder::all);
    window().maximize();
    ASSERT_TRUE(test::waitUntil([&] { return window().is_active() && window().is_maximized(); }));
    settle();
    for (const Road& road : roads()) {
      SCOPED_TRACE(road.name);
      const int failuresBefore = failures();
      select(road.startsAt.empty() ? richID_ : road.startsAt);
      road.run();
      if (failures() != failuresBefore) {
        ADD_FAILURE() << "the road itself failed";
      } else {
        expectKeysAnswer();
      }
      if (failures() != failuresBefore) {
        // The next road starts from a library window that has the keyboard.
        recover();
      }
    }
  }

  // The failures the test has met so far.
  static int failures() {
    return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
  }

  // Closes whatever a failed road left open and gives the library window the keyboard with no
  // focus widget, as a fresh start.
  void recover() {
    for (Gtk::Window* each : Gtk::Window::list_toplevels()) {
      if (each != &window() && each->get_mapped()) each->close();
    }
    if (Gtk::MessageDialog* question = content().deleteConfirmation()) {
      question->response(Gtk::ResponseType::CANCEL);
    }
    window().present();
    window().unset_focus();
    EXPECT_TRUE(test::waitUntil([&] { return window().is_active(); }));
    settle();
  }

 private:
  KavennaApp& app_;
  std::string richID_;
  std::filesystem::path exports_;
};

// Every way a window, panel, question or menu the library window opens can close gives the
// keyboard back to the library window at once: its arrows, Delete, and the application's
// shortcuts answer the next key.
TEST(LibraryWindowKeysAfterClosing, EveryRoadGivesTheKeysBack) {
  test::TemporaryDirectory folder;
  KeysLibrary library(folder.path());
  const std::string richID = library.make();
  const std::filesystem::path exports = folder.path() / "Exports";
  std::filesystem::create_directories(exports);
  test::runApplicationOnLibrary(library.store.libraryURL(), [&](KavennaApp& app) {
    ASSERT_NE(app.mainWindow(), nullptr);
    ASSERT_TRUE(test::waitUntil([&] {
      return app.mainWindow()->is_active() && app.viewModel().hasLoaded();
    })) << "needs a window manager on the display";
    KeysAfterClosing table(app, richID, exports);
    table.runTable();
  });
}

}  // namespace
}  // namespace kvn
