// Bytes looked at many at a time: where the processor has AVX2, 32 bytes
// a step, where it has SSE2, 16, and one byte at a time elsewhere, with
// the same results. The
// checks go over every byte of a recording, so these few loops are most of
// their cost.
#pragma once

#include <cstddef>
#include <cstdint>

// The first 00 from `from` up to `end`, or `end`. Lines of BASIC are
// short (a few dozen bytes), so a search that starts at once beats a call
// of memchr.
const std::uint8_t* first_null(const std::uint8_t* from, const std::uint8_t* end);

// How many of `count` bytes are 00.
std::size_t nulls_in(const std::uint8_t* data, std::size_t count);

// The sum of `count` bytes, modulo 256: a block's checksum.
std::uint8_t sum_of(const std::uint8_t* data, std::size_t count);

// The XOR of `count` bytes: a TAP block's checksum.
std::uint8_t xor_of(const std::uint8_t* data, std::size_t count);

// Copies `runs` spans of `length` bytes, the first at `from` and each next
// `stride` bytes past the one before, one after another to `to` (which
// they do not overlap), and returns the XOR of all the bytes copied: the
// program's full blocks between a recording's gaps, copied into a TAP
// block and folded into its checksum in one pass.
std::uint8_t copy_runs_folding(std::uint8_t* to, const std::uint8_t* from, std::size_t length, std::size_t stride,
                               std::size_t runs);

// Whether the processor takes 32 bytes a step (AVX2), which the four
// above then do; else 16 (SSE2), or one. The same, each way asked for
// (`wide` where the processor has it), so that tests can compare them.
bool have_wide_vectors();
std::uint8_t sum_of_by(bool wide, const std::uint8_t* data, std::size_t count);
std::size_t nulls_in_by(bool wide, const std::uint8_t* data, std::size_t count);
std::uint8_t xor_of_by(bool wide, const std::uint8_t* data, std::size_t count);
std::uint8_t copy_runs_folding_by(bool wide, std::uint8_t* to, const std::uint8_t* from, std::size_t length,
                                  std::size_t stride, std::size_t runs);
