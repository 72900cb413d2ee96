#include "KavennaApp/Library/LibraryReloader.hpp"

#include <thread>

#include "KVNPlatform/Tasks/BackgroundPriority.hpp"
#include "KVNPlatform/Tasks/Task.hpp"

namespace kvn {

struct LibraryReloader::State {
  Load load;
  Deliver deliver;
  Discard discard;
  bool running = false;
  bool followUp = false;
  std::uint64_t loadsStarted = 0;
  std::jthread worker;
};

LibraryReloader::LibraryReloader(Load load, Deliver deliver, Discard discard)
    : state_(std::make_shared<State>()) {
  state_->load = std::move(load);
  state_->deliver = std::move(deliver);
  state_->discard = std::move(discard);
}

LibraryReloader::~LibraryReloader() {
  // The worker holds no reference to the state, and the result it posts finds the state gone.
  state_->worker.request_stop();
  if (state_->worker.joinable()) state_->worker.join();
}

void LibraryReloader::request() {
  if (state_->running) {
    state_->followUp = true;
    return;
  }
  start(state_);
}

void LibraryReloader::invalidateRunning() {
  if (state_->running) state_->followUp = true;
}

bool LibraryReloader::isRunning() const { return state_->running; }

std::uint64_t LibraryReloader::loadsStarted() const { return state_->loadsStarted; }

void LibraryReloader::start(const std::shared_ptr<State>& state) {
  state->running = true;
  state->followUp = false;
  ++state->loadsStarted;
  if (state->worker.joinable()) state->worker.join();
  std::weak_ptr<State> weakState = state;
  state->worker = std::jthread([load = state->load, weakState](std::stop_token stop) {
    // Below the main loop, with the threads the load starts: on a machine of few processors
    // the window goes on drawing while a large library is read.
    BackgroundPriority::lowerCurrentThread();
    Result result = load(stop);
    if (stop.stop_requested()) return;
    postToMainContext([weakState, result = std::move(result)]() mutable {
      if (const std::shared_ptr<State> state = weakState.lock()) finish(state, std::move(result));
    });
  });
}

void LibraryReloader::finish(const std::shared_ptr<State>& state, Result result) {
  if (state->worker.joinable()) state->worker.join();
  if (state->followUp) {
    start(state);
    state->discard(std::move(result));
    return;
  }
  state->running = false;
  state->deliver(std::move(result));
}

}  // namespace kvn
