// The last stage: the copies of each block that the decoder's passes
// heard, merged into one block each.
//
// Copies are told as the same block by their time in the sound (within a
// few bytes) and their header. Where passes heard different headers at
// one time, the header heard most often stands; the others are misreadings
// (a damaged header whose checksum happens to hold) and are dropped.
//
// An 8-bit sum lets about 1 in 256 damaged copies through, and many passes
// make many copies, so a copy whose checksums hold is not taken on its
// word alone:
// - one heard alike by two passes or more, and more often than any other
//   good version, is taken;
// - a version heard once is taken only where it is the only good one,
//   every byte of it framed cleanly, and every byte also heard so by more
//   of the other copies than heard any other value there (or, where no
//   other pass heard the block at all, with no weak byte);
// - anything else is not trusted: the block counts as bad, with its best
//   bad copy where there is one.
// A block heard only bad, and by one pass alone, is left out: it may be a
// misframed stretch whose header sum happened to hold.
// Bytes are never voted into a new copy: a mix of copies is no copy heard.
#pragma once

#include <cstdint>
#include <vector>

struct block_copy {
    std::int64_t at = 0;          // the sample where its header begins
    std::uint16_t address = 0;
    std::uint16_t length = 0;     // 1 to 256
    std::uint8_t number = 0;
    std::uint16_t have = 0;       // data bytes heard: fewer where the sound ends
    bool checksum_read = false;
    std::uint8_t checksum = 0;    // as heard
    bool good = false;            // its checksums hold
    bool framed = true;           // every byte of it framed
    float margin = 1;             // of its weakest byte
    bool named = false;           // a CSAVE prefix came before it
    std::uint8_t name = 0;
    std::uint8_t data[256] = {};
};

struct heard_block {
    std::int64_t at = 0;
    std::uint16_t address = 0;
    std::uint16_t length = 0;
    std::uint8_t number = 0;
    std::uint16_t have = 0;
    bool checksum_read = false;
    std::uint8_t checksum = 0;
    bool good = false;            // a trusted copy whose checksums hold
    bool untrusted = false;       // good copies were heard, but none is trusted
    bool weak = false;            // trusted, but on weak frames: one pass's word, or a near thing in each copy
    bool named = false;
    std::uint8_t name = 0;
    std::uint32_t copies = 0;     // heard by so many passes
    std::uint8_t data[256] = {};
};

// Merges the copies (put in order of time here) into one block each, in
// order of time. `near` is how many samples apart copies of one block may
// be heard. Good copies that are not trusted and have no bad copy beside
// them are counted in `refused`.
void merge_copies(std::vector<block_copy>& copies, std::int64_t near, std::vector<heard_block>& blocks,
                  std::uint32_t& refused);

// Merges, as merge_copies does, the copies heard before `horizon` (no copy
// heard later can lie before it), up to a gap between copies wider than
// `near`, and takes them out of `copies`; the rest wait for more. Merged
// so, in parts, the copies give what they give merged at once.
void merge_settled_copies(std::vector<block_copy>& copies, std::int64_t near, std::int64_t horizon,
                          std::vector<heard_block>& blocks, std::uint32_t& refused);
