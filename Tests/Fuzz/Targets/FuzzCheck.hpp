#pragma once

#include <cstdio>
#include <cstdlib>

// Stops the fuzzer with a message when a property of a parser's result does not hold; libFuzzer
// then saves the input that broke it.
#define KVN_FUZZ_CHECK(condition)                                                           \
  do {                                                                                      \
    if (!(condition)) {                                                                     \
      std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                         \
    }                                                                                       \
  } while (false)
