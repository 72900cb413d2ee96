#include "KavennaApp/Shell/KavennaApp.hpp"
#include "KVNPlatform/Base/AllocatorTuning.hpp"
#include "KVNPlatform/Defaults/UserDefaults.hpp"

// The process entry: tunes the allocator for the whole process, makes the application's standard
// services on the user's settings store, runs the application's main loop and returns its status
// (0 when the loop ends normally, and for a second launch that handed its request to the running
// copy).
int main(int argc, char* argv[]) {
  kvn::AllocatorTuning::apply();
  auto application =
      kvn::KavennaApp::create(kvn::KavennaApp::Services::standard(kvn::UserDefaults::standard()));
  return application->run(argc, argv);
}
