#pragma once

#include <functional>

#include <giomm/application.h>
#include <glibmm/main.h>

namespace kvn::test {

// Runs `application` until it quits and calls `body` once, on an idle turn of the main loop
// after the first activation has shown its window; the application quits when `body` returns.
// Later activations (a test may activate again) do not run the body twice. Returns whether the
// body ran, which it does not when the application never activates.
inline bool runOnceActivated(Gio::Application& application, const std::function<void()>& body) {
  bool ran = false;
  bool scheduled = false;
  application.signal_activate().connect(
      [&] {
        if (scheduled) return;
        scheduled = true;
        Glib::signal_idle().connect_once([&] {
          body();
          ran = true;
          application.quit();
        });
      },
      true);
  application.run(0, nullptr);
  return ran;
}

}  // namespace kvn::test
