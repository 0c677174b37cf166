// The program's own operator new and delete: the C library's malloc and
// free, and an end to the run where memory runs out. Nothing is thrown, so
// the C++ runtime's own, which throws, would bring its unwinder and the
// look-ups of a dozen more symbols to every start.
#include <cstdlib>
#include <new>

void* operator new(std::size_t size) {
    void* const memory = std::malloc(size == 0 ? 1 : size);
    if (memory == nullptr)
        std::abort();
    return memory;
}

void* operator new[](std::size_t size) {
    return operator new(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size == 0 ? 1 : size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size == 0 ? 1 : size);
}

void operator delete(void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}

void operator delete[](void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}

void operator delete(void* memory) noexcept {
    std::free(memory);
}

void operator delete[](void* memory) noexcept {
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}

void operator delete[](void* memory, std::size_t) noexcept {
    std::free(memory);
}

// A container asked to grow past what it can hold: the run ends, as where
// memory runs out, rather than throw.
namespace std {
void __throw_length_error(const char*) {
    std::abort();
}

// And an allocator asked for more than memory can hold.
void __throw_bad_alloc() {
    std::abort();
}

void __throw_bad_array_new_length() {
    std::abort();
}
}  // namespace std
