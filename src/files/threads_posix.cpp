#include "files/threads.hpp"

#include <pthread.h>
#include <unistd.h>
#include <vector>

namespace {

struct thread_job {
    void (*run)(void*);
    void* context;
};

void* start(void* job) {
    const thread_job& own = *static_cast<const thread_job*>(job);
    own.run(own.context);
    return nullptr;
}

}  // namespace

std::size_t processor_count() {
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<std::size_t>(online) : 1;
}

void run_on_threads(std::size_t count, void (*run)(void*), void* context) {
    thread_job job{run, context};
    std::vector<pthread_t> started;
    if (count > 1)
        started.reserve(count - 1);
    std::size_t not_started = 0;
    for (std::size_t i = 1; i < count; ++i) {
        pthread_t thread;
        if (pthread_create(&thread, nullptr, start, &job) == 0)
            started.push_back(thread);
        else
            ++not_started;
    }
    if (count > 0)
        run(context);
    for (std::size_t i = 0; i < not_started; ++i)
        run(context);
    // A thread started here and not yet joined cannot fail to be joined.
    for (const pthread_t thread : started)
        pthread_join(thread, nullptr);
}

void run_once(once_only& once, void (*first)()) {
    // Fails only on a flag that was never set up, which once_only cannot be.
    pthread_once(&once.flag, first);
}
