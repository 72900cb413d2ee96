#include "KavennaApp/Shell/KavennaApp.hpp"
#include "KVNPlatform/Defaults/UserDefaults.hpp"

// The process entry: makes the application's standard services on the user's settings store,
// runs the application's main loop and returns its status (0 when the loop ends normally, and
// for a second launch that handed its request to the running copy). A plain second launch runs
// on its own and first tells the user about the running copy.
int main(int argc, char* argv[]) {
  auto services = kvn::KavennaApp::Services::standard(kvn::UserDefaults::standard());
  const auto flags = kvn::KavennaApp::launchFlags(argc, argv, services);
  auto application = kvn::KavennaApp::create(std::move(services), flags);
  return application->run(argc, argv);
}
