// Work shared out over threads: every item done once, however many
// threads the system starts; and a call made once however many ask for it.
#include "files/threads.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstddef>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#if defined(__has_feature)
#if (__has_feature(thread_sanitizer) || __has_feature(address_sanitizer)) && !defined(CAS_TO_TAP_SANITIZED)
#define CAS_TO_TAP_SANITIZED
#endif
#endif

namespace {

struct shared_items {
    std::vector<int> done = std::vector<int>(1000, 0);
    std::atomic<std::size_t> next{0};
    std::atomic<int> runs{0};
};

void take_items(void* context) {
    shared_items& items = *static_cast<shared_items*>(context);
    ++items.runs;
    for (std::size_t i = items.next++; i < items.done.size(); i = items.next++)
        ++items.done[i];
}

// How many items were done other than once.
int items_not_done_once(const shared_items& items) {
    int wrong = 0;
    for (const int times : items.done)
        wrong += times != 1;
    return wrong;
}

TEST(Threads, EveryItemIsDoneOnceHoweverManyThreadsShareThem) {
    for (const std::size_t count : {std::size_t{1}, std::size_t{2}, processor_count(), std::size_t{16}}) {
        shared_items items;
        run_on_threads(count, take_items, &items);
        EXPECT_EQ(items_not_done_once(items), 0) << count << " threads";
        EXPECT_EQ(items.runs.load(), static_cast<int>(count)) << count << " threads";
    }
    EXPECT_GE(processor_count(), 1u);
    // None asked for: none run, and the call returns.
    shared_items none;
    run_on_threads(0, take_items, &none);
    EXPECT_EQ(none.runs.load(), 0);
}

#if !defined(CAS_TO_TAP_SANITIZED) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// With no room for a thread's stack (a sanitizer's own maps want room too), no further thread starts: the calling thread
// does every share itself, and the run goes on.
TEST(Threads, AThreadThatCannotStartHasItsShareDoneOnTheCallingThread) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        shared_items items;
        // Below a thread's 8 MiB stack above what is mapped now.
        rlimit limit{};
        getrlimit(RLIMIT_AS, &limit);
        std::FILE* const maps = std::fopen("/proc/self/statm", "r");
        unsigned long pages = 0;
        if (maps == nullptr || std::fscanf(maps, "%lu", &pages) != 1)
            _exit(2);
        std::fclose(maps);
        limit.rlim_cur = pages * static_cast<unsigned long>(sysconf(_SC_PAGESIZE)) + (1u << 20);
        if (setrlimit(RLIMIT_AS, &limit) != 0)
            _exit(2);
        // More than the stacks of threads gone before, which the child may
        // hold for reuse.
        run_on_threads(64, take_items, &items);
        _exit(items_not_done_once(items) == 0 && items.runs == 64 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

std::atomic<int> first_calls{0};
once_only calls_once;

void count_first_call() {
    ++first_calls;
}

void ask_once(void*) {
    run_once(calls_once, count_first_call);
    // Whoever asks returns only after the call was made.
    EXPECT_EQ(first_calls.load(), 1);
}

TEST(Threads, ACallMadeOnceIsMadeOnceWhenManyThreadsAskAtOnce) {
    run_on_threads(8, ask_once, nullptr);
    EXPECT_EQ(first_calls.load(), 1);
}

}  // namespace
