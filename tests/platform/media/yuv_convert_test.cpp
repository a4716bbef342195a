// The direct conversions between the DV family's planes and the frame store's pictures: every
// packed table against the C one on random pictures of odd sizes with guard bytes around what
// they write, and the C one against BT.601 and the chroma filters worked out in floating point.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/media/internal/yuv_convert.h"

namespace {

using lc::media::ChromaSampling;
using lc::media::PackedFormat;
using lc::media::PlanarPicture;
using lc::media::YuvIsa;
using lc::media::YuvKernelsFor;
using lc::media::YuvRowKernels;

// Bytes kept on each side of every output buffer; a kernel writing past its rows changes them.
constexpr int kGuard = 64;
// A value unlikely to be produced by chance, so a stray write shows up in GuardsIntact.
constexpr uint8_t kGuardByte = 0xa5;

// The three planar layouts every test loops over; Name gives the label used in failure messages.
const ChromaSampling kSamplings[] = {ChromaSampling::S411, ChromaSampling::S420,
                                     ChromaSampling::S422};

const char *Name(ChromaSampling s)
{
    return s == ChromaSampling::S411 ? "4:1:1" : s == ChromaSampling::S420 ? "4:2:0" : "4:2:2";
}

// Chroma columns round up, so a partial group still gets a value: width 5 gives 2 columns for
// 4:1:1 and 3 for 4:2:0 and 4:2:2.
int ChromaWidth(ChromaSampling s, int w)
{
    return s == ChromaSampling::S411 ? (w + 3) / 4 : (w + 1) / 2;
}

// Only 4:2:0 halves the rows, again rounding up: 9 lines give 5 chroma rows.
int ChromaHeight(ChromaSampling s, int h)
{
    return s == ChromaSampling::S420 ? (h + 1) / 2 : h;
}

// A buffer with guard bytes on both sides; each plane exactly as large as its rows.
struct Guarded
{
    // Holds the data with kGuard guard bytes on each side; Data points past the leading guard, so
    // exactly n writable bytes sit between the guards.
    std::vector<uint8_t> buf;
    explicit Guarded(size_t n)
        : buf(n + 2 * kGuard, kGuardByte)
    {}
    uint8_t *Data() { return buf.data() + kGuard; }
    // True only if both guard regions still hold nothing but kGuardByte.
    bool GuardsIntact() const
    {
        return std::all_of(buf.begin(), buf.begin() + kGuard,
                           [](uint8_t b) { return b == kGuardByte; })
               && std::all_of(buf.end() - kGuard, buf.end(),
                              [](uint8_t b) { return b == kGuardByte; });
    }
};

// Plane 0 is luma at full size; planes 1 and 2 are the two colour-difference planes at ChromaWidth
// by ChromaHeight. Each stride equals its row width, so rows are packed with no padding.
struct Planes
{
    std::vector<uint8_t> p[3];
    PlanarPicture pic;
    Planes(ChromaSampling s, int w, int h)
    {
        const int cw = ChromaWidth(s, w), ch = ChromaHeight(s, h);
        p[0].resize(size_t(w) * size_t(h));
        p[1].resize(size_t(cw) * size_t(ch));
        p[2].resize(size_t(cw) * size_t(ch));
        for (int i = 0; i < 3; i++) {
            pic.plane[i] = p[i].data();
            pic.stride[i] = i == 0 ? w : cw;
        }
        pic.width = w;
        pic.height = h;
        pic.sampling = s;
    }
};

// Planes with guard bytes, for a conversion to write into.
struct GuardedPlanes
{
    // The same layout as Planes, but each plane is wrapped in guard bytes so writes past its last
    // row are caught.
    Guarded g[3];
    PlanarPicture pic;
    GuardedPlanes(ChromaSampling s, int w, int h)
        : g{Guarded(size_t(w) * size_t(h)),
            Guarded(size_t(ChromaWidth(s, w)) * size_t(ChromaHeight(s, h))),
            Guarded(size_t(ChromaWidth(s, w)) * size_t(ChromaHeight(s, h)))}
    {
        for (int i = 0; i < 3; i++) {
            pic.plane[i] = g[i].Data();
            pic.stride[i] = i == 0 ? w : ChromaWidth(s, w);
        }
        pic.width = w;
        pic.height = h;
        pic.sampling = s;
    }
    // Compares whole buffers, guards included, so two outputs match only if the planes and the
    // untouched guards are byte-identical.
    bool operator==(const GuardedPlanes &o) const
    {
        return g[0].buf == o.g[0].buf && g[1].buf == o.g[1].buf && g[2].buf == o.g[2].buf;
    }
};

// 3 bytes per pixel for RGB; 'yuvs' takes 4 bytes per pixel pair, 2 per pixel.
int Bpp(PackedFormat f)
{
    return f == PackedFormat::Rgb24 ? 3 : 2;
}

// YuvKernelsFor returns null for a set of vector kernels that is not available, so only usable
// ones are tested.
std::vector<YuvIsa> PackedIsas()
{
    std::vector<YuvIsa> isas;
    for (YuvIsa isa : {YuvIsa::Sse2, YuvIsa::Avx2}) {
        if (YuvKernelsFor(isa)) {
            isas.push_back(isa);
        }
    }
    return isas;
}

// Sizes around every vector step, odd ones, and the DV frames.
const int kWidths[] = {1,  2,  3,  4,  5,  7,  8,  9,  15,  16, 17,
                       31, 33, 47, 63, 64, 65, 66, 97, 130, 721};
// Heights from 1 up, with odd ones so the last 4:2:0 chroma row has a single line.
const int kHeights[] = {1, 2, 3, 4, 5, 8, 9, 11};

class YuvConvertPacked : public ::testing::TestWithParam<YuvIsa>
{
protected:
    // c is the C reference and k the kernels under test; the fixed seed makes every run use the
    // same pictures.
    const YuvRowKernels &c = *YuvKernelsFor(YuvIsa::C);
    const YuvRowKernels &k = *YuvKernelsFor(GetParam());
    std::mt19937 rng{4242};

