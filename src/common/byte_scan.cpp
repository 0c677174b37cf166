#include "common/byte_scan.hpp"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// 32 bytes a step where the processor, asked at run time, has AVX2.
#include "common/wide_vectors.hpp"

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
namespace {

std::size_t nulls_in_16(const std::uint8_t* data, std::size_t count) {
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

}  // namespace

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

namespace {

std::uint8_t sum_of_16(const std::uint8_t* data, std::size_t count) {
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

// XOR, in a plain loop that the compiler vectorises.
std::uint8_t xor_of_16(const std::uint8_t* data, std::size_t count) {
    std::uint8_t folded = 0;
    for (std::size_t i = 0; i < count; ++i)
        folded ^= data[i];
    return folded;
}

std::uint8_t copy_runs_folding_16(std::uint8_t* to, const std::uint8_t* from, std::size_t length, std::size_t stride,
                                  std::size_t runs) {
    std::uint8_t folded = 0;
    for (; runs > 0; --runs, to += length, from += stride) {
        std::memcpy(to, from, length);
        folded ^= xor_of_16(to, length);
    }
    return folded;
}

#if defined(CAS_TO_TAP_WIDE_VECTORS)
// 32 nulls, then 32 FF: read from `last`, the 32 bytes that keep only the
// last `last` lanes of a vector. A span of 32 bytes or more that does not
// end on a step ends in one more vector, the last 32 bytes of the span, of
// which only the bytes not yet taken are kept: a few instructions where a
// byte at a time took up to 31 rounds.
constexpr std::uint8_t keep_last[64] = {
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// The mask that keeps the last `last` (1 to 32) lanes of a vector.
__attribute__((target("avx2"))) inline __m256i last_lanes(std::size_t last) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(keep_last + last));
}

// The last 32 bytes of a span of `count` bytes, 32 or more, of which the
// last `last` are kept and the rest are 00.
__attribute__((target("avx2"))) inline __m256i span_tail(const std::uint8_t* data, std::size_t count,
                                                         std::size_t last) {
    return _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + count - 32)),
                            last_lanes(last));
}

// The same 32 bytes a step, for processors with AVX2: there a vector
// instruction may take its bytes from memory at any address, so a step is
// one instruction.
__attribute__((target("avx2"))) std::uint8_t sum_of_32(const std::uint8_t* data, std::size_t count) {
    if (count == 256) {
        return sum_of_full_block_32(data);  // the most common span
    }
    __m256i a = _mm256_setzero_si256();
    __m256i b = a;
    std::size_t i = 0;
    // Not unrolled further: the spans are a few hundred bytes, where an
    // unrolled loop's entry costs more than its steps save.
#pragma GCC unroll 1
    for (; count - i >= 64; i += 64) {
        a = _mm256_add_epi8(a, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i)));
        b = _mm256_add_epi8(b, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i + 32)));
    }
    if (count - i >= 32) {
        a = _mm256_add_epi8(a, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i)));
        i += 32;
    }
    if (i < count && count >= 32) {
        b = _mm256_add_epi8(b, span_tail(data, count, count - i));
        i = count;
    }
    a = _mm256_add_epi8(a, b);
    __m128i lanes = _mm_add_epi8(_mm256_castsi256_si128(a), _mm256_extracti128_si256(a, 1));
    for (; count - i >= 16; i += 16)
        lanes = _mm_add_epi8(lanes, _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i)));
    const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
    unsigned sum = static_cast<unsigned>(_mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    for (; i < count; ++i)
        sum += data[i];
    return static_cast<std::uint8_t>(sum);
}

__attribute__((target("avx2"))) std::size_t nulls_in_32(const std::uint8_t* data, std::size_t count) {
    const __m256i nulls = _mm256_setzero_si256();
    std::size_t found = 0;
    std::size_t i = 0;
    while (count - i >= 128) {
        // Up to 63 steps of 128 bytes in 8-bit lanes, each gaining at most 4
        // a step (a compare gives FF, -1, for a 00), then summed.
        std::size_t steps = (count - i) / 128;
        if (steps > 63)
            steps = 63;
        __m256i counts = nulls;
        for (; steps > 0; --steps, i += 128) {
            const __m256i* const at = reinterpret_cast<const __m256i*>(data + i);
            counts = _mm256_add_epi8(counts, _mm256_cmpeq_epi8(_mm256_loadu_si256(at), nulls));
            counts = _mm256_add_epi8(counts, _mm256_cmpeq_epi8(_mm256_loadu_si256(at + 1), nulls));
            counts = _mm256_add_epi8(counts, _mm256_cmpeq_epi8(_mm256_loadu_si256(at + 2), nulls));
            counts = _mm256_add_epi8(counts, _mm256_cmpeq_epi8(_mm256_loadu_si256(at + 3), nulls));
        }
        // Each lane holds minus its count, modulo 256.
        const __m256i sums = _mm256_sad_epu8(_mm256_sub_epi8(nulls, counts), nulls);
        const __m128i two = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
        found += static_cast<std::size_t>(_mm_cvtsi128_si32(two)) +
                 static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(two, 8)));
    }
    if (i == count || count < 32)
        return found + nulls_in_16(data + i, count - i);
    // The rest, under 128 bytes: up to three steps of 32 and the span's
    // last 32 bytes, each lane gaining at most 4.
    __m256i counts = nulls;
