/*
 * Connects the window's key presses to the library view model and the site overview. Each press
 * goes through handleKeyDown to carryOut, which gathers the current state, asks
 * MainWindowKeyDispatch and performs the action. A key not handled opens a short period, marked by
 * passingKey_, in which focusChanged credits a focus move to the keyboard; focus() later compares
 * that remembered widget with the focused one. install starts both the controller and the focus
 * watch, and remove undoes them and clears the remembered state.
 */
#include "KavennaApp/MainWindow/MainWindowKeyHandler.hpp"

#include <utility>

#include <glibmm/main.h>
#include <gtk/gtk.h>

namespace kvn {

namespace {

using MainWindowKeyDispatch::Action;
using MainWindowKeyDispatch::Focus;

// Control, Alt (the Option key of other keyboards) and Super: with any of them a key is a
// shortcut, never a command of the grid.
const Gdk::ModifierType commandModifiers = Gdk::ModifierType::CONTROL_MASK |
                                               Gdk::ModifierType::ALT_MASK |
                                               Gdk::ModifierType::SUPER_MASK |
                                               Gdk::ModifierType::META_MASK;

}  // namespace

MainWindowKeyHandler::MainWindowKeyHandler(Context context) : context_(std::move(context)) {
  // A GWeakRef must be initialised before use and cleared at the end, and must not move in memory
  // while in use; the deleted copy operations keep it in place.
  g_weak_ref_init(&keyboardFocus_, nullptr);
}

MainWindowKeyHandler::~MainWindowKeyHandler() {
  // Runs before the weak reference is cleared, because remove still writes to it. It also
  // disconnects the idle callback, which captures this.
  remove();
  g_weak_ref_clear(&keyboardFocus_);
}

void MainWindowKeyHandler::install(Gtk::Window& window) {
  if (controller_) return;
  controller_ = Gtk::EventControllerKey::create();
  controller_->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  controller_->signal_key_pressed().connect(
      [this](guint keyval, guint, Gdk::ModifierType state) { return handleKeyDown(keyval, state); },
      false);
  window.add_controller(controller_);
  window_ = &window;
  focusWatch_ = window.property_focus_widget().signal_changed().connect([this] { focusChanged(); });
}

void MainWindowKeyHandler::remove() {
  // window_ is a plain pointer, so the window must still exist when this runs. After it the
  // handler can be installed again.
  if (controller_ && window_) window_->remove_controller(controller_);
  controller_.reset();
  focusWatch_.disconnect();
  passingEnds_.disconnect();
  passingKey_ = false;
  g_weak_ref_set(&keyboardFocus_, nullptr);
  window_ = nullptr;
}

void MainWindowKeyHandler::focusChanged() {
  // A focus change outside a key's passage stores null, so a click on a control also wipes out an
  // earlier move by the keyboard.
  g_weak_ref_set(&keyboardFocus_,
                 passingKey_ && window_ ? gtk_window_get_focus(window_->gobj()) : nullptr);
}

Focus MainWindowKeyHandler::focus() const {
  if (!window_) return Focus::none;
  GtkWidget* widget = gtk_window_get_focus(window_->gobj());
  if (!widget) return Focus::none;
  if (GTK_IS_EDITABLE(widget) || GTK_IS_TEXT_VIEW(widget)) return Focus::textField;
  // The keys of an open menu or popover are its own.
  GtkWidget* popover = gtk_widget_get_ancestor(widget, GTK_TYPE_POPOVER);
  if (popover && gtk_widget_get_mapped(popover)) return Focus::control;
  // g_weak_ref_get returns a strong reference or null. It is given back at once because the
  // pointer is only compared, never followed; null cannot match, as widget is not null here.
  auto* movedTo = static_cast<GObject*>(g_weak_ref_get(&keyboardFocus_));
  if (movedTo) g_object_unref(movedTo);
  return movedTo == G_OBJECT(widget) ? Focus::control : Focus::none;
}

bool MainWindowKeyHandler::handleKeyDown(unsigned int keyval, Gdk::ModifierType state) {
  if (carryOut(keyval, state)) return true;
  passingKey_ = true;
  passingEnds_.disconnect();
  // High priority runs this ahead of ordinary event sources, so the mark is gone before the next
  // input event is handled. Returning false makes it run once, and a second key before then
  // restarts the wait.
  passingEnds_ = Glib::signal_idle().connect(
      [this] {
        passingKey_ = false;
        return false;
      },
      Glib::PRIORITY_HIGH);
  return false;
}

bool MainWindowKeyHandler::carryOut(unsigned int keyval, Gdk::ModifierType state) {
  LibraryViewModel& viewModel = context_.viewModel;
  const MainWindowKeyDispatch::Input input{
      .key = MainWindowKeyDispatch::keyOf(keyval),
      .commandModifiers = (state & commandModifiers) != Gdk::ModifierType{},
      .focus = focus(),
      .searchFieldFocused = context_.searchFieldFocused && context_.searchFieldFocused(),
      .viewingSites = viewModel.isViewingSites(),
      .selecting = viewModel.isSelecting(),
      .hasSelectedItem = viewModel.selectedItem() != nullptr,
      .hasChosenItems = !viewModel.selectedItemIDs().empty(),
  };
  switch (MainWindowKeyDispatch::decide(input)) {
    case Action::pass: return false;
    case Action::quickPreview: viewModel.quickPreviewSelectedItem(); return true;
    case Action::requestDelete: viewModel.requestDeleteSelection(); return true;
    // The pane's answer becomes the result, so a key it does not use travels on.
    case Action::activateSiteSelection: return context_.sites.activateKeyboardSelection();
    case Action::openSelectedItem: return openConfirmedCaptureForKeyboardSelection();
    case Action::moveLeft: return moveSelection(-1);
    case Action::moveRight: return moveSelection(1);
    // A row is one column count: with 4 columns, Up moves by -4 and Down by 4.
    case Action::moveUp: return moveSelection(-activeGridColumns());
    case Action::moveDown: return moveSelection(activeGridColumns());
  }
  return false;
}

std::int64_t MainWindowKeyHandler::activeGridColumns() const {
  if (context_.viewModel.isViewingSites()) return context_.sites.siteGridColumns();
  // Without a column callback the grid counts as one column, so Up and Down move by a single item.
  return context_.gridColumns ? context_.gridColumns() : 1;
}

bool MainWindowKeyHandler::moveSelection(std::int64_t offset) {
  LibraryViewModel& viewModel = context_.viewModel;
  if (viewModel.isViewingSites()) return context_.sites.moveSiteSelection(offset);
  // The choice of selection mode is made by clicks only; the arrows pass on.
  if (viewModel.isSelecting()) return false;
  viewModel.moveGridSelection(offset);
  return true;
}

bool MainWindowKeyHandler::openConfirmedCaptureForKeyboardSelection() {
  LibraryViewModel& viewModel = context_.viewModel;
  const LibraryItem selected = viewModel.selectedItem();
  // Return travels on to the focused widget when no item is selected or selection mode is on.
  if (!selected || viewModel.isSelecting()) return false;
  viewModel.openItemCapture(selected->url);
  return true;
}

}  // namespace kvn
