#pragma once
// What every fuzz target shares: a broken promise stops the run as a crash does, so libFuzzer
// keeps the input that broke it.
#include <cstdio>
#include <cstdlib>

namespace lumo::fuzz {

inline void require(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "broken promise: %s\n", what);
    std::abort();
}

}  // namespace lumo::fuzz
