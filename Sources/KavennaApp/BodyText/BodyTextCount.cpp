/*
 * Counts a body text's characters, either directly or on a worker whose answer is dropped if the
 * caller has cancelled or let go of the returned state.
 */
#include "KavennaApp/BodyText/BodyTextCount.hpp"

#include <utility>

#include "KVNCore/Text/CharacterCount.hpp"
#include "KVNPlatform/Tasks/Task.hpp"
#include "KavennaApp/BodyText/ShownBodyText.hpp"

namespace kvn::BodyTextCount {

std::int64_t of(const std::shared_ptr<const std::string>& bodyText) {
  return CharacterCount::of(*ShownBodyText::validUTF8(bodyText));
}

std::shared_ptr<CancellationState> start(std::shared_ptr<const std::string> bodyText,
                                         std::function<void(std::int64_t)> done) {
  // The task shares ownership of the text, so the caller may drop its pointer. It ignores its
  // cancellation argument, so a count once begun runs to its end.
  std::function<std::int64_t(const CancellationState&)> work =
      [text = std::move(bodyText)](const CancellationState&) { return of(text); };
  // The worker's answer comes even after a cancellation; `done` is not told of it then.
  const std::shared_ptr<CancellationState> cancellation = CancellationState::make();
  // The state is held weakly so that this callback does not keep it alive itself.
  std::function<void(Outcome<std::int64_t>)> finish =
      [done = std::move(done), weak = std::weak_ptr<CancellationState>(cancellation)](
          Outcome<std::int64_t> outcome) {
        const std::shared_ptr<CancellationState> state = weak.lock();
        if (state && !state->isCancelled() && outcome.value) done(*outcome.value);
      };
  return runOnWorker<std::int64_t>(std::move(work)).start(std::move(finish), cancellation);
}

}  // namespace kvn::BodyTextCount
