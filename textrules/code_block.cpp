#include "code_block.h"

#include "textrules.h"

#include <atomic>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define KIT_VECTOR_CODING 1
#endif

namespace rules {

namespace {

std::atomic<bool> vector_allowed{true};

#if KIT_VECTOR_CODING
bool has_avx2()
{
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}

// 32 bytes at once: each byte looked up in its row of the table (the 16
// bytes that share its high nibble) by its low nibble, with vpshufb, both
// lanes the same row. Only the rows that are not the bytes themselves
// are looked up: 0x00 to 0x7F are their own codes but for rows 0 (LF, FF,
// CR) and 5 ('[', ']', '_'), checked below when the table is made.
constexpr bool low_rows_are_themselves()
{
    for (unsigned c = 0; c < 0x80; ++c)
        if (c >> 4 != 0 && c >> 4 != 5 && lookup.step[c] != c)
            return false;
    return true;
}
static_assert(low_rows_are_themselves());

__attribute__((target("avx2"))) void code_avx2(const unsigned char *from, unsigned char *to, std::size_t n)
{
    constexpr int looked_up[] = {0, 5, 8, 9, 10, 11, 12, 13, 14, 15};
    __m256i rows[10], row_of[10];
    for (int i = 0; i < 10; ++i) {
        rows[i] = _mm256_broadcastsi128_si256(
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(lookup.step + 16 * looked_up[i])));
        row_of[i] = _mm256_set1_epi8(static_cast<char>(looked_up[i]));
    }
    const __m256i nibble = _mm256_set1_epi8(0x0F), all = _mm256_set1_epi8(-1);
    std::size_t k = 0;
    for (; k + 32 <= n; k += 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(from + k));
        const __m256i lo = _mm256_and_si256(x, nibble);
        const __m256i hi = _mm256_and_si256(_mm256_srli_epi16(x, 4), nibble);
        __m256i r = _mm256_setzero_si256(), taken = _mm256_setzero_si256();
        for (int i = 0; i < 10; ++i) {
            const __m256i in_row = _mm256_cmpeq_epi8(hi, row_of[i]);
            taken = _mm256_or_si256(taken, in_row);
            r = _mm256_or_si256(r, _mm256_and_si256(in_row, _mm256_shuffle_epi8(rows[i], lo)));
        }
        r = _mm256_or_si256(r, _mm256_and_si256(x, _mm256_xor_si256(taken, all))); // the rest are themselves
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(to + k), r);
    }
    for (; k < n; ++k)
        to[k] = lookup.step[from[k]];
}
#endif

} // namespace

void code_block_portable(const unsigned char *from, unsigned char *to, std::size_t n)
{
    const std::uint16_t *two = pair_lookup().step;
    std::size_t k = 0;
    for (; k + 16 <= n; k += 16)
        for (unsigned i = 0; i < 16; i += 2) {
            std::uint16_t pair;
            std::memcpy(&pair, from + k + i, 2);
            std::memcpy(to + k + i, two + pair, 2);
        }
    for (; k < n; ++k)
        to[k] = lookup.step[from[k]];
}

bool code_block_vector(const unsigned char *from, unsigned char *to, std::size_t n)
{
#if KIT_VECTOR_CODING
    if (has_avx2()) {
        code_avx2(from, to, n);
        return true;
    }
#endif
    (void)from, (void)to, (void)n;
    return false;
}

void code_block(const unsigned char *from, unsigned char *to, std::size_t n)
{
    if (!vector_allowed.load(std::memory_order_relaxed) || !code_block_vector(from, to, n))
        code_block_portable(from, to, n);
}

void use_vector_loop(bool yes) { vector_allowed.store(yes, std::memory_order_relaxed); }

} // namespace rules
