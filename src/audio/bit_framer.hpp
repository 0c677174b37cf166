// The third stage: bytes out of the tones, as a UART reads them, each
// timed on its own. A byte begins where the 0's tone comes in after a 1
// (its start bit); then, rather than sample its bits on a clock fixed at
// that edge, the framer tries sampling phases within 0.4 bit of it, and
// bit lengths 3 % either side of the tape's, and keeps what frames the
// byte best (start bit 0, stop bit 1, each bit clearly one or the other).
// So a detector's late edges are taken up byte by byte.
//
// The bit length those lengths are tried about is the tape's as it runs
// now, not its average: wow swings a tape's speed by several per cent
// within a second (3 % RMS peaks at 9 %), and a byte read 7 % slow at the
// average length drifts by most of a bit before its last bits, which then
// sit on their neighbours' tones, decisively: bit 7 of 97 after two 0s
// reads 0, and two such bytes in a block keep its 8-bit sum. Bytes come
// at a steady pace, so the time from one start bit's edge to the next is
// so many bits (10; 11 with two stop bits; more where the line idles
// between bytes; as most of the bytes tell): each such time, between two
// bytes that framed, brings the length followed towards its own.
//
// A setting says how a bit is decided from the two tone measures:
//   0 where space > mark_weight * mark + (1 - mark_weight) * threshold
// or, by their share, where space / (space + mark) > threshold: the share
// does not change with the level, so it holds through a dropout; or
// (locked) where space_locked > mark_locked, which hiss misleads least. Several
// framers with different settings read the same tones.
#pragma once

#include "audio/tone_detector.hpp"

#include <cstdint>
#include <vector>

struct frame_setting {
    float mark_weight = 1;  // 1: the two tones compared; 0: the 0's tone alone
    float threshold = 0.5f;
    bool share = false;     // the 0's tone's share of the two decides
    bool locked = false;    // the tones measured in their own phases are compared
};

struct framed_byte {
    std::uint8_t value = 0;
    bool framed = false;    // start bit 0 and stop bit 1
    float margin = 0;       // how clearly its weakest bit was decided
    // The same, each bit's margin as a share of the margin a clean bit of
    // its value has under this setting (0 to about 1), so that passes that
    // decide bits their own ways can be weighed against each other: 0
    // where it did not frame.
    float decisive = 0;
    std::int64_t at = 0;    // the sample where its start bit begins
    bool after_gap = false; // over two bytes' time of no byte came before it
};

struct bit_framer {
    // The ways a frame is tried: bit lengths, then sampling phases.
    static constexpr int lengths = 3;
    static constexpr int phases = 9;

    frame_setting setting;
    float clean_space = 1;   // the decision of a clean 0 under the setting
    float clean_mark = 1;    // and of a clean 1, as a margin
    double bit = 0;          // ticks a bit takes, at the tape's speed
    double followed = 0;     // and as the tape runs now, from the bytes' edges
    std::int64_t last_edge = -1;  // the tick of the last start bit's edge
    int unfollowed = 0;      // bytes in a row whose edges said no length near it
    // The bits from edge to edge, at the tape's average length, over the
    // bytes so far, and how many times were taken: above 10.5, bytes have
    // two stop bits.
    double byte_bits = 10;
    std::int64_t byte_times = 0;
    double ways_length = 0;  // the length the ways below were made for
    std::int64_t hop = 1;    // samples a tick
    std::int64_t next = 0;   // the tick where the search for a start bit goes on
    std::int64_t last_end = 0;  // where the last byte framed ended
    // For each way, the tick of each bit's middle, and where the frame
    // ends, from the edge of its start bit, at the length followed.
    std::int32_t middles[lengths][phases][10] = {};
    std::int32_t ends[lengths][phases] = {};
    std::int32_t reach = 0;  // the farthest tick any way may look at, and 2 more
    // Each tick's decision, made once as its tones come in, in a ring that
    // holds what a piece of sound adds (at most 4,096 ticks) and a frame's
    // reach; and before the first tick, that of no sound.
    static constexpr std::int64_t decided_size = 8192;
    static constexpr std::int64_t decided_mask = decided_size - 1;
    std::vector<float> decided;
    std::int64_t decided_until = 0;
    float before_sound = 0;
};

// Sets the framer up for bits `bit` samples long, read from `tones`.
void reset_bit_framer(bit_framer& framer, const frame_setting& setting, double bit, const tone_detector& tones);

// Frames every byte that the tones known so far hold, handing each to
// `take(const framed_byte&)`.
template <typename Take>
void frame_bytes(bit_framer& framer, const tone_detector& tones, Take&& take);

// Looks for the next start bit at or after `framer.next`: true with the
// byte framed there, false where the tones known end first (the search
// goes on from there next time).
bool frame_next_byte(bit_framer& framer, const tone_detector& tones, framed_byte& byte);

template <typename Take>
void frame_bytes(bit_framer& framer, const tone_detector& tones, Take&& take) {
    framed_byte byte;
    while (frame_next_byte(framer, tones, byte))
        take(byte);
}
