// The login coordinator with a scripted prompt: cache answers, one prompt per protection space,
// the queue of spaces, the count of failed answers, cancelling and typed credentials.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KavennaApp/BrowseLogin/HTTPAuthPromptCoordinator.hpp"
#include "Support/MainLoop.hpp"
#include "Support/ScriptedLoginPrompt.hpp"

namespace kvn {
namespace {

using Coordinator = HTTPAuthPromptCoordinator;
using Disposition = HTTPAuthPromptCoordinator::Disposition;

// What one completion was called with, and how often.
struct Answer {
  // Stays 0 while the challenge waits; a value above 1 means the completion ran twice, which the
  // fixture's checks reject.
  int calls = 0;
  std::optional<Disposition> disposition;
  std::optional<HTTPAuthCredentialStore::Credential> credential;
};

// With no arguments this is a first attempt over https on port 443. Tests pass just the parts they
// vary, and a previousFailureCount above 0 makes the challenge a retry.
Coordinator::Challenge challenge(std::string host = "intra.example", std::string realm = "shop",
                                 int previousFailureCount = 0, std::int64_t port = 443,
                                 std::string protocol = "https") {
  return Coordinator::Challenge{
      .protocolName = std::move(protocol),
      .host = std::move(host),
      .port = port,
      .realm = std::move(realm),
      .authenticationMethod = std::string(HTTPAuthCredentialStore::httpBasicMethod),
      .previousFailureCount = previousFailureCount,
  };
}

// Joins a real coordinator and credential store to a scripted prompt. A test resolves challenges
// into numbered slots, drains the main loop so that a prompt can open, answers it through prompt_,
// and then reads the slots.
class HTTPAuthPromptCoordinatorTest : public ::testing::Test {
 protected:
  void TearDown() override { test::drainMainContext(); }

  // Resolves `challenge`; the completion records into answers_[slot] and into order_.
  void resolve(const Coordinator::Challenge& challenge, std::size_t slot) {
    // The slot must exist before resolve is called, since a cached credential completes inside
    // that call. The completion keeps the index and not a reference, because a later resize may
    // move the elements.
    if (answers_.size() <= slot) answers_.resize(slot + 1);
    coordinator_.resolve(challenge, [this, slot](Disposition disposition,
                                                 std::optional<HTTPAuthCredentialStore::Credential>
                                                     credential) {
      Answer& answer = answers_[slot];
      ++answer.calls;
      answer.disposition = disposition;
      answer.credential = std::move(credential);
      order_.push_back(slot);
    });
  }

  // Also false when the completion ran more than once, so a passing check proves a single answer.
  // A slot that was never resolved makes at() throw.
  bool usedCredential(std::size_t slot, const std::string& user, const std::string& password) {
    const Answer& answer = answers_.at(slot);
    return answer.calls == 1 && answer.disposition == Disposition::useCredential &&
           answer.credential && answer.credential->user == user &&
           answer.credential->password == password;
  }
  bool cancelled(std::size_t slot) {
    const Answer& answer = answers_.at(slot);
    return answer.calls == 1 && answer.disposition == Disposition::cancelAuthenticationChallenge &&
           !answer.credential;
  }

