#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kvn {

// An alert the view model asks for at start-up: the view model decides what to tell and what
// each choice does, and the application shows it as a modal warning over the main window.
// Exactly one action runs per alert: the chosen button's, or `dismissed` when the alert is
// closed without a choice.
struct StartupAlert {
  struct Button {
    std::string title;
    std::function<void()> action;
  };

  std::string title;
  std::string message;
  // In the order shown, the first one leftmost.
  std::vector<Button> buttons;
  std::function<void()> dismissed;
};

}  // namespace kvn
