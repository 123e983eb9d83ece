#pragma once

#include <cstdio>
#include <cstdlib>

// A broken property is a finding: say which and abort, so that libFuzzer
// keeps the input and the replay test fails.
inline void FuzzCheck(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "fuzz: property broken: %s\n", property);
  std::abort();
}
