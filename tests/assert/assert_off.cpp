// Built without TORVIK_ASSERTIONS: the release form of the macro.
#include "LLAssert.h"

// Counts how often the asserted expression ran (never, compiled out).
int AssertOffProbe(int* evaluations) {
    int unused_elsewhere = 7;
    LL_ASSERT(++*evaluations < 0 && unused_elsewhere == 7 && "assert_off_probe_marker");
    return *evaluations;
}
