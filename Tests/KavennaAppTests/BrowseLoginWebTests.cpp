// The browse model's panes answered by the login coordinator, against a loopback page behind
// HTTP Basic authentication, with a scripted prompt in place of the dialog.

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "KavennaApp/BrowseLogin/BrowseLoginAuthentication.hpp"
#include "KavennaApp/BrowseLogin/HTTPAuthPromptCoordinator.hpp"
#include "Support/BrowseModelFixture.hpp"
#include "Support/ScriptedLoginPrompt.hpp"

namespace kvn::test {
namespace {

// "kvn:secret" in Base64.
constexpr const char* goodAuthorization = "Basic a3ZuOnNlY3JldA==";

class BrowseLoginWebTest : public BrowseModelFixture {
 protected:
  void SetUp() override {
    BrowseModelFixture::SetUp();
    server_.route("/private", [](const LoopbackRequest& request) {
      if (request.header("authorization") == goodAuthorization) {
        return LoopbackResponse{.body = "<title>inside</title><p>inside</p>"};
      }
      return LoopbackResponse{.status = 401,
                              .body = "<title>denied</title>",
                              .headers = {{"WWW-Authenticate", "Basic realm=\"staging\""}}};
    });
  }

  BrowseModel& makeLoginModel(AppSettings::CaptureWidthMode mode) {
    model_ = std::make_unique<BrowseModel>(BrowseModel::Configuration{
        .widthMode = mode,
        .egress = egress_.egress,
        .applyPageAppearance = [](CapturePageAppearance) {},
        .authenticate =
            [this, handler = BrowseLoginAuthentication::handler(coordinator_)](
                const WebKitAuthenticationChallenge& challenge,
                WebKitBrowsePane::AuthenticationAnswer answer) {
              events_ += std::to_string(challenge.previousFailureCount);
              handler(challenge, [this, answer = std::move(answer)](
                                     std::optional<WebKitCredential> credential) {
                events_ += credential ? "c" : "x";
                answer(std::move(credential));
              });
            },
        .rememberTypedCredential = BrowseLoginAuthentication::typedCredentialHandler(coordinator_),
    });
    return *model_;
  }

  // What each shown pane shows, for failure messages.
  std::string paneStates(BrowseModel& model) {
    std::string states;
    for (const auto& shown : model.activeIndexedPanes()) {
      states += std::to_string(shown.index) + ": " + shown.pane->url() + " \"" +
                shown.pane->view().title() + "\"" + (shown.pane->isLoading() ? " loading" : "") +
                "; ";
    }
    return states + "prompts " + std::to_string(prompt_.requests.size()) + ", requests " +
           std::to_string(server_.requestCount("/private")) + ", events " + events_;
  }

  bool shownPanesShow(BrowseModel& model, const std::string& title) {
    return waitUntil(
        [&] {
          for (const auto& shown : model.activeIndexedPanes()) {
            if (shown.pane->isLoading() || shown.pane->view().title() != title) return false;
          }
          return true;
        },
        pageWait);
  }

  void TearDown() override {
    BrowseModelFixture::TearDown();
    store_.removeAll();
  }

  HTTPAuthCredentialStore store_;
  ScriptedLoginPrompt prompt_;
  // What the panes went through, for failure messages, in order: the failure count of every
  // challenge they received and each answer ("c" a credential, "x" a cancel).
  std::string events_;
  HTTPAuthPromptCoordinator coordinator_{prompt_.handler(), store_};
};

TEST_F(BrowseLoginWebTest, OnePromptAnswersThePCTabletAndSmartphonePanes) {
  BrowseModel& model = makeLoginModel(AppSettings::CaptureWidthMode::all);
  showPanes();
  model.load(server_.url("/private"));
  ASSERT_TRUE(waitUntil([&] { return prompt_.openCount() == 1; }, pageWait));
  EXPECT_EQ(prompt_.requests[0].host, "127.0.0.1");
  EXPECT_EQ(prompt_.requests[0].realm, "staging");
  EXPECT_TRUE(prompt_.requests[0].isPlainHTTP);
  // The follower panes load while the prompt is open; their challenges join it.
  ASSERT_TRUE(waitUntil([&] { return server_.requestCount("/private") >= 3; }, pageWait));
  runFor(std::chrono::milliseconds(300));
  ASSERT_TRUE(prompt_.login("kvn", "secret"));
  ASSERT_TRUE(shownPanesShow(model, "inside")) << paneStates(model);
  EXPECT_EQ(prompt_.requests.size(), 1u);
  EXPECT_EQ(prompt_.openCount(), 0u);
}

TEST_F(BrowseLoginWebTest, ThreeWrongPasswordsCancelWithoutAFourthPrompt) {
  BrowseModel& model = makeLoginModel(AppSettings::CaptureWidthMode::pc);
  showPanes();
  model.load(server_.url("/private"));
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(waitUntil([&] { return prompt_.openCount() == 1; }, pageWait))
        << round << " " << paneStates(model);
    EXPECT_EQ(prompt_.requests.back().isRetry, round > 0);
    ASSERT_TRUE(prompt_.login("kvn", "wrong"));
  }
  ASSERT_TRUE(waitUntil(
      [&] { return server_.requestCount("/private") >= 4 && !model.webPC().isLoading(); },
      pageWait));
  runFor(std::chrono::milliseconds(500));
  EXPECT_EQ(prompt_.requests.size(), 3u);
  EXPECT_EQ(server_.requestCount("/private"), 4u);
}

TEST_F(BrowseLoginWebTest, ACredentialTypedIntoTheURLAnswersWithoutAPrompt) {
  BrowseModel& model = makeLoginModel(AppSettings::CaptureWidthMode::all);
  showPanes();
  const std::string typed = "http://kvn:secret@" + server_.url("/private").substr(7);
  model.load(typed);
  ASSERT_TRUE(shownPanesShow(model, "inside")) << paneStates(model);
  runFor(std::chrono::milliseconds(200));
  EXPECT_TRUE(prompt_.requests.empty());
  EXPECT_EQ(model.state().urlText.find("secret"), std::string::npos);
}

}  // namespace
}  // namespace kvn::test
