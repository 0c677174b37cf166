// Work run on several threads at once, started through the platform's own
// call (threads_posix.cpp, threads_windows.cpp): std::thread would link in
// the C++ runtime's thread and exception support, whose imports every run
// resolves at start whether it starts a thread or not.
#pragma once

#include <cstddef>

#if defined(_WIN32)
// What a call made once has come to: 0 not yet begun, 1 under way, 2 done.
struct once_only {
    volatile long state = 0;
};
#else
#include <pthread.h>
struct once_only {
    pthread_once_t flag = PTHREAD_ONCE_INIT;
};
#endif

// How many processors the system has online; at least 1.
std::size_t processor_count();

// Runs run(context) `count` times at once, the calling thread being one of
// them, and returns when every one has returned. A thread the system will
// not start does its share here on the calling thread, after the calling
// thread's own: the work is the same however many threads there are, so
// that too few threads are slower but never wrong.
void run_on_threads(std::size_t count, void (*run)(void*), void* context);

// Calls first() the first time it is asked for with `once`; every other
// caller, on whatever thread, returns after that call has returned.
void run_once(once_only& once, void (*first)());