    // Random bytes; now and then only extremes, so that clamping and saturation come up.
    void Fill(uint8_t *p, size_t n, bool extremes)
    {
        // Values at and around the limits of the video ranges and of a byte, picked with rng() % 9
        // over the nine entries.
        static const uint8_t values[] = {0, 1, 16, 127, 128, 235, 240, 254, 255};
        for (size_t i = 0; i < n; i++) {
            p[i] = extremes ? values[rng() % 9] : static_cast<uint8_t>(rng());
        }
    }
};

TEST_P(YuvConvertPacked, PlanesToPackedAsC)
{
    for (ChromaSampling s : kSamplings) {
        for (PackedFormat f : {PackedFormat::Rgb24, PackedFormat::Yuyv}) {
            for (int w : kWidths) {
                for (int h : kHeights) {
                    for (bool extremes : {false, true}) {
                        Planes in(s, w, h);
                        for (auto &p : in.p) {
                            Fill(p.data(), p.size(), extremes);
                        }
                        // Tightly packed output, with the stride equal to the row width in bytes.
                        const size_t bytes = size_t(w) * size_t(Bpp(f)) * size_t(h);
                        Guarded want(bytes), got(bytes);
                        lc::media::PlanarToPacked(c, in.pic, want.Data(), w * Bpp(f), f);
                        lc::media::PlanarToPacked(k, in.pic, got.Data(), w * Bpp(f), f);
                        // Guards are checked before the contents, so an overrun is reported as
                        // such rather than as a mismatch.
                        ASSERT_TRUE(got.GuardsIntact()) << Name(s) << " " << w << "x" << h;
                        ASSERT_TRUE(want.buf == got.buf)
                            << Name(s) << (f == PackedFormat::Rgb24 ? " RGB " : " yuvs ") << w
                            << "x" << h << (extremes ? " extremes" : "");
                    }
                }
            }
        }
    }
}

TEST_P(YuvConvertPacked, PackedToPlanesAsC)
{
    for (ChromaSampling s : kSamplings) {
        for (PackedFormat f : {PackedFormat::Rgb24, PackedFormat::Yuyv}) {
            for (int w : kWidths) {
                if (f == PackedFormat::Yuyv && (w & 1)) {
                    continue; // 'yuvs' pictures are whole pixel pairs
                }
                for (int h : kHeights) {
                    for (bool extremes : {false, true}) {
                        std::vector<uint8_t> in(size_t(w) * size_t(Bpp(f)) * size_t(h));
                        Fill(in.data(), in.size(), extremes);
                        // Both outputs start as identical guarded buffers, so any difference,
                        // inside the planes or in the guards, is a mismatch with C.
                        GuardedPlanes want(s, w, h), got(s, w, h);
                        lc::media::PackedToPlanar(c, in.data(), w * Bpp(f), f, want.pic);
                        lc::media::PackedToPlanar(k, in.data(), w * Bpp(f), f, got.pic);
                        for (const Guarded &g : got.g) {
                            ASSERT_TRUE(g.GuardsIntact()) << Name(s) << " " << w << "x" << h;
                        }
                        ASSERT_TRUE(want == got)
                            << Name(s) << (f == PackedFormat::Rgb24 ? " RGB " : " yuvs ") << w
                            << "x" << h << (extremes ? " extremes" : "");
                    }
                }
            }
        }
    }
}

// Rows of other pictures around the one converted (strides beyond the width) are left alone,
// in the picture and in its copy.
TEST_P(YuvConvertPacked, StridesWiderThanTheRows)
{
    // 4:1:1 at width 77 gives a partial last chroma group; pad adds 13 bytes after each 231-byte
    // RGB row.
    const int w = 77, h = 9, pad = 13;
    Planes in(ChromaSampling::S411, w, h);
    for (auto &p : in.p) {
        Fill(p.data(), p.size(), false);
    }
    // want and got start filled with 7 and copy with 9, so a write into the padding of either
    // output is visible below.
    std::vector<uint8_t> want(size_t(w * 3 + pad) * h, 7), got = want, copy(want.size(), 9);
    lc::media::PlanarToPacked(c, in.pic, want.data(), w * 3 + pad, PackedFormat::Rgb24);
    // The extra argument receives a second copy of the output; it must match got row for row and
    // leave its own padding alone.
    lc::media::PlanarToPacked(k, in.pic, got.data(), w * 3 + pad, PackedFormat::Rgb24,
                              copy.data());
    EXPECT_EQ(want, got);
    for (int y = 0; y < h; y++) {
        const size_t row = size_t(y * (w * 3 + pad));
        // The first padding byte after each row must still hold the fill value.
        EXPECT_EQ(got[row + w * 3], 7) << y;
        EXPECT_TRUE(std::equal(got.begin() + row, got.begin() + row + w * 3, copy.begin() + row))
            << y;
        EXPECT_EQ(copy[row + w * 3], 9) << y;
    }
}

// Tests each available vector ISA under its own name; if none is available the suite has no
// instances.
INSTANTIATE_TEST_SUITE_P(Isa, YuvConvertPacked, ::testing::ValuesIn(PackedIsas()),
                         [](const auto &p) {
                             return std::string(p.param == YuvIsa::Sse2 ? "Sse2" : "Avx2");
                         });

// BT.601 in floating point.
constexpr double kKr = 0.299, kKb = 0.114, kKg = 1 - kKr - kKb;

void ExactRgb(double y, double u, double v, double rgb[3])
{
    // Video levels are widened to full range: Y 16 to 235 maps to 0 to 255 and chroma 16 to 240
    // maps to ±127.5 around 128, so Y 235 with U = V = 128 gives 255 for all three.
    const double l = (y - 16) * 255 / 219, cb = (u - 128) * 255 / 224, cr = (v - 128) * 255 / 224;
    rgb[0] = l + 2 * (1 - kKr) * cr;
    // Green is what luma keeps after the red and blue differences, weighted by kKr, kKb and kKg =
    // 0.587.
    rgb[1] = l - 2 * (1 - kKb) * kKb / kKg * cb - 2 * (1 - kKr) * kKr / kKg * cr;
    rgb[2] = l + 2 * (1 - kKb) * cb;
}

void ExactYuv(double r, double g, double b, double yuv[3])
{
    // The inverse of ExactRgb: luma scaled into 16 to 235, and the blue and red differences into
    // 16 to 240 around 128.
    const double l = kKr * r + kKg * g + kKb * b;
    yuv[0] = 16 + l * 219 / 255;
    yuv[1] = 128 + (b - l) / (2 * (1 - kKb)) * 224 / 255;
    yuv[2] = 128 + (r - l) / (2 * (1 - kKr)) * 224 / 255;
}

int RoundClamp(double v)
{
    // Halves round up (2.5 becomes 3), then the result is clamped to a byte.
    return std::clamp(int(std::floor(v + 0.5)), 0, 255);
}

// The chroma cubic (parameter -0.6).
double Cubic(double x)
{
    // A cubic convolution kernel with a = -0.6: 1 at 0, 0 at every other integer and 0 from 2
    // onwards, so four taps cover any position.
    const double a = -0.6;
    x = std::fabs(x);
    return x < 1 ? (a + 2) * x * x * x - (a + 3) * x * x + 1
                 : (x < 2 ? a * x * x * x - 5 * a * x * x + 8 * a * x - 4 * a : 0);
}

// Sample at pos of a row of n values, edges repeated.
double Interpolate(const std::vector<double> &row, double pos)
{
    // The four taps are floor(pos) - 1 to floor(pos) + 2, clamped to the row; pos -0.25 gives taps
    // -2 to 1, so the first three all read value 0.
    const int base = int(std::floor(pos)) - 1;
    double acc = 0;
    for (int t = base; t < base + 4; t++) {
        acc += row[size_t(std::clamp(t, 0, int(row.size()) - 1))] * Cubic(pos - t);
    }
    return acc;
}

// Value i of a row filtered to half its rate, centred between values 2i and 2i + 1.
double Halve(const std::vector<double> &row, int i)
{
    // The kernel is stretched by two and divided by two so its weights still sum to 1; its eight
    // taps from 2i - 3 to 2i + 4 are weighted around the centre 2i + 0.5.
    double acc = 0;
    for (int t = 2 * i - 3; t <= 2 * i + 4; t++) {
        acc +=
            row[size_t(std::clamp(t, 0, int(row.size()) - 1))] * Cubic((t - 2 * i - 0.5) / 2) / 2;
    }
    return acc;
}

// How far a C conversion is from the exact one: the largest difference, and how many values
// differ at all.
struct Misses
{
    // largest is the biggest absolute difference seen; count over total gives the share that
    // differ.
    int largest = 0;
    long count = 0;
    long total = 0;
    void Add(int got, int want)
    {
        largest = std::max(largest, std::abs(got - want));
        count += got != want;
        total++;
    }
};

TEST(YuvConvertC, MatrixToRgbIsBt601RoundedToNearest)
{
    // Every Y, U and V with 4:2:2 planes (no filter): a row per Y, a pixel pair per (U, V).
    const int w = 2 * 256, h = 256;
    // Width 512 gives 256 pixel pairs, so each row has every U value from 0 to 255 and each of the
    // 256 rows a different Y; the outer loop steps through V, covering all 2^24 inputs.
    const YuvRowKernels &c = *YuvKernelsFor(YuvIsa::C);
    Misses m;
    for (int v = 0; v < 256; v++) {
        Planes in(ChromaSampling::S422, w, h);
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++) {
                in.p[0][size_t(y * w + x)] = uint8_t(y);
            }
            for (int j = 0; j < w / 2; j++) {
                in.p[1][size_t(y * (w / 2) + j)] = uint8_t(j);
                in.p[2][size_t(y * (w / 2) + j)] = uint8_t(v);
            }
        }
        std::vector<uint8_t> out(size_t(w) * 3 * h);
        lc::media::PlanarToPacked(c, in.pic, out.data(), w * 3, PackedFormat::Rgb24);
        for (int y = 0; y < h; y++) {
            for (int j = 0; j < w / 2; j++) {
                double rgb[3];
                ExactRgb(y, j, v, rgb);
                for (int ch = 0; ch < 3; ch++) {
                    // The odd pixel 2j + 1 is read; in 4:2:2 with no filter both pixels of a pair
                    // take U = j and V = v.
                    m.Add(out[size_t((y * w + 2 * j + 1) * 3 + ch)], RoundClamp(rgb[ch]));
                }
            }
        }
    }
    // Coefficients in 1/16384 miss only values within a few thousandths of a half.
    EXPECT_LE(m.largest, 1);
    // At most one level off and fewer than 0.4% of values off at all.
    EXPECT_LT(double(m.count) / double(m.total), 0.004) << m.count << " of " << m.total;
}

