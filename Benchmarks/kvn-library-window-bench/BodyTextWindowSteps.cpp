/*
 * Drives the body-text window through opening, a jump to its end and closing, each a named step
 * made of an action and a condition that tells when the result is there. The conditions ask the
 * controller for the window and its view afresh, since neither need exist until the opening has
 * taken effect. A missing section or view ends the run early through failed().
 */
#include "BodyTextWindowSteps.hpp"

#include <gtkmm/adjustment.h>

#include "KavennaApp/BodyText/BodyTextView.hpp"
#include "KavennaApp/BodyText/BodyTextWindowController.hpp"
#include "KavennaApp/BodyText/ReadOnlyBodyTextView.hpp"
#include "KavennaApp/ItemDetail/BasicInformationSection.hpp"
#include "ScreenQueries.hpp"

namespace kvn::bench {

void BodyTextWindowSteps::run(const std::string& id) {
  BasicInformationSection* information =
      detailSection<BasicInformationSection>(session_.detailShowing(id));
  if (!information) return session_.failed("the detail pane shows no basic information");
  // Waited for outside the step, so that the time until the button becomes sensitive does not
  // count towards body_text_open.
  session_.waitFor([information] { return information->bodyTextButton().get_sensitive(); },
                   kResultLimit);
  BodyTextWindowController& controller = session_.app().bodyTextWindowController();
  session_.step(
      "body_text_open", [information] { information->bodyTextButton().activate(); },
      session_.paintedAfter([this, &controller] {
        Gtk::Window* shown = controller.window();
        if (shown) session_.watch(*shown);
        BodyTextView* view = controller.view();
        return shown && shown->get_mapped() && view && view->characterCount() && view->textView() &&
               view->textView()->isFilled();
      }));
  if (!controller.view() || !controller.view()->textView())
    return session_.failed("no body-text window");
  session_.step(
      "body_text_end",
      [&controller] {
        const Glib::RefPtr<Gtk::Adjustment> adjustment =
            controller.view()->textView()->get_vadjustment();
        // The adjustment clamps the value to upper minus page size: with upper 5000 and a page of
        // 800 it lands on 4200.
        adjustment->set_value(adjustment->get_upper());
      },
      session_.paintedAfter([&controller] {
        const Glib::RefPtr<Gtk::Adjustment> adjustment =
            controller.view()->textView()->get_vadjustment();
        // The value above 0 rules out an adjustment not laid out yet, whose zeros would pass the
        // second test; the 1 allows for rounding.
        return adjustment->get_value() > 0 &&
               adjustment->get_value() + adjustment->get_page_size() >= adjustment->get_upper() - 1;
      }));
  session_.step(
      "body_text_close",
      [this, &controller] {
        if (controller.window()) session_.key(*controller.window(), "Escape");
      },
      [&controller] { return !controller.window() || !controller.window()->get_mapped(); });
}

}  // namespace kvn::bench
