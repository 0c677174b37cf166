// Bytes that end where a page ends, with a page that cannot be read right
// after them: a read one past their end faults at once, in any build, and
// does not go unseen as it would in a vector with room to spare.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

class guarded_bytes {
public:
    explicit guarded_bytes(const std::vector<std::uint8_t>& content) : size_(content.size()) {
        const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        pages_ = (size_ + page - 1) / page * page + page;
        if (pages_ == page)
            pages_ += page;  // room for an empty content before the guard
        void* const got = mmap(nullptr, pages_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (got == MAP_FAILED) {
            pages_ = 0;
            return;
        }
        base_ = static_cast<std::uint8_t*>(got);
        std::uint8_t* const guard = base_ + pages_ - page;
        if (mprotect(guard, page, PROT_NONE) != 0) {
            munmap(base_, pages_);
            base_ = nullptr;
            return;
        }
        data_ = guard - size_;
        if (size_ > 0)
            std::memcpy(data_, content.data(), size_);
    }
    ~guarded_bytes() {
        if (base_ != nullptr)
            munmap(base_, pages_);
    }
    guarded_bytes(const guarded_bytes&) = delete;
    guarded_bytes& operator=(const guarded_bytes&) = delete;

    // Null where the pages could not be had.
    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    std::uint8_t* base_ = nullptr;
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t pages_ = 0;
};