TEST(YuvConvertC, RgbToPlanesIsBt601RoundedToNearest)
{
    // Every R and G with B in steps, pixel pairs of equal colour into 4:2:2 (no filter).
    const int w = 2 * 256, h = 256;
    // Each pixel pair has equal colour, so its mean chroma is that colour's own; B in steps of 3
    // gives 86 levels.
    const YuvRowKernels &c = *YuvKernelsFor(YuvIsa::C);
    Misses luma, chroma;
    for (int b = 0; b < 256; b += 3) {
        std::vector<uint8_t> in(size_t(w) * 3 * h);
        for (int r = 0; r < h; r++) {
            for (int x = 0; x < w; x++) {
                uint8_t *p = &in[size_t((r * w + x) * 3)];
                p[0] = uint8_t(r);
                p[1] = uint8_t(x / 2);
                p[2] = uint8_t(b);
            }
        }
        Planes out(ChromaSampling::S422, w, h);
        lc::media::PackedToPlanar(c, in.data(), w * 3, PackedFormat::Rgb24, out.pic);
        for (int r = 0; r < h; r++) {
            for (int g = 0; g < 256; g++) {
                double yuv[3];
                ExactYuv(r, g, b, yuv);
                // Luma is read at the even pixel 2g; chroma column g of each row comes from the
                // pair with G = g.
                luma.Add(out.p[0][size_t(r * w + 2 * g)], RoundClamp(yuv[0]));
                chroma.Add(out.p[1][size_t(r * 256 + g)], RoundClamp(yuv[1]));
                chroma.Add(out.p[2][size_t(r * 256 + g)], RoundClamp(yuv[2]));
            }
        }
    }
    // The same bounds as the other matrix direction, for luma and chroma separately.
    EXPECT_LE(luma.largest, 1);
    EXPECT_LE(chroma.largest, 1);
    EXPECT_LT(double(luma.count) / double(luma.total), 0.004) << luma.count;
    EXPECT_LT(double(chroma.count) / double(chroma.total), 0.004) << chroma.count;
}

