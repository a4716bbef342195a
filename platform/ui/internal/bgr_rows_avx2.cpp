#include <immintrin.h>

#include "platform/ui/internal/bgr_rows.h"

namespace lc::ui::internal {

void BgrRowToRgb32_avx2(uint32_t *__restrict__ dst, const uint8_t *src, int width,
                        int bytesPerPixel)
{
    int x = 0;
    // Three-byte rows, the pictures the passes and players hand over; four-byte rows are
    // already a plain copy in the SSE2 version.
    if (bytesPerPixel == 3) {
        // Pixels 0-3 and 4-7 from two 16-byte reads, one per lane, each spread to 32 bits.
        const __m256i spread =
            _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0, 1, 2, -1, 3,
                             4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
        const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xff000000u));
        // The second read ends 28 bytes past the first pixel: within the row while 10 remain.
        for (; x + 10 <= width; x += 8) {
            const uint8_t *p = src + 3 * x;
            const __m256i v = _mm256_inserti128_si256(
                _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p))),
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 12)), 1);
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + x),
                                _mm256_or_si256(_mm256_shuffle_epi8(v, spread), opaque));
        }
    }
    BgrRowToRgb32_sse2(dst + x, src + x * bytesPerPixel, width - x, bytesPerPixel);
}

} // namespace lc::ui::internal
