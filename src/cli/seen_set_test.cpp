// The set of what a batch has met: every name noted is found with the
// index it was first noted under, however many there are, and a name not
// noted is not found.
#include "cli/seen_set.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SeenSet, FindsEachNameItNotedAndNoOther) {
    static seen_set set;
    clear_seen(set);
    const auto hash = [](int i) {
        const std::string name = "archive/r" + std::to_string(i) + ".cas";
        return hash_of(name.data(), name.size());
    };
    constexpr int names = 100000;
    for (int i = 0; i < names; ++i)
        add_seen(set, hash(i), i);
    add_seen(set, hash(7), 99);  // noted again: the first index stays
    for (int i = 0; i < names; ++i)
        ASSERT_EQ(first_seen(set, hash(i)), i) << i;
    for (int i = names; i < 2 * names; ++i)
        ASSERT_EQ(first_seen(set, hash(i)), -1) << i;
    EXPECT_LE(set.hashes.size(), std::size_t{4} * names);
}

}  // namespace
