/*
 * Checks both forms of the assertion macro: compiled out, through a probe that counts evaluations,
 * and active, through a death test that matches the printed file, line and expression.
 */
#include <gtest/gtest.h>

#include "LLAssert.h"

int AssertOffProbe(int* evaluations);

namespace {

TEST(AssertTest, CompiledOutNeitherEvaluatesNorAborts) {
    int evaluations = 0;
    EXPECT_EQ(AssertOffProbe(&evaluations), 0);
    EXPECT_EQ(evaluations, 0);
}

#ifdef TORVIK_ASSERTIONS
int Identity(int v) {
    return v;
}

TEST(AssertDeathTest, ReportsFileLineAndExpression) {
    int links = 3;
    LL_ASSERT(Identity(links) == 3); // holds: no report
    EXPECT_DEATH(LL_ASSERT(Identity(links) == 4),
                 "assert_test\\.cpp:[0-9]+: assertion failed: Identity\\(links\\) == 4");
}
#endif

} // namespace
