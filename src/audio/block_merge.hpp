// The last stage: the copies of each block that the decoder's passes
// heard, merged into one block each.
//
// Copies are told as the same block by their time in the sound (within a
// few bytes) and their header. Where passes heard different headers at
// one time, the header heard most often stands; the others are misreadings
// (a damaged header whose checksum happens to hold) and are dropped.
//
// An 8-bit sum lets about 1 in 256 damaged copies through, and every
// error that cancels itself (a bit lost in one byte and gained in another,
// the same bit lost in two bytes whose sum carries over): a copy whose
// checksums hold is not taken on its word alone. Each byte of it, the
// header's and the data checksum too, is weighed against what the other
// copies heard there: the copies that heard it so (its witnesses), and
// those that heard another value, each by how decisively its pass framed
// that byte; copies whose sums fail and that slipped their frame (nearly
// every byte read otherwise from one on) say nothing. A byte stands, where
// it is not in doubt,
// - where no copy heard it otherwise, and two copies or more heard it so
//   (or the copy is the only one heard, and not weak there);
// - where, not weakly, more copies heard it so than heard any one other
//   value (passes of one sound misread alike); as many is enough where two
//   copies whose sums hold heard it so, weakly too where every copy heard
//   it weakly, and so is hearing it surely (two such copies, and as
//   decisively as any other value);
// - where it was heard decisively, clearly more so than any other value
//   there: a clean pass is not outvoted by weaker passes that misread one
//   byte alike.
// A byte is in doubt where every copy heard it weakly and another copy
// heard it otherwise decisively; or where another copy whose sums hold
// heard it otherwise (two versions pass the sums, which cannot tell them)
// and it was heard neither far more decisively nor by three times as many
// copies. A copy is trusted where every byte of it stands, but perhaps one
// that two copies whose sums hold heard so, not weakly and not in doubt: a
// copy whose sum holds and that is wrong is wrong in two bytes or more.
// Under hiss the pass that hears the tones in their own phases (`locked`)
// misreads a third as many bits as the others: a byte its copy heard not
// weakly stands where it is not in doubt, however the others heard it;
// but a copy is not trusted where that pass's copy of the same bytes
// holds two near things that no copy heard clearly (bytes misread alike
// by every pass keep the sum about once in ten). A copy whose sums hold
// and that slipped against this one (nearly every byte otherwise from one
// on) puts both in doubt: a slipped frame reads each bit as clearly as
// the right one, and passes that decide alike slip alike.
// At most one version of a block (good copies alike) can be trusted.
// A copy whose four FF were not framed decisively is no block at all: the
// idle tone before a leader reads as stray FF, and a leader's nulls as a
// header whose sum holds.
// Anything else is not trusted: the block counts as bad, with its best bad
// copy where there is one. A block heard only bad, and by one pass alone,
// is left out: it may be a misframed stretch whose header sum happened to
// hold; so is a bad block that lies across a trusted one, which the
// monitor cannot have written.
// Bytes are never changed, nor voted into a new copy: a mix of copies is
// no copy heard.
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
    // How decisively each byte was framed (bit_framer.hpp's `decisive`, 0
    // to 1; 0 where it did not frame): the four FF before the header, each
    // header byte, each data byte and the data checksum.
    float sync = 1;               // the weakest of the four FF
    float head[5] = {1, 1, 1, 1, 1};
    float decisive[256];
    float checksum_decisive = 1;
    // Heard by the pass that compares the tones in their own phases, which
    // hiss misleads least: where every byte of its copy was heard clearly,
    // passes that heard a byte otherwise say less than that it did.
    bool locked = false;
    std::int64_t end = 0;         // the sample where its last byte heard begins
    bool named = false;           // a CSAVE prefix came before it
    std::uint8_t name = 0;
    std::uint8_t data[256] = {};

    block_copy() {
        for (float& d : decisive)
            d = 1;
    }
};

struct heard_block {
    std::int64_t at = 0;
    std::int64_t end = 0;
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

// Takes out of `blocks` (in order of time) each bad block that lies across
// a good one.
void drop_blocks_across_good(std::vector<heard_block>& blocks);
