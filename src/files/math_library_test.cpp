#include "files/math_library.hpp"

#include <gtest/gtest.h>

// The same calls, whether the library is loaded on first use or linked:
// the decoder's filters and tone turns are built from them.
TEST(MathLibrary, GivesTheCallsItNames) {
    const char* why = nullptr;
    ASSERT_TRUE(load_math_library(why)) << (why ? why : "");
    const math_calls& calls = math_library();
    EXPECT_DOUBLE_EQ(calls.exp(1.0), 2.718281828459045);
    EXPECT_DOUBLE_EQ(calls.exp(-2.0), 0.1353352832366127);
    EXPECT_NEAR(calls.sin(0.5), 0.479425538604203, 1e-15);
    EXPECT_NEAR(calls.cos(0.5), 0.8775825618903728, 1e-15);
    struct rounding {
        double x;
        long to;
    };
    for (const rounding r : {rounding{2.5, 3}, {-2.5, -3}, {2.49, 2}, {-0.5, -1}, {1e9 + 0.5, 1000000001}})
        EXPECT_EQ(calls.lround(r.x), r.to) << r.x;
    // Asked again, the same calls: they are made ready once.
    EXPECT_EQ(&math_library(), &calls);
}