#pragma GCC unroll 1
    for (; count - i >= 32; i += 32)
        counts = _mm256_sub_epi8(counts, _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i)), nulls));
    if (i < count)
        counts = _mm256_sub_epi8(
            counts, _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + count - 32)), nulls),
                                     last_lanes(count - i)));
    const __m256i sums = _mm256_sad_epu8(counts, nulls);
    const __m128i two = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    return found + static_cast<std::size_t>(_mm_cvtsi128_si32(two)) +
           static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(two, 8)));
}

__attribute__((target("avx2"))) std::uint8_t xor_of_32(const std::uint8_t* data, std::size_t count) {
    // A byte or two, as a TAP block's flag or checksum: folded at once.
    if (count < 4) {
        std::uint8_t folded = 0;
        for (std::size_t i = 0; i < count; ++i)
            folded ^= data[i];
        return folded;
    }
    __m256i a = _mm256_setzero_si256();
    __m256i b = a;
    std::size_t i = 0;
    // Not unrolled further: the spans are a few hundred bytes, where an
    // unrolled loop's entry costs more than its steps save.
#pragma GCC unroll 1
    for (; count - i >= 64; i += 64) {
        a = _mm256_xor_si256(a, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i)));
        b = _mm256_xor_si256(b, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i + 32)));
    }
    a = _mm256_xor_si256(a, b);
    // The rest in steps of 32, 16, 8 and 4 bytes, then one at a time: a
    // run of program between two gaps seldom ends on a step.
    if (count - i >= 32) {
        a = _mm256_xor_si256(a, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i)));
        i += 32;
    }
    if (i < count && count >= 32) {
        a = _mm256_xor_si256(a, span_tail(data, count, count - i));
        i = count;
    }
    __m128i lanes = _mm_xor_si128(_mm256_castsi256_si128(a), _mm256_extracti128_si256(a, 1));
    if (count - i >= 16) {
        lanes = _mm_xor_si128(lanes, _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i)));
        i += 16;
    }
    lanes = _mm_xor_si128(lanes, _mm_srli_si128(lanes, 8));
    lanes = _mm_xor_si128(lanes, _mm_srli_si128(lanes, 4));
    auto word = static_cast<std::uint32_t>(_mm_cvtsi128_si32(lanes));
    if (count - i >= 8) {
        std::uint32_t two[2];
        std::memcpy(two, data + i, sizeof two);
        word ^= two[0] ^ two[1];
        i += 8;
    }
    if (count - i >= 4) {
        std::uint32_t one;
        std::memcpy(&one, data + i, sizeof one);
        word ^= one;
        i += 4;
    }
    std::uint8_t folded = static_cast<std::uint8_t>(word ^ word >> 8 ^ word >> 16 ^ word >> 24);
    for (; i < count; ++i)
        folded ^= data[i];
    return folded;
}

