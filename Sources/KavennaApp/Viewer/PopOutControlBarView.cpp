/*
 * Builds two complete sets of controls over one controller and keeps both in step. The constructor
 * fills the regular and the compact layout, connects to the controller's change signal and runs a
 * first update. A user's change goes from a control's signal to a controller setter, which emits
 * the change signal, and update() then writes the new state into both layouts, the hidden one
 * included. The picker's options are read once, at construction, so the controller must have its
 * sources before the bar is made.
 */
#include "KavennaApp/Viewer/PopOutControlBarView.hpp"

#include <gtkmm/adjustment.h>
#include <gtkmm/image.h>
#include <gtkmm/separator.h>
#include <gtkmm/stringlist.h>

#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/Viewer/PopOutWindowController.hpp"
#include "KavennaApp/Widgets/SymbolAndTitle.hpp"

namespace kvn {

using KVNLocalization::text;

namespace {

// With two or more options the regular layout needs at least 430 + 120 + 36 = 586 points for
// segments, slider and percentage, before the gaps, the symbol and the check box. The compact one
// needs 180 + 82 + 36 = 298 for the same parts, which lets it fit a much narrower window.
constexpr int regularSpacing = 12;
constexpr int compactSpacing = 10;
constexpr int segmentedMinimumWidth = 430;
constexpr int menuWidth = 180;
constexpr int regularSliderWidth = 120;
constexpr int compactSliderWidth = 82;
constexpr int percentWidth = 36;
constexpr int separatorHeight = 22;
constexpr int minimumBarHeight = 48;

}  // namespace

PopOutControlBarView::PopOutControlBarView(PopOutWindowController& controller)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL), controller_(controller) {
  add_css_class("kvn-popout-bar");
  set_margin_start(0);
  set_size_request(-1, minimumBarHeight);
  layouts_.set_hexpand(true);
  layouts_.set_valign(Gtk::Align::CENTER);
  layouts_.set_margin_start(12);
  layouts_.set_margin_end(12);
  layouts_.set_margin_top(8);
  layouts_.set_margin_bottom(8);
  build(regular_, false);
  build(compact_, true);
  layouts_.append(regular_.box);
  layouts_.append(compact_.box);
  append(layouts_);
  changed_ = controller_.signalChanged().connect([this] { update(); });
  // The signal tells only of later changes, so the state the controller already has is read here.
  update();
}

// The slot captures this, and the controller can emit again after the bar is gone.
PopOutControlBarView::~PopOutControlBarView() { changed_.disconnect(); }

void PopOutControlBarView::build(Layout& layout, bool compact) {
  layout.box.set_spacing(compact ? compactSpacing : regularSpacing);
  buildPicker(layout, compact);

  layout.outlines.set_label(compact ? text("隠した場所") : text("隠した場所を表示"));
  layout.outlines.set_tooltip_text(
      text("保存時の位置を目安の枠で表示します。固定・追従・再配置された要素では枠がずれることがあります"));
  layout.outlines.signal_toggled().connect([this, &layout] {
    if (!updating_) controller_.setShowsAdjustmentRegions(layout.outlines.get_active());
  });
  layout.box.append(layout.outlines);

  if (compact) {
    // The spacer takes the free width and so pushes the opacity control to the far end, keeping at
    // least 4 points when there is none to spare.
    auto* spacer = Gtk::make_managed<Gtk::Box>();
    spacer->set_hexpand(true);
    spacer->set_size_request(4, -1);
    layout.box.append(*spacer);
  } else {
    auto* separator = Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::VERTICAL);
    separator->set_size_request(-1, separatorHeight);
    separator->set_valign(Gtk::Align::CENTER);
    layout.box.append(*separator);
  }
  buildOpacity(layout, compact ? compactSliderWidth : regularSliderWidth);
}