TEST(YuvConvertC, GreysStayGreyBothWays)
{
    // Each row runs through greys 0 to 255, since i / 3 is the pixel index and w is 256.
    const YuvRowKernels &c = *YuvKernelsFor(YuvIsa::C);
    for (ChromaSampling s : kSamplings) {
        const int w = 256, h = 6;
        std::vector<uint8_t> rgb(size_t(w) * 3 * h);
        for (size_t i = 0; i < rgb.size(); i++) {
            rgb[i] = uint8_t(i / 3 % 256);
        }
        Planes planes(s, w, h);
        lc::media::PackedToPlanar(c, rgb.data(), w * 3, PackedFormat::Rgb24, planes.pic);
        for (int i = 1; i < 3; i++) {
            // A grey has no colour difference, so every chroma value must be exactly 128 whatever
            // the sampling.
            EXPECT_TRUE(std::all_of(planes.p[i].begin(), planes.p[i].end(), [](uint8_t v) {
                return v == 128;
            })) << Name(s);
        }
        for (int x = 0; x < w; x++) {
            // Luma must be exactly the rounded 16 + x × 219 / 255, for example 16 at x = 0 and 235
            // at x = 255.
            EXPECT_EQ(planes.p[0][size_t(x)], RoundClamp(16 + x * 219.0 / 255)) << x;
        }
        std::vector<uint8_t> back(rgb.size());
        lc::media::PlanarToPacked(c, planes.pic, back.data(), w * 3, PackedFormat::Rgb24);
        for (int x = 0; x < w; x++) {
            // Through 8-bit Y and back: within one level, R = G = B.
            const uint8_t *p = &back[size_t(x) * 3];
            EXPECT_EQ(p[0], p[1]);
            EXPECT_EQ(p[1], p[2]);
            EXPECT_LE(std::abs(p[0] - x), 1) << Name(s) << " " << x;
        }
    }
}

