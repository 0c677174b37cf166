// Code for AVX2 beside the rest, where the compiler can build it; used
// only where the processor, asked at run time (have_wide_vectors), has it.
#pragma once

#if defined(__GNUC__) && defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#define CAS_TO_TAP_WIDE_VECTORS 1
#include <immintrin.h>

#include <cstdint>

// The 8-bit sum of a full block's 256 bytes, in straight-line steps: the
// most common span summed, inlined where a loop over blocks takes it.
__attribute__((target("avx2"))) inline std::uint8_t sum_of_full_block_32(const std::uint8_t* data) {
    const __m256i* const at = reinterpret_cast<const __m256i*>(data);
    const __m256i a = _mm256_add_epi8(_mm256_add_epi8(_mm256_loadu_si256(at), _mm256_loadu_si256(at + 1)),
                                      _mm256_add_epi8(_mm256_loadu_si256(at + 2), _mm256_loadu_si256(at + 3)));
    const __m256i b = _mm256_add_epi8(_mm256_add_epi8(_mm256_loadu_si256(at + 4), _mm256_loadu_si256(at + 5)),
                                      _mm256_add_epi8(_mm256_loadu_si256(at + 6), _mm256_loadu_si256(at + 7)));
    const __m256i sums = _mm256_sad_epu8(_mm256_add_epi8(a, b), _mm256_setzero_si256());
    const __m128i two = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    return static_cast<std::uint8_t>(_mm_cvtsi128_si32(_mm_add_epi64(two, _mm_unpackhi_epi64(two, two))));
}
#endif
