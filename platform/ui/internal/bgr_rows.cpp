/*
 * Converts rows of 3- or 4-byte B,G,R(,X) pixels into opaque 0xffRRGGBB words. The scalar loop is
 * the reference. The SSE2 loop converts blocks of four pixels and hands the rest of the row to the
 * scalar loop. The dispatcher chooses the AVX2 or SSE2 version once per process.
 */
#include "platform/ui/internal/bgr_rows.h"

#include <cstring>

#include <emmintrin.h>

#include "platform/sys/cpu.h"

namespace lc::ui::internal {

void BgrRowToRgb32_c(uint32_t *__restrict__ dst, const uint8_t *src, int width, int bytesPerPixel)
{
    for (int x = 0; x < width; x++) {
        const uint8_t *p = src + x * bytesPerPixel;
        // p[0] (blue) lands in the low byte and p[2] (red) in bits 16-23. For example, bytes
        // 10,20,30 give 0xff1e140a.
        dst[x] = 0xff000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
}

void BgrRowToRgb32_sse2(uint32_t *__restrict__ dst, const uint8_t *src, int width,
                        int bytesPerPixel)
{
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xff000000u));
    int x = 0;
    if (bytesPerPixel == 4) {
        for (; x + 4 <= width; x += 4) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 4 * x));
            // A little-endian load of B,G,R,X puts X in the top byte of each lane, and the OR
            // replaces X with 0xff.
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + x), _mm_or_si128(v, opaque));
        }
    } else if (bytesPerPixel == 3) {
        // Four pixels from a 16-byte read: each moved up by its index into its own 32-bit lane.
        const __m128i m0 = _mm_setr_epi32(0x00ffffff, 0, 0, 0);
        const __m128i m1 = _mm_setr_epi32(0, 0x00ffffff, 0, 0);
        const __m128i m2 = _mm_setr_epi32(0, 0, 0x00ffffff, 0);
        const __m128i m3 = _mm_setr_epi32(0, 0, 0, 0x00ffffff);
        // A 16-byte read at pixel x reaches byte 3x+15, which is 5.33 pixels further on, so six
        // pixels must remain even though only four are converted.
        for (; x + 6 <= width; x += 4) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 3 * x));
            // Pixel 1 sits in bytes 3-5 and moves to 4-6, pixel 2 moves from 6-8 to 8-10, and
            // pixel 3 moves from 9-11 to 12-14. Each mask keeps the low three bytes of its own
            // lane.
            __m128i r = _mm_or_si128(_mm_and_si128(v, m0), _mm_and_si128(_mm_slli_si128(v, 1), m1));
            r = _mm_or_si128(r, _mm_and_si128(_mm_slli_si128(v, 2), m2));
            r = _mm_or_si128(r, _mm_and_si128(_mm_slli_si128(v, 3), m3));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + x), _mm_or_si128(r, opaque));
        }
    }
    // This call converts the leftover pixels, and the whole row for any bytesPerPixel other than 3
    // or 4.
    BgrRowToRgb32_c(dst + x, src + x * bytesPerPixel, width - x, bytesPerPixel);
}

void BgrRowToRgb32(uint32_t *__restrict__ dst, const uint8_t *src, int width, int bytesPerPixel)
{
    // The function-local static runs CpuHasAvx2 only on the first call, and later calls reuse the
    // chosen function.
    static const auto row = CpuHasAvx2() ? BgrRowToRgb32_avx2 : BgrRowToRgb32_sse2;
    row(dst, src, width, bytesPerPixel);
}

} // namespace lc::ui::internal