  // Before the coordinator: it cancels what still waits when it goes.
  std::vector<Answer> answers_;
  std::vector<std::size_t> order_;
  HTTPAuthCredentialStore store_;
  test::ScriptedLoginPrompt prompt_;
  // Declared last because its initializer uses prompt_ and store_, and members are built in the
  // order of their declaration.
  Coordinator coordinator_{prompt_.handler(), store_};
};

TEST_F(HTTPAuthPromptCoordinatorTest, ACachedCredentialAnswersAtOnceWithoutAPrompt) {
  store_.store("kvn", "secret", Coordinator::key(challenge()));
  // The credential was stored under the lower-case host, so a hit here shows that the key ignores
  // the case of the host.
  resolve(challenge("INTRA.Example"), 0);
  EXPECT_TRUE(usedCredential(0, "kvn", "secret"));
  // The answer was already checked without running the main loop; this gives a prompt queued by
  // mistake the time to open.
  test::runFor(std::chrono::milliseconds(50));
  EXPECT_TRUE(prompt_.requests.empty());
}

TEST_F(HTTPAuthPromptCoordinatorTest, ChallengesOfOneSpaceShareOnePromptAndCompleteInArrivalOrder) {
  // The PC and tablet panes, then the smartphone pane while the prompt is open.
  resolve(challenge("intra.example"), 0);
  resolve(challenge("INTRA.EXAMPLE"), 1);
  EXPECT_TRUE(prompt_.requests.empty()) << "a prompt opened inside resolve";
  // Prompts open from the main loop, which is why both challenges above are gathered before the
  // one prompt appears.
  test::drainMainContext();
  ASSERT_EQ(prompt_.requests.size(), 1u);
  EXPECT_EQ(prompt_.requests[0].host, "intra.example");
  EXPECT_EQ(prompt_.requests[0].realm, "shop");
  EXPECT_FALSE(prompt_.requests[0].isRetry);
  EXPECT_FALSE(prompt_.requests[0].isPlainHTTP);
  // Arrives while the prompt is open and joins it: nothing is answered yet, and the login below
  // completes all three slots.
  resolve(challenge(), 2);
  EXPECT_TRUE(order_.empty());
  ASSERT_TRUE(prompt_.login("kvn", "secret"));
  EXPECT_EQ(order_, (std::vector<std::size_t>{0, 1, 2}));
  for (std::size_t slot = 0; slot < 3; ++slot) EXPECT_TRUE(usedCredential(slot, "kvn", "secret"));
  EXPECT_EQ(store_.credential(Coordinator::key(challenge()))->user, "kvn");
  test::drainMainContext();
  EXPECT_EQ(prompt_.requests.size(), 1u);
  // A later first challenge of the space is answered from the cache.
  resolve(challenge(), 3);
  EXPECT_TRUE(usedCredential(3, "kvn", "secret"));
}

TEST_F(HTTPAuthPromptCoordinatorTest, AnotherSpaceWaitsUntilTheOpenPromptIsAnswered) {
  // Realms that differ in letter case are different spaces.
  resolve(challenge("intra.example", "shop"), 0);
  resolve(challenge("intra.example", "SHOP"), 1);
  test::drainMainContext();
  ASSERT_EQ(prompt_.requests.size(), 1u);
  EXPECT_EQ(prompt_.requests[0].realm, "shop");
  // Counts the challenge whose prompt is open as well as the one queued behind it.
  EXPECT_EQ(coordinator_.pendingCount(), 2u);
  ASSERT_TRUE(prompt_.cancel());
  EXPECT_TRUE(cancelled(0));
  EXPECT_EQ(answers_[1].calls, 0);
  EXPECT_EQ(prompt_.requests.size(), 1u) << "the next prompt opened inside the answer";
  test::drainMainContext();
  ASSERT_EQ(prompt_.requests.size(), 2u);
  EXPECT_EQ(prompt_.requests[1].realm, "SHOP");
  ASSERT_TRUE(prompt_.login("a", "b"));
  EXPECT_TRUE(usedCredential(1, "a", "b"));
  // The login was given for "SHOP", so the cancelled "shop" must still have nothing stored.
  EXPECT_FALSE(store_.credential(Coordinator::key(challenge("intra.example", "shop"))));
}

TEST_F(HTTPAuthPromptCoordinatorTest, CancellingCancelsEveryWaitingChallengeAndStoresNothing) {
  resolve(challenge(), 0);
  resolve(challenge(), 1);
  test::drainMainContext();
  ASSERT_TRUE(prompt_.cancel());
  EXPECT_TRUE(cancelled(0));
  EXPECT_TRUE(cancelled(1));
  EXPECT_FALSE(store_.credential(Coordinator::key(challenge())));
  EXPECT_FALSE(coordinator_.isPresentingPrompt());
  EXPECT_EQ(coordinator_.pendingCount(), 0u);
}

TEST_F(HTTPAuthPromptCoordinatorTest, ThreeWrongPasswordsInARowCancelWithoutAFourthPrompt) {
  // The web engine says only "retry" (1); every pane that tried the wrong password retries.
  struct Case {
    std::size_t panes;
  };
  for (const Case c : {Case{1}, Case{2}, Case{3}}) {
    SCOPED_TRACE(c.panes);
    // Slots run on across the cases. With two panes, the first challenges take base and base + 1
    // and three rounds of retries the next six, so slot ends at base + 8 and the cancelled ones
    // are base + 7 and base + 6.
    const std::size_t base = answers_.size();
    std::size_t slot = base;
    for (std::size_t pane = 0; pane < c.panes; ++pane) resolve(challenge(), slot++);
    // Each retry reports 1 however many came before, so the coordinator has to count the failures
    // itself. It counts wrong answers and not retries: three panes send nine retries here, yet
    // still get three prompts.
    for (int round = 0; round < 3; ++round) {
      test::drainMainContext();
      ASSERT_EQ(prompt_.openCount(), 1u) << "round " << round;
      EXPECT_EQ(prompt_.requests.back().isRetry, round > 0);
      ASSERT_TRUE(prompt_.login("kvn", "wrong" + std::to_string(round)));
      for (std::size_t pane = 0; pane < c.panes; ++pane) resolve(challenge("intra.example", "shop", 1), slot++);
    }
    test::runFor(std::chrono::milliseconds(30));
    EXPECT_EQ(prompt_.openCount(), 0u) << "a fourth prompt opened";
    for (std::size_t pane = 0; pane < c.panes; ++pane) {
      EXPECT_TRUE(cancelled(slot - 1 - pane));
    }
    EXPECT_FALSE(store_.credential(Coordinator::key(challenge())));
    // Loading the page again asks again.
    resolve(challenge(), slot);
    // The cancel above also ended the run of failures, so this prompt is not marked as a retry.
    test::drainMainContext();
    ASSERT_EQ(prompt_.openCount(), 1u);
    EXPECT_FALSE(prompt_.requests.back().isRetry);
    ASSERT_TRUE(prompt_.cancel());
  }
}

TEST_F(HTTPAuthPromptCoordinatorTest, ARetryForgetsTheFailedCredentialAndAsksAgain) {
  store_.store("kvn", "old", Coordinator::key(challenge()));
  resolve(challenge(), 0);
  EXPECT_TRUE(usedCredential(0, "kvn", "old"));
  resolve(challenge("intra.example", "shop", 1), 1);
  // Checked before the main loop runs: the failed credential is dropped inside resolve, not when
  // the new prompt opens.
  EXPECT_FALSE(store_.credential(Coordinator::key(challenge())));
  test::drainMainContext();
  ASSERT_EQ(prompt_.requests.size(), 1u);
  // No prompt was shown before this one; the failed answer came from the cache, and that still
  // counts as a retry.
  EXPECT_TRUE(prompt_.requests[0].isRetry);
  ASSERT_TRUE(prompt_.login("kvn", "new"));
  EXPECT_TRUE(usedCredential(1, "kvn", "new"));
}

TEST_F(HTTPAuthPromptCoordinatorTest, PlainHTTPIsToldToThePrompt) {
  // The protocol is given in capitals, so it has to be recognized whatever its letter case.
  resolve(challenge("intra.example", "shop", 0, 80, "HTTP"), 0);
  test::drainMainContext();
  ASSERT_EQ(prompt_.requests.size(), 1u);
  EXPECT_TRUE(prompt_.requests[0].isPlainHTTP);
}

TEST_F(HTTPAuthPromptCoordinatorTest, ATypedCredentialAnswersTheFirstChallengeOfItsOriginOnce) {
  struct Case {
    const char* name;
    Coordinator::Challenge challenge;
    bool answeredFromTypedCredential;
  };
  // Each refused row differs from the remembered URL in one thing: port, scheme, host or being a
  // retry. The accepted row differs just in the case of the host.
  const Case cases[] = {
      {"same origin", challenge("Intra.Example", "shop", 0, 8080, "http"), true},
      {"another port", challenge("intra.example", "shop", 0, 80, "http"), false},
      {"https", challenge("intra.example", "shop", 0, 8080, "https"), false},
      {"another host", challenge("other.example", "shop", 0, 8080, "http"), false},
      {"a retry", challenge("intra.example", "shop", 1, 8080, "http"), false},
  };
  std::size_t slot = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // With the store empty, the typed credential is the one thing that could answer without a
    // prompt.
    store_.removeAll();
    coordinator_.rememberTypedCredential("http://intra.example:8080/private", "kvn", "typed");
    const std::size_t first = slot++;
    resolve(c.challenge, first);
    if (c.answeredFromTypedCredential) {
      EXPECT_TRUE(usedCredential(first, "kvn", "typed"));
      // Another pane's first challenge takes it from the cache; the typed text is used up.
      const std::size_t second = slot++;
      resolve(c.challenge, second);
      EXPECT_TRUE(usedCredential(second, "kvn", "typed"));
      // Emptying the cache shows whether the typed text is still held: the third challenge has to
      // wait for a prompt, so it was consumed by the first.
      store_.removeAll();
      const std::size_t third = slot++;
      resolve(c.challenge, third);
      test::drainMainContext();
      EXPECT_EQ(answers_[third].calls, 0);
      ASSERT_EQ(prompt_.openCount(), 1u);
      ASSERT_TRUE(prompt_.cancel());
    } else {
      test::drainMainContext();
      EXPECT_EQ(answers_[first].calls, 0);
      ASSERT_EQ(prompt_.openCount(), 1u);
      // Closes the prompt so that the next row starts with none open.
      ASSERT_TRUE(prompt_.cancel());
      EXPECT_TRUE(cancelled(first));
    }
  }
}

}  // namespace
}  // namespace kvn