// The filters of each sampling against the cubic in floating point, on random pictures.
TEST(YuvConvertC, ChromaFiltersAreTheCubic)
{
    // Width 45 gives 23 pairs with a lone last pixel, 12 chroma columns for 4:1:1 and 23 for the
    // others; height 14 gives 7 chroma rows for 4:2:0.
    const YuvRowKernels &c = *YuvKernelsFor(YuvIsa::C);
    std::mt19937 rng(99);
    const int w = 45, h = 14;
    for (ChromaSampling s : kSamplings) {
        const int cw = ChromaWidth(s, w), ch = ChromaHeight(s, h), pairs = (w + 1) / 2;
        // To 'yuvs': each pair's colour differences interpolated (or taken) from the planes.
        Planes in(s, w, h);
        for (auto &p : in.p) {
            for (uint8_t &b : p) {
                b = uint8_t(rng());
            }
        }
        std::vector<uint8_t> out(size_t(w) * 2 * h);
        // Output is 'yuvs' with bytes Y0 U Y1 V per pair, so the byte after each luma is U for
        // even x and V for odd x, which gives plane = 1 + (x & 1).
        lc::media::PlanarToPacked(c, in.pic, out.data(), w * 2, PackedFormat::Yuyv);
        Misses up;
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++) {
                const int plane = 1 + (x & 1);
                const int j = x / 2;
                double want = 0;
                if (s == ChromaSampling::S411) {
                    std::vector<double> row(static_cast<size_t>(cw));
                    for (int i = 0; i < cw; i++) {
                        row[size_t(i)] = in.p[plane][size_t(y * cw + i)];
                    }
                    // Pair j is centred at pixel 2j + 0.5 and chroma value i covers pixels 4i to
                    // 4i + 3, centred at 4i + 1.5, so in chroma units the pair sits at j / 2 -
                    // 0.25.
                    want = Interpolate(row, j / 2.0 - 0.25);
                } else if (s == ChromaSampling::S420) {
                    std::vector<double> col(static_cast<size_t>(ch));
                    for (int i = 0; i < ch; i++) {
                        col[size_t(i)] = in.p[plane][size_t(i * cw + j)];
                    }
                    want = Interpolate(col, y / 2.0 - 0.25);
                } else {
                    want = in.p[plane][size_t(y * cw + j)];
                }
                up.Add(out[size_t((y * w + x) * 2 + 1)], RoundClamp(want));
            }
        }
        EXPECT_LE(up.largest, 1) << Name(s);
        // Filters in fixed point may miss the floating-point result by one level on at most 2% of
        // values.
        EXPECT_LT(double(up.count) / double(up.total), 0.02) << Name(s);

        // From RGB: pair means (u, v of each pair), then halved along the row or down the column.
        std::vector<uint8_t> rgb(size_t(w) * 3 * h);
        for (uint8_t &b : rgb) {
            b = uint8_t(rng());
        }
        Planes planes(s, w, h);
        lc::media::PackedToPlanar(c, rgb.data(), w * 3, PackedFormat::Rgb24, planes.pic);
        std::vector<double> pairU(size_t(pairs) * h), pairV(size_t(pairs) * h);
        for (int y = 0; y < h; y++) {
            for (int j = 0; j < pairs; j++) {
                double sum[3] = {0, 0, 0};
                // A lone last pixel is counted twice, so its pair mean is its own colour.
                for (int x : {2 * j, std::min(2 * j + 1, w - 1)}) {
                    double yuv[3];
                    const uint8_t *p = &rgb[size_t((y * w + x) * 3)];
                    ExactYuv(p[0], p[1], p[2], yuv);
                    for (int i = 0; i < 3; i++) {
                        sum[i] += yuv[i] / 2;
                    }
                }
                pairU[size_t(y * pairs + j)] = sum[1];
                pairV[size_t(y * pairs + j)] = sum[2];
            }
        }
        Misses down;
        for (int y = 0; y < ch; y++) {
            for (int i = 0; i < cw; i++) {
                for (int plane = 1; plane < 3; plane++) {
                    const std::vector<double> &pair = plane == 1 ? pairU : pairV;
                    double want = 0;
                    if (s == ChromaSampling::S411) {
                        std::vector<double> row(pair.begin() + y * pairs,
                                                pair.begin() + (y + 1) * pairs);
                        // 4:1:1 halves each row of pair means again; chroma value i is centred
                        // between pairs 2i and 2i + 1.
                        want = Halve(row, i);
                    } else if (s == ChromaSampling::S420) {
                        std::vector<double> col(static_cast<size_t>(h));
                        for (int r = 0; r < h; r++) {
                            col[size_t(r)] = pair[size_t(r * pairs + i)];
                        }
                        want = Halve(col, y);
                    } else {
                        want = pair[size_t(y * pairs + i)];
                    }
                    down.Add(planes.p[plane][size_t(y * cw + i)], RoundClamp(want));
                }
            }
        }
        EXPECT_LE(down.largest, 1) << Name(s);
        EXPECT_LT(double(down.count) / double(down.total), 0.02) << Name(s);
    }
}

