/*
 * Measures the compare window by activating its own buttons and waiting for the view's model to
 * report the new state and for the view to be settled. The run opens the window, then uses two
 * local lambdas, one that goes through the modes and one that changes the width, with a step back
 * and forward through the generations between them. They share the window's state, so the order of
 * the calls decides at which width and on which pair a step is measured. Memory reporting is
 * switched on for these steps alone.
 */
#include "CompareWindowSteps.hpp"

#include <fmt/format.h>

#include <utility>
#include <vector>

#include "KavennaApp/Compare/CompareMode.hpp"
#include "KavennaApp/Compare/CompareWindowController.hpp"
#include "KavennaApp/Compare/GenerationCompareView.hpp"
#include "KavennaApp/ItemDetail/ItemDetailActionsView.hpp"
#include "ScreenQueries.hpp"

namespace kvn::bench {

namespace {

std::string modeName(CompareMode mode) {
  switch (mode) {
    case CompareMode::onionSkin:
      return "onion_skin";
    case CompareMode::swipe:
      return "swipe";
    case CompareMode::sideBySide:
      return "side_by_side";
    case CompareMode::difference:
      return "difference";
  }
  // Reached only by a value outside the four cases; it keeps the step name printable.
  return "other";
}

// What is neither pc nor tablet counts as "sp".
std::string widthName(ResponsiveWidth width) {
  if (width == ResponsiveWidth::pc) return "pc";
  if (width == ResponsiveWidth::tablet) return "tablet";
  return "sp";
}

}  // namespace

void CompareWindowSteps::run(const std::string& id) {
  ItemDetailActionsView* actions = detailSection<ItemDetailActionsView>(session_.detailShowing(id));
  if (!actions) return session_.failed("the detail pane shows no actions");
  CompareWindowController& compare = session_.app().compareWindowController();
  // Each return below this line has to switch the reporting off again, or the steps that follow
  // would report memory too.
  session_.setReportsMemory(true);
  session_.step(
      "compare_open",
      [actions] {
        Gtk::Button* button = nullptr;
        for (Gtk::Widget* control : actions->controls(actions->shownArrangement())) {
          auto* candidate = dynamic_cast<Gtk::Button*>(control);
          const Glib::ustring action = candidate ? candidate->get_action_name() : Glib::ustring();
          // The button is known by its action, whatever the group in front. As ".compare" is 8
          // characters long, the size test asks for a group name that is not empty: "item.compare"
          // passes, ".compare" alone does not.
          if (action.size() > 8 && action.raw().ends_with(".compare")) button = candidate;
        }
        if (button) {
          button->activate();
        } else {
          // The narrow arrangement keeps it in the menu "その他", whose item runs the action.
          actions->actions()->activate_action("compare", Glib::Variant<Glib::ustring>::create(""));
        }
      },
      session_.paintedAfter([this, &compare] {
        if (compare.window()) session_.watch(*compare.window());
        GenerationCompareView* view = compare.view();
        return view && view->get_mapped() && view->isSettled() && view->olderImage() &&
               view->newerImage();
      }));
  // The lambdas below read the model through compare.view() without a null check, so the run must
  // not go past here without a view.
  if (!compare.view()) {
    session_.setReportsMemory(false);
    return session_.failed("the compare window did not open");
  }
  const auto modes = [&](const std::string& width) {
    // Every mode, the one shown first last, so that each click changes it.
    std::vector<CompareMode> order;
    // Were the window to open in swipe, the order would be the other modes and then swipe, so the
    // window ends in the mode it began with and a second call finds the same start.
    const CompareMode first = compare.view()->model().mode();
    for (CompareMode mode : allCompareModes) {
      if (mode != first) order.push_back(mode);
    }
    order.push_back(first);
    for (CompareMode mode : order) {
      session_.step(
          fmt::format("compare_{}_{}", width, modeName(mode)),
          [&compare, mode] {
            if (Gtk::ToggleButton* button =
                    toggleTitled(compare.window(), compareModeLabel(mode))) {
              button->activate();
            }
          },
          session_.paintedAfter([&compare, mode] {
            GenerationCompareView* view = compare.view();
            return view && view->model().mode() == mode && view->isSettled();
          }));
    }
  };
  // Unlike a change of mode, a change of width is done only when both images are there again.
  const auto width = [&](ResponsiveWidth chosen) {
    session_.step(
        fmt::format("compare_width_{}", widthName(chosen)),
        [&compare, chosen] {
          if (Gtk::ToggleButton* button = toggleTitled(compare.window(), chosen.label())) {
            button->activate();
          }
        },
        session_.paintedAfter([&compare, chosen] {
          GenerationCompareView* view = compare.view();
          return view && view->model().compareWidth() == chosen && view->isSettled() &&
                 view->olderImage() && view->newerImage();
        }));
  };
  // The text goes only into the step names; the window has to be at that width already.
  modes("pc");
  // The pair one generation back and forward again with the bar's arrows: both pages load anew.
  for (const auto& [name, back] :
       {std::pair{"compare_pair_back", true}, std::pair{"compare_pair_forward", false}}) {
    // The target is worked out before the click: from index 5 the step back waits for 4, and the
    // step forward then reads 4 and waits for 5.
    const std::int64_t newer = compare.view()->model().newerIndex() + (back ? -1 : 1);
    session_.step(
        name,
        [&compare, back = back] {
          GenerationCompareView* view = compare.view();
          (back ? view->stepBackButton() : view->stepForwardButton()).activate();
        },
        session_.paintedAfter([&compare, newer] {
          GenerationCompareView* view = compare.view();
          return view && view->model().newerIndex() == newer && view->isSettled() &&
                 view->olderImage() && view->newerImage();
        }));
  }
  width(ResponsiveWidth::tablet);
  width(ResponsiveWidth::sp);
  modes("sp");
  width(ResponsiveWidth::pc);
  session_.step(
      "compare_close",
      [this, &compare] {
        if (compare.window()) session_.key(*compare.window(), "Escape");
      },
      [&compare] { return compare.window() == nullptr; });
  session_.setReportsMemory(false);
}

}  // namespace kvn::bench
