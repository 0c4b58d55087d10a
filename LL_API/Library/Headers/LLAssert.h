// Invariant checks. LL_ASSERT states what a structure keeps true between
// calls (chunk links, tree colours, queue offsets); with TORVIK_ASSERTIONS
// defined (the asan and fuzz builds) a broken one reports its file, line and
// expression and aborts, so a fuzzer stops at the step that broke it rather
// than at a later crash. Without it the expression is neither evaluated nor
// compiled into the program. Never a check of outside input: a bad file
// still gets its error code.
//
// Header-only and free of engine types, so every library below the engine
// (allocators, packages) can include it. A guard by name rather than
// #pragma once: the build gives the lower layers a copy of this file, and a
// unit that reaches both must still see one definition.
#ifndef LLASSERT_H
#define LLASSERT_H

#ifdef TORVIK_ASSERTIONS

#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void LLAssertFail(const char* file, int line, const char* expr) {
    std::fprintf(stderr, "%s:%d: assertion failed: %s\n", file, line, expr);
    std::fflush(stderr);
    std::abort();
}

#define LL_ASSERT(expr) (__builtin_expect(!!(expr), 1) ? (void)0 : LLAssertFail(__FILE__, __LINE__, #expr))

#else

// The operands stay "used" (no unused-variable or unused-function warnings on
// either compiler) but the short circuit never evaluates them, and the
// optimiser drops the branch.
#define LL_ASSERT(expr) ((void)(false && (expr)))

#endif

#endif // LLASSERT_H