void PopOutControlBarView::buildPicker(Layout& layout, bool compact) {
  const std::vector<std::string> labels = controller_.pickerLabels();
  // One option is no choice: segments stays empty and menu null, which update() relies on to skip
  // the picker.
  if (labels.size() < 2) {
    auto* label = Gtk::make_managed<Gtk::Label>(labels.empty() ? text("画像") : labels.front());
    label->set_ellipsize(Pango::EllipsizeMode::END);
    layout.onlyLabel = label;
    layout.box.append(makeSymbolAndTitle("image-x-generic-symbolic", *label));
    return;
  }
  const Glib::ustring tooltip =
      text("表示するキャプチャ幅を切り替えます。左右キーでも切り替えられます");
  if (compact) {
    auto* picker = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    picker->append(*Gtk::make_managed<Gtk::Label>(text("表示幅")));
    std::vector<Glib::ustring> options(labels.begin(), labels.end());
    auto* menu = Gtk::make_managed<Gtk::DropDown>(Gtk::StringList::create(options));
    menu->set_size_request(menuWidth, -1);
    menu->set_tooltip_text(tooltip);
    menu->property_selected().signal_changed().connect([this, menu] {
      // With nothing selected get_selected() gives the largest guint, which selectWidth() turns
      // down as no valid position.
      if (!updating_) controller_.selectWidth(menu->get_selected());
    });
    layout.menu = menu;
    picker->append(*menu);
    layout.box.append(*picker);
    return;
  }
  // The segmented picker: linked buttons of which one is down, without a visible title.
  auto* segments = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL);
  segments->add_css_class("linked");
  segments->set_size_request(segmentedMinimumWidth, -1);
  segments->set_tooltip_text(tooltip);
  gtk_accessible_update_property(GTK_ACCESSIBLE(segments->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 text("表示幅").c_str(), -1);
  for (std::size_t index = 0; index < labels.size(); ++index) {
    auto* segment = Gtk::make_managed<Gtk::ToggleButton>(labels[index]);
    segment->set_hexpand(true);
    // Joining the first button's group makes the buttons exclusive: pressing one releases the
    // other.
    if (!layout.segments.empty()) segment->set_group(*layout.segments.front());
    // A switch toggles two buttons, the one released and the one pressed; only the pressed one
    // passes its index on. With three sources the indexes run from 0 to 3, and 3 stands for all
    // images side by side.
    segment->signal_toggled().connect([this, segment, index] {
      if (!updating_ && segment->get_active()) {
        controller_.selectWidth(static_cast<std::int64_t>(index));
      }
    });
    layout.segments.push_back(segment);
    segments->append(*segment);
  }
  layout.box.append(*segments);
}

void PopOutControlBarView::buildOpacity(Layout& layout, int sliderWidth) {
  auto* control = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
  control->set_tooltip_text(text("画像の不透明度。操作バーの濃さは変わりません"));
  Gtk::Image& symbol = makeDecorativeSymbol("display-brightness-symbolic");
  symbol.add_css_class("kvn-secondary-text");
  control->append(symbol);
  layout.opacity.set_orientation(Gtk::Orientation::HORIZONTAL);
  layout.opacity.set_adjustment(Gtk::Adjustment::create(1.0, 0.1, 1.0, 0.01, 0.1));
  layout.opacity.set_draw_value(false);
  layout.opacity.set_size_request(sliderWidth, -1);
  gtk_accessible_update_property(GTK_ACCESSIBLE(layout.opacity.gobj()),
                                 GTK_ACCESSIBLE_PROPERTY_LABEL, text("画像の不透明度").c_str(), -1);
  // Connected after the adjustment is set, so the starting value of 1.0 is not sent to the
  // controller.
  layout.opacity.signal_value_changed().connect([this, &layout] {
    if (!updating_) controller_.setOpacity(layout.opacity.get_value());
  });
  control->append(layout.opacity);
  layout.percent.add_css_class("kvn-popout-percent");
  layout.percent.add_css_class("kvn-secondary-text");
  layout.percent.set_xalign(1.0f);
  layout.percent.set_size_request(percentWidth, -1);
  control->append(layout.percent);
  layout.box.append(*control);
}

void PopOutControlBarView::update() {
  // GTK sends the controls' signals from inside the setters below, so the flag must be up before
  // the first of them and down only after the last.
  updating_ = true;
  const std::int64_t selected = controller_.selectedIndex();
  const bool canOutline = controller_.canShowAdjustmentRegions();
  for (Layout* layout : {&regular_, &compact_}) {
    for (std::size_t index = 0; index < layout->segments.size(); ++index) {
      layout->segments[index]->set_active(static_cast<std::int64_t>(index) == selected);
    }
    // Guarded because a negative index would become a huge position when cast to guint.
    if (layout->menu && selected >= 0) layout->menu->set_selected(static_cast<guint>(selected));
    layout->outlines.set_visible(canOutline);
    layout->outlines.set_active(controller_.showsAdjustmentRegions());
    layout->opacity.set_value(controller_.opacity());
    layout->percent.set_text(PopOutWindowController::percentText(controller_.opacity()));
  }
  updating_ = false;
}

}  // namespace kvn
