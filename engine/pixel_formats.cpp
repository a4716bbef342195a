/*
 * Copies frames between top-down rows and bottom-up B,G,R rows: row y of one side maps to row rows
 * - 1 - y of the other, and each row is byte-swapped or converted from YUV by a kernel. Every
 * entry point picks a kernel set, the portable kKernels_c or Kernels(), and decides through
 * RunRows whether rows are split across threads. Pitches come from the caller or from gFrameStore.
 * The preview path writes into the shared rgbOutFrame before showing it.
 */
#include "engine/pixel_formats.h"

#include "engine/engine_hooks.h"
#include "engine/frame_store.h"
#include "engine/internal/kernels.h"
#include "engine/internal/row_bands.h"

namespace {

// Runs rows(r0, r1) over [0, count), split across the installed threads when `threads`; each row
// writes `width` 3-byte pixels.
template <typename Rows> void RunRows(int count, int width, bool threads, const Rows &rows)
{
    // Without threads, one call covers every row on the calling thread; the cost hint of width x 7
    // adds three written bytes a pixel to the four read.
    if (threads) {
        // A row reads at most four bytes a pixel.
        RunRowBands(count, static_cast<size_t>(width) * 7,
                    [&](int, int r0, int r1) { rows(r0, r1); });
    } else {
        rows(0, count);
    }
}

// Rows of width pixels read 3 bytes apart, written in reversed order and byte order.
void ReverseRows(const EngineKernels &k, uint8_t *dst, const uint8_t *src, ptrdiff_t srcPitch,
                 int rows, int width)
{
    // Destination rows are packed with no padding, so width 640 gives a pitch of 1920.
    const ptrdiff_t dstPitch = static_cast<ptrdiff_t>(width) * 3;
    RunRows(rows, width, true, [&](int r0, int r1) {
        for (int y = r0; y < r1; y++) {
            // With rows 3, source row 0 lands in destination row 2. Each band writes only its own
            // destination rows, so bands never overlap.
            k.swapRgbRow(dst + (rows - 1 - y) * dstPitch, src + y * srcPitch, width);
        }
    });
}

using YuvRow = void (*)(uint8_t *LC_RESTRICT dst, const uint8_t *src, int width);

void YuvRowsToBottomUpBgr(YuvRow row, uint8_t *dst, const uint8_t *src, ptrdiff_t srcPitch,
                          int rows, int width, bool threads)
{
    const ptrdiff_t dstPitch = static_cast<ptrdiff_t>(width) * 3;
    RunRows(rows, width, threads, [&](int r0, int r1) {
        for (int y = r0; y < r1; y++) {
            // The row function alone decides the conversion; the same mapping reverses the row
            // order.
            row(dst + (rows - 1 - y) * dstPitch, src + y * srcPitch, width);
        }
    });
}

void FlipSwap(const EngineKernels &k, uint8_t *dst, ptrdiff_t dstPitch, const uint8_t *src,
              ptrdiff_t srcPitch, int rows, int width, int srcBytesPerPixel, bool threads)
{
    RunRows(rows, width, threads, [&](int r0, int r1) {
        for (int r = r0; r < r1; r++) {
            // Here the flip is on the source side: destination row r comes from source row rows -
            // 1 - r.
            const uint8_t *s = src + (rows - 1 - r) * srcPitch;
            uint8_t *d = dst + r * dstPitch;
            if (srcBytesPerPixel == 3) {
                k.swapRgbRow(d, s, width);
            } else if (srcBytesPerPixel == 4) {
                k.swapRgbxRow(d, s, width);
            } else {
                // For other pixel sizes, the first three bytes of each pixel are taken reversed
                // and any further bytes are skipped.
                for (int x = 0; x < width; x++, s += srcBytesPerPixel) {
                    d[3 * x] = s[2];
                    d[3 * x + 1] = s[1];
                    d[3 * x + 2] = s[0];
                }
            }
        }
    });
}

void ConvertForPreview(const uint8_t *src, ptrdiff_t srcPitch, int rows, int width)
{
    // Each call overwrites the shared buffer, which must hold rows x width x 3 bytes.
    uint8_t *out = gFrameStore.rgbOutFrame;
    if (gFrameStore.yuvActive) {
        // This is yuvToBgrRow, not the writers' videoYuvToBgrRow.
        YuvRowsToBottomUpBgr(Kernels().yuvToBgrRow, out, src, srcPitch, rows, width, true);
    } else {
        ReverseRows(Kernels(), out, src, srcPitch, rows, width);
    }
    ShowFrameInPreview(width, rows, out);
}

} // namespace

void FlipSwapRows_c(uint8_t *dst, ptrdiff_t dstPitch, const uint8_t *src, ptrdiff_t srcPitch,
                    int rows, int width, int srcBytesPerPixel)
{
    // Portable kernels on one thread.
    FlipSwap(kKernels_c, dst, dstPitch, src, srcPitch, rows, width, srcBytesPerPixel, false);
}

void Yuv422RowsToBottomUpBgr_c(uint8_t *dst, const uint8_t *src, ptrdiff_t srcPitch, int rows,
                               int width)
{
    YuvRowsToBottomUpBgr(kKernels_c.videoYuvToBgrRow, dst, src, srcPitch, rows, width, false);
}

void Yuv422RowsToBottomUpBgr(uint8_t *dst, const uint8_t *src, ptrdiff_t srcPitch, int rows,
                             int width)
{
    YuvRowsToBottomUpBgr(Kernels().videoYuvToBgrRow, dst, src, srcPitch, rows, width, true);
}

int CopyFlipSwapRgb(uint8_t *dst, const uint8_t *src, int rows, int width, int srcBytesPerPixel)
{
    // Only this entry returns early; the others rely on empty row loops.
    if (rows < 1) {
        return 0;
    }
    // Pitches are packed on both sides: width 100 with 4-byte pixels reads 400 bytes a row and
    // writes 300.
    FlipSwap(Kernels(), dst, static_cast<ptrdiff_t>(width) * 3, src,
             static_cast<ptrdiff_t>(width) * srcBytesPerPixel, rows, width, srcBytesPerPixel, true);
    return 0;
}

int FrameRowsToBottomUpBgr(uint8_t *dst, const uint8_t *src, int rows, int width)
{
    // Only 3 bytes a pixel are read, but rows step by bytesPerPixel x width, so width 100 at 4
    // bytes a pixel gives 400.
    ReverseRows(Kernels(), dst, src, static_cast<ptrdiff_t>(gFrameStore.bytesPerPixel) * width,
                rows, width);
    return 0;
}

int FrameToBottomUpBgr(uint8_t *dst, const uint8_t *src)
{
    // The whole output frame: OutputFrameHeight() rows, the RowBytes() pitch and sourceWidth
    // pixels.
    ReverseRows(Kernels(), dst, src, static_cast<ptrdiff_t>(RowBytes()), OutputFrameHeight(),
                static_cast<int>(gFrameStore.sourceWidth));
    return 0;
}

void OutputYuv422ToRgb(const uint8_t *src)
{
    const int width = static_cast<int>(gFrameStore.sourceWidth);
    ConvertForPreview(src, static_cast<ptrdiff_t>(gFrameStore.bytesPerPixel) * width,
                      OutputFrameHeight(), width);
}

void Yuv422ToRgb(const uint8_t *src, int rows, int width)
{
    ConvertForPreview(src, static_cast<ptrdiff_t>(gFrameStore.bytesPerPixel) * width, rows, width);
}
