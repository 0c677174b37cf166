#include "common/byte_scan.hpp"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

const std::uint8_t* first_null(const std::uint8_t* from, const std::uint8_t* end) {
#if defined(__SSE2__)
    const __m128i nulls = _mm_setzero_si128();
    // 64 bytes a step while none of them is 00.
    for (; end - from >= 64; from += 64) {
        const __m128i* const at = reinterpret_cast<const __m128i*>(from);
        const __m128i any = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(_mm_loadu_si128(at), nulls), _mm_cmpeq_epi8(_mm_loadu_si128(at + 1), nulls)),
            _mm_or_si128(_mm_cmpeq_epi8(_mm_loadu_si128(at + 2), nulls), _mm_cmpeq_epi8(_mm_loadu_si128(at + 3), nulls)));
        if (_mm_movemask_epi8(any) != 0)
            break;
    }
    // Then 16, the last step ending at `end`, over bytes already seen.
    if (end - from >= 16) {
        for (;;) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
            const unsigned found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, nulls)));
            if (found != 0)
                return from + __builtin_ctz(found);
            if (from + 16 == end)
                return end;
            from = end - from >= 32 ? from + 16 : end - 16;
        }
    }
#endif
    while (from < end && *from != 0x00)
        ++from;
    return from;
}

// How many of `count` bytes are 00.
std::size_t nulls_in(const std::uint8_t* data, std::size_t count) {
    std::size_t found = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i nulls = _mm_setzero_si128();
    while (count - i >= 128) {
        // Up to 31 steps of 128 bytes counted in 8-bit lanes, each lane
        // gaining at most 8 a step (a compare gives FF, -1, for a 00),
        // then summed.
        std::size_t steps = (count - i) / 128;
        if (steps > 31)
            steps = 31;
        __m128i counts = nulls;
        for (; steps > 0; --steps, i += 128) {
            const __m128i* const at = reinterpret_cast<const __m128i*>(data + i);
            const __m128i a = _mm_add_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(at), nulls),
                                           _mm_cmpeq_epi8(_mm_loadu_si128(at + 1), nulls));
            const __m128i b = _mm_add_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(at + 2), nulls),
                                           _mm_cmpeq_epi8(_mm_loadu_si128(at + 3), nulls));
            const __m128i c = _mm_add_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(at + 4), nulls),
                                           _mm_cmpeq_epi8(_mm_loadu_si128(at + 5), nulls));
            const __m128i d = _mm_add_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(at + 6), nulls),
                                           _mm_cmpeq_epi8(_mm_loadu_si128(at + 7), nulls));
            counts = _mm_sub_epi8(counts, _mm_add_epi8(_mm_add_epi8(a, b), _mm_add_epi8(c, d)));
        }
        const __m128i sums = _mm_sad_epu8(counts, nulls);
        found += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
                 static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    }
    // Then 16 bytes a step.
    if (count - i >= 16) {
        __m128i counts = nulls;
        for (; count - i >= 16; i += 16)
            counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i)), nulls));
        const __m128i sums = _mm_sad_epu8(counts, nulls);
        found += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
                 static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    }
#endif
    for (; i < count; ++i)
        found += data[i] == 0x00 ? 1 : 0;
    return found;
}

#if defined(__SSE2__)
namespace {

// Adds the 64 bytes at `at` into the four vectors of 8-bit lanes, which
// wrap as a sum modulo 256 does.
inline void add_64(__m128i (&lanes)[4], const std::uint8_t* at) {
    const __m128i* const v = reinterpret_cast<const __m128i*>(at);
    lanes[0] = _mm_add_epi8(lanes[0], _mm_loadu_si128(v));
    lanes[1] = _mm_add_epi8(lanes[1], _mm_loadu_si128(v + 1));
    lanes[2] = _mm_add_epi8(lanes[2], _mm_loadu_si128(v + 2));
    lanes[3] = _mm_add_epi8(lanes[3], _mm_loadu_si128(v + 3));
}

}  // namespace
#endif

std::uint8_t sum_of(const std::uint8_t* data, std::size_t count) {
#if defined(__SSE2__)
    // A full block, the most common span, in straight-line steps of 64
    // bytes; the lanes then summed at once.
    if (count == 256) {
        __m128i lanes[4] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
        add_64(lanes, data);
        add_64(lanes, data + 64);
        add_64(lanes, data + 128);
        add_64(lanes, data + 192);
        const __m128i sums = _mm_sad_epu8(
            _mm_add_epi8(_mm_add_epi8(lanes[0], lanes[1]), _mm_add_epi8(lanes[2], lanes[3])), _mm_setzero_si128());
        return static_cast<std::uint8_t>(_mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    }
#endif
    // Else a plain loop, which the compiler vectorises better than by hand.
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum = static_cast<std::uint8_t>(sum + data[i]);
    return sum;
}
