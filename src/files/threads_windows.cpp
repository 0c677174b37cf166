/*
 * Shares one function out over Windows threads, and makes a call once among threads that compete
 * for it. Each started thread gets the same job, which lies on the stack of run_on_threads. That
 * function therefore waits for them all before it returns.
 */
#include "files/threads.hpp"

#include <vector>
#include <windows.h>

namespace {

struct thread_job {
    void (*run)(void*);
    void* context;
};

DWORD WINAPI start(LPVOID job) {
    const thread_job& own = *static_cast<const thread_job*>(job);
    own.run(own.context);
    return 0;
}

}  // namespace

std::size_t processor_count() {
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    return system.dwNumberOfProcessors > 0 ? system.dwNumberOfProcessors : 1;
}

void run_on_threads(std::size_t count, void (*run)(void*), void* context) {
    thread_job job{run, context};
    std::vector<HANDLE> started;
    // With the room reserved, push_back can't throw while started threads still use job.
    if (count > 1)
        started.reserve(count - 1);
    std::size_t not_started = 0;
    for (std::size_t i = 1; i < count; ++i) {
        const HANDLE thread = CreateThread(nullptr, 0, start, &job, 0, nullptr);
        if (thread != nullptr)
            started.push_back(thread);
        else
            ++not_started;
    }
    if (count > 0)
        run(context);
    // With count 4 and one failed start, the calling thread runs twice.
    for (std::size_t i = 0; i < not_started; ++i)
        run(context);
    for (const HANDLE thread : started) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
}

void run_once(once_only& once, void (*first)()) {
    // The state goes from 0 to 1 (call running) to 2 (call finished); only the thread that moves
    // it from 0 calls first.
    if (InterlockedCompareExchange(&once.state, 1, 0) == 0) {
        first();
        InterlockedExchange(&once.state, 2);
        return;
    }
    while (InterlockedCompareExchange(&once.state, 2, 2) != 2)
        SwitchToThread();
}
