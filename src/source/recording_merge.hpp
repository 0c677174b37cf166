// Several recordings of one tape (captures on other decks, at other
// levels, a CAS decoded long ago) merged into one tape: for each block,
// told by its number, address and length, a copy that one of the
// recordings trusts whole.
//
// - A copy counts where its own recording trusts it: the decoder's trust
//   rule for a sound (audio/block_merge.hpp), a block whose checksums hold
//   for an image or a dump. Bytes are never voted or spliced into a new
//   copy: a mix of copies is no copy heard.
// - The same bytes trusted in several recordings are the surest there is.
// - Where trusted copies differ, the block is not guessed: it is left out
//   and named with the recordings of each version, unless one version is
//   backed by more recordings than any other and every other stands alone:
//   one recording, and there on weak frames (a near thing in some byte, or
//   heard so by one pass of the decoder alone). An 8-bit sum lets about 1
//   damaged copy in 256 through; two recordings that hear the same wrong
//   bytes are far rarer.
// - Recordings of different tapes: where most of the blocks that two of
//   them both trust differ, they are not one tape, and nothing is merged.
// - The result does not hang on the order the recordings are given in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// One recording's copy of a block.
struct recorded_block {
    std::uint16_t address = 0;
    std::uint16_t length = 0;  // 1 to 256
    std::uint8_t number = 0;
    bool trusted = false;      // whole, and trusted in its recording
    bool weak = false;         // trusted, but on weak frames
    bool named = false;        // a CSAVE prefix came before it
    std::uint8_t name = 0;
    double at = 0;             // where it lies in its recording, as the recording shows places
    std::uint8_t data[256] = {};
};

struct block_key {
    std::uint16_t address = 0;
    std::uint16_t length = 0;  // 0 where no copy was heard to tell it
    std::uint8_t number = 0;
};

struct merged_block {
    block_key key;
    bool named = false;
    std::uint8_t name = 0;
    std::uint32_t backed = 0;  // recordings that trust these bytes
    std::uint8_t data[256] = {};
};

// A block whose trusted copies differ: the recordings of each version.
struct disputed_block {
    block_key key;
    std::vector<std::vector<std::size_t>> versions;
};

// A block no recording gave whole: where it was heard bad, if anywhere.
struct lost_block {
    block_key key;
    struct heard {
        std::size_t recording = 0;
        double at = 0;
    };
    std::vector<heard> bad;  // empty: heard in no recording, but its neighbours say it was there
};

// Two recordings that are not of one tape: of the blocks both trust, so
// many differ.
struct tapes_apart {
    std::size_t first = 0, second = 0;
    std::uint32_t shared = 0, differ = 0;
};

struct recording_tally {
    std::uint32_t gave = 0;   // blocks of the merge it trusts
    std::uint32_t alone = 0;  // of them, those no other recording gave
};

struct tape_merge {
    std::vector<merged_block> blocks;  // as the monitor writes a tape: by address, a save at a time
    std::vector<recording_tally> tally;  // one a recording, in the order given
    std::vector<disputed_block> disputed;
    std::vector<lost_block> lost;
    std::vector<tapes_apart> apart;  // not empty: recordings of different tapes, nothing merged
};

// Merges the blocks of each recording (in any order within one).
void merge_recordings(const std::vector<std::vector<recorded_block>>& recordings, tape_merge& merge);

// The merged blocks as the monitor writes a tape: per save, CSAVE's prefix
// and name where it was heard, the leader, then each block.
void lay_out_merge(const tape_merge& merge, std::vector<std::uint8_t>& tape);