// Each run 64 bytes a step, then 32, then its last 32 (or, where shorter,
// one at a time); the XOR kept in a vector over all the runs, and folded
// to a byte once.
__attribute__((target("avx2"))) std::uint8_t copy_runs_folding_32(std::uint8_t* to, const std::uint8_t* from,
                                                                   std::size_t length, std::size_t stride,
                                                                   std::size_t runs) {
    __m256i a = _mm256_setzero_si256();
    __m256i b = a;
    std::uint8_t bytes = 0;
    if (length == 256) {
        // Full blocks, the span this is for, in straight-line steps.
        for (; runs > 0; --runs, to += length, from += stride) {
            const __m256i* const in = reinterpret_cast<const __m256i*>(from);
            __m256i* const out = reinterpret_cast<__m256i*>(to);
            const __m256i v0 = _mm256_loadu_si256(in);
            const __m256i v1 = _mm256_loadu_si256(in + 1);
            const __m256i v2 = _mm256_loadu_si256(in + 2);
            const __m256i v3 = _mm256_loadu_si256(in + 3);
            const __m256i v4 = _mm256_loadu_si256(in + 4);
            const __m256i v5 = _mm256_loadu_si256(in + 5);
            const __m256i v6 = _mm256_loadu_si256(in + 6);
            const __m256i v7 = _mm256_loadu_si256(in + 7);
            _mm256_storeu_si256(out, v0);
            _mm256_storeu_si256(out + 1, v1);
            _mm256_storeu_si256(out + 2, v2);
            _mm256_storeu_si256(out + 3, v3);
            _mm256_storeu_si256(out + 4, v4);
            _mm256_storeu_si256(out + 5, v5);
            _mm256_storeu_si256(out + 6, v6);
            _mm256_storeu_si256(out + 7, v7);
            a = _mm256_xor_si256(a, _mm256_xor_si256(_mm256_xor_si256(v0, v1), _mm256_xor_si256(v2, v3)));
            b = _mm256_xor_si256(b, _mm256_xor_si256(_mm256_xor_si256(v4, v5), _mm256_xor_si256(v6, v7)));
        }
    }
    for (; runs > 0; --runs, to += length, from += stride) {
        std::size_t i = 0;
        for (; length - i >= 64; i += 64) {
            const __m256i* const in = reinterpret_cast<const __m256i*>(from + i);
            __m256i* const out = reinterpret_cast<__m256i*>(to + i);
            const __m256i v0 = _mm256_loadu_si256(in);
            const __m256i v1 = _mm256_loadu_si256(in + 1);
            _mm256_storeu_si256(out, v0);
            _mm256_storeu_si256(out + 1, v1);
            a = _mm256_xor_si256(a, v0);
            b = _mm256_xor_si256(b, v1);
        }
        if (length - i >= 32) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + i), v);
            a = _mm256_xor_si256(a, v);
            i += 32;
        }
        if (i < length && length >= 32) {
            // The run's last 32 bytes, copied over some already copied;
            // only those not yet folded go into the XOR.
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + length - 32));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + length - 32), v);
            b = _mm256_xor_si256(b, _mm256_and_si256(v, last_lanes(length - i)));
            i = length;
        }
        for (; i < length; ++i) {
            to[i] = from[i];
            bytes ^= from[i];
        }
    }
    a = _mm256_xor_si256(a, b);
    __m128i lanes = _mm_xor_si128(_mm256_castsi256_si128(a), _mm256_extracti128_si256(a, 1));
    lanes = _mm_xor_si128(lanes, _mm_srli_si128(lanes, 8));
    lanes = _mm_xor_si128(lanes, _mm_srli_si128(lanes, 4));
    const auto word = static_cast<std::uint32_t>(_mm_cvtsi128_si32(lanes));
    return static_cast<std::uint8_t>(bytes ^ word ^ word >> 8 ^ word >> 16 ^ word >> 24);
}
#endif

}  // namespace

#if defined(CAS_TO_TAP_WIDE_VECTORS)
namespace {

// Asked of the processor once, at start, so that each call looks only at
// this answer, which does not change.
const bool wide_vectors = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") != 0);

}  // namespace
#endif

bool have_wide_vectors() {
#if defined(CAS_TO_TAP_WIDE_VECTORS)
    return wide_vectors;
#else
    return false;
#endif
}

std::uint8_t sum_of_by(bool wide, const std::uint8_t* data, std::size_t count) {
#if defined(CAS_TO_TAP_WIDE_VECTORS)
    if (wide)
        return sum_of_32(data, count);
#endif
    (void)wide;
    return sum_of_16(data, count);
}

std::size_t nulls_in_by(bool wide, const std::uint8_t* data, std::size_t count) {
#if defined(CAS_TO_TAP_WIDE_VECTORS)
    if (wide)
        return nulls_in_32(data, count);
#endif
    (void)wide;
    return nulls_in_16(data, count);
}

std::uint8_t xor_of_by(bool wide, const std::uint8_t* data, std::size_t count) {
#if defined(CAS_TO_TAP_WIDE_VECTORS)
    if (wide)
        return xor_of_32(data, count);
#endif
    (void)wide;
    return xor_of_16(data, count);
}

std::uint8_t sum_of(const std::uint8_t* data, std::size_t count) {
#if defined(CAS_TO_TAP_WIDE_VECTORS)
    if (wide_vectors)
        return sum_of_32(data, count);
#endif
    return sum_of_16(data, count);
}

std::size_t nulls_in(const std::uint8_t* data, std::size_t count) {
#if defined(CAS_TO_TAP_WIDE_VECTORS)
    if (wide_vectors)
        return nulls_in_32(data, count);
#endif
    return nulls_in_16(data, count);
}

std::uint8_t xor_of(const std::uint8_t* data, std::size_t count) {
#if defined(CAS_TO_TAP_WIDE_VECTORS)
    if (wide_vectors)
        return xor_of_32(data, count);
#endif
    return xor_of_16(data, count);
}

std::uint8_t copy_runs_folding_by(bool wide, std::uint8_t* to, const std::uint8_t* from, std::size_t length,
                                  std::size_t stride, std::size_t runs) {
#if defined(CAS_TO_TAP_WIDE_VECTORS)
    if (wide)
        return copy_runs_folding_32(to, from, length, stride, runs);
#endif
    (void)wide;
    return copy_runs_folding_16(to, from, length, stride, runs);
}

std::uint8_t copy_runs_folding(std::uint8_t* to, const std::uint8_t* from, std::size_t length, std::size_t stride,
                               std::size_t runs) {
#if defined(CAS_TO_TAP_WIDE_VECTORS)
    if (wide_vectors)
        return copy_runs_folding_32(to, from, length, stride, runs);
#endif
    return copy_runs_folding_16(to, from, length, stride, runs);
}