// 'yuvs' to 4:2:0 averages the two lines of each chroma row, halves rounded up; to 4:2:2 and
// back the colour differences are copied.
TEST(YuvConvertC, YuvsToPlanes)
{
    const YuvRowKernels &c = *YuvKernelsFor(YuvIsa::C);
    const int w = 6, h = 3;
    std::vector<uint8_t> in(size_t(w) * 2 * h);
    for (size_t i = 0; i < in.size(); i++) {
        in[i] = uint8_t(i * 37 + 11);
    }
    Planes p420(ChromaSampling::S420, w, h);
    lc::media::PackedToPlanar(c, in.data(), w * 2, PackedFormat::Yuyv, p420.pic);
    for (int row = 0; row < 2; row++) {
        const int a = 2 * row, b = std::min(2 * row + 1, h - 1);
        for (int j = 0; j < w / 2; j++) {
            for (int plane = 1; plane < 3; plane++) {
                // Within a pair's 4 bytes U is at offset 1 and V at offset 3.
                const int off = 4 * j + (plane == 1 ? 1 : 3);
                EXPECT_EQ(p420.p[plane][size_t(row * 3 + j)],
                          (in[size_t(a * w * 2 + off)] + in[size_t(b * w * 2 + off)] + 1) / 2);
            }
        }
    }
    Planes p422(ChromaSampling::S422, w, h);
    lc::media::PackedToPlanar(c, in.data(), w * 2, PackedFormat::Yuyv, p422.pic);
    std::vector<uint8_t> back(in.size());
    lc::media::PlanarToPacked(c, p422.pic, back.data(), w * 2, PackedFormat::Yuyv);
    // 4:2:2 keeps one U and V per pair on every line and luma is copied, so the round trip must
    // give the input bytes back exactly.
    EXPECT_EQ(back, in);
}

} // namespace
