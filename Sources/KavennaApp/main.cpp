#include "KavennaApp/Shell/KavennaApp.hpp"

// The process entry: runs the application's main loop and returns its status (0 when the loop
// ends normally, and for a second launch that handed its request to the running copy).
int main(int argc, char* argv[]) {
  auto application = kvn::KavennaApp::create();
  return application->run(argc, argv);
}
