#pragma once

#include <filesystem>

namespace kvn::test {

// Every test program keeps its standard user defaults in a private file, never in the user's
// own settings: while the program loads, KVN_DEFAULTS_FILE is pointed at a fresh file that
// chooses Japanese, the program's own language, so texts do not depend on the machine's locale.
// A value set from outside (a fresh-process child's own file) is left alone.
//
// The file behind UserDefaults::standard() in this program, and whether it is the private one.
const std::filesystem::path& standardDefaultsFile();
bool standardDefaultsArePrivate();

}  // namespace kvn::test
