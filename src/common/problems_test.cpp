// The problems of a recording as they are told: by offset, those at one
// offset in the order they were found, the first ones kept and all counted.
#include "common/problems.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> kept(const problem_list& list) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < list.size; ++i)
        out.push_back(std::to_string(list.first[i].offset) + " " + list.first[i].text);
    return out;
}

TEST(Problems, AreKeptByOffsetAndInTheOrderFoundAtOne) {
    static problem_list list;
    clear_problems(list);
    add_problem(list, 20, "b%d", 1);
    add_problem(list, 10, "a");
    add_problem(list, 20, "b%d", 2);
    add_problem(list, 5, "first");
    add_problem(list, 20, "b%d", 3);
    EXPECT_EQ(kept(list), (std::vector<std::string>{"5 first", "10 a", "20 b1", "20 b2", "20 b3"}));
    EXPECT_EQ(list.count, 5);
}

TEST(Problems, PastTheKeptOnesTheLaterAreCountedOnly) {
    static problem_list list;
    clear_problems(list);
    for (int i = 0; i < 12; ++i)
        add_problem(list, 100, "same %d", i);
    add_problem(list, 200, "later");
    add_problem(list, 50, "earlier");
    std::vector<std::string> expected{"50 earlier"};
    for (int i = 0; i < 9; ++i)
        expected.push_back("100 same " + std::to_string(i));
    EXPECT_EQ(kept(list), expected);
    EXPECT_EQ(list.count, 14);
    clear_problems(list);
    EXPECT_EQ(list.size, 0u);
    EXPECT_EQ(list.count, 0);
}

}  // namespace
