/*
 * Tests the image compression layer against stored fixture samples and ffmpeg's decodes of them:
 * decoding into GWorlds, encoding back, size and codec queries, and the field order read from a
 * description. DecodeTo builds a description for a sample and decodes it into a TestGWorld.
 * CompressFrom sizes, compresses and copies back the fixed description. Unpad strips row padding
 * so pixel rows compare directly. Exact comparison is used where the layouts match, PSNR
 * thresholds where a colour conversion or a lossy codec sits between. Other tests cover error
 * results for bad input and arguments, and two threads using codecs at once.
 */
#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "codec_test_support.h"
#include "platform/media/codec_registry.h"
#include "platform/media/image_compression.h"

namespace {

// Decodes a stored sample into a new GWorld of the given depth; returns the result code.
OSErr DecodeTo(TestGWorld &g, OSType cType, int width, int height,
               const std::vector<uint8_t> &sample, int16_t depth = 24)
{
    // The description's data size is the sample's byte count, so a shortened vector also tells the
    // decoder its data is short.
    ImageDescriptionHandle desc =
        MakeDescription(cType, width, height, int32_t(sample.size()), depth);
    // The sample is passed as a Ptr, which needs the const cast; decoding goes into the GWorld's
    // PixMap at maximum quality with srcCopy.
    const OSErr err =
        FDecompressImage(reinterpret_cast<Ptr>(const_cast<uint8_t *>(sample.data())), desc, g.pm(),
                         nullptr, nullptr, srcCopy, nullptr, nullptr, nullptr, codecMaxQuality,
                         bestFidelityCodec, 0, nullptr, nullptr);
    // The description is freed whatever the result, so callers only see the error code.
    DisposeDescription(desc);
    return err;
}

// Result of CompressFrom: the error, a copy of the fixed 86-byte description, and the output
// trimmed to the description's dataSize.
struct Compressed
{
    OSErr err = noErr;
    ImageDescription desc{};
    std::vector<uint8_t> data;
};

// Asks GetMaxCompressionSize for the buffer size first and returns early with its error, leaving
// data empty; otherwise it compresses the whole PixMap into a buffer of that size.
Compressed CompressFrom(const TestGWorld &g, OSType cType, CodecQ quality = codecMaxQuality)
{
    Compressed c;
    int32_t max = 0;
    c.err = GetMaxCompressionSize(g.pm(), &(**g.pm()).bounds, 0, quality, cType, anyCodec, &max);
    if (c.err != noErr) {
        return c;
    }
    c.data.resize(size_t(max));
    // The handle starts at 4 bytes and CompressImage must resize it; exactly 86 bytes afterwards
    // means no extension atoms followed the fixed part.
    auto desc = reinterpret_cast<ImageDescriptionHandle>(NewHandle(4));
    c.err =
        CompressImage(g.pm(), nullptr, quality, cType, desc, reinterpret_cast<Ptr>(c.data.data()));
    if (c.err == noErr) {
        EXPECT_EQ(GetHandleSize(reinterpret_cast<Handle>(desc)), 86); // no stray extension bytes
        std::memcpy(&c.desc, *desc, 86);
        // The buffer was sized for the worst case, and dataSize gives what was written, such as
        // 120000 bytes for a 720x480 "dvc " frame.
        c.data.resize(size_t(c.desc.dataSize));
    }
    DisposeHandle(reinterpret_cast<Handle>(desc));
    return c;
}

// Rows of width x bpp bytes out of rows stride bytes apart.
std::vector<uint8_t> Unpad(const std::vector<uint8_t> &rows, int width, int height, int bpp)
{
    // The stride is the total size divided by height, so the input must be exactly height rows;
    // for an 864-byte 35x12 "2vuy" sample the stride is 72 and each output row keeps 35*2 = 70
    // bytes.
    const size_t stride = rows.size() / size_t(height);
    std::vector<uint8_t> out;
    for (int y = 0; y < height; y++) {
        out.insert(out.end(), rows.begin() + std::ptrdiff_t(y * stride),
                   rows.begin() + std::ptrdiff_t(y * stride + size_t(width) * bpp));
    }
    return out;
}

} // namespace

// ---- Uncompressed codecs ---------------------------------------------------------------------

TEST(UncompressedCodecs, DecodeBitExactlyAsFfmpeg)
{
    // expected names the fixture holding ffmpeg's decode in the GWorld's own layout, compared
    // exactly. A null expected means the depth forces a conversion across RGB and YUV, compared by
    // PSNR against the depth's own format.
    struct Case
    {
        const char *tag;
        int16_t depth;
        const char *expected; // ffmpeg's decode in the GWorld's layout
    } cases[] = {
        {"raw ", 24, "rgb24"},   {"raw ", 32, "argb"},  {"2vuy", 16, "yuyv422"},
        {"yuvs", 16, "yuyv422"}, {"raw ", 16, nullptr}, {"2vuy", 24, nullptr},
        {"yuvs", 32, nullptr},
    };
    // The odd width 35 exercises row padding; atoi reads the width up to 'x' and the height from
    // the character after it.
    for (const char *size : {"35x12", "64x16"}) {
        const int w = std::atoi(size), h = std::atoi(std::strchr(size, 'x') + 1);
        for (const Case &c : cases) {
            std::string tag = c.tag;
            // Fixture names spell the four-character "raw " code without its trailing space.
            if (tag == "raw ") {
                tag = "raw";
            }
            SCOPED_TRACE(tag + " " + size + " depth " + std::to_string(c.depth));
            const std::string base = CodecFixture("u_" + tag + "_" + size);
            const std::vector<uint8_t> sample = ReadBytes(base + ".sample");
            ASSERT_FALSE(sample.empty());
            TestGWorld g(c.depth, w, h);
            ASSERT_EQ(DecodeTo(g, Code(c.tag), w, h, sample), noErr);
            // 16, 24 and 32 bits give 2, 3 and 4 bytes per pixel.
            const int bpp = c.depth / 8;
            const std::vector<uint8_t> got = g.Packed(bpp);
            if (c.expected) {
                const std::vector<uint8_t> want =
                    Unpad(ReadBytes(base + "." + c.expected), w, h, bpp);
                EXPECT_EQ(got, want);
            } else {
                // Across RGB and YUV the conversion is ours: close to ffmpeg's, not equal.
                const char *fmt = c.depth == 16 ? "yuyv422" : c.depth == 24 ? "rgb24" : "argb";
                const std::vector<uint8_t> want = Unpad(ReadBytes(base + "." + fmt), w, h, bpp);
                EXPECT_GT(Psnr(got.data(), want.data(), got.size()), 30.0);
            }
        }
    }
}

TEST(UncompressedCodecs, EncodeGivesTheStoredSampleBack)
{
    for (const char *tag : {"raw ", "2vuy", "yuvs"}) {
        for (const char *size : {"35x12", "64x16"}) {
            SCOPED_TRACE(std::string(tag) + size);
            const int w = std::atoi(size), h = std::atoi(std::strchr(size, 'x') + 1);
            std::string name = tag;
            if (name == "raw ") {
                name = "raw";
            }
            const std::vector<uint8_t> sample =
                ReadBytes(CodecFixture("u_" + name + "_" + size + ".sample"));
            // raw decodes into 24-bit and the YUV codes into 16-bit, the depths at which the first
            // test decodes each code exactly.
            const int16_t depth = name == "raw" ? 24 : 16;
            TestGWorld g(depth, w, h);
            ASSERT_EQ(DecodeTo(g, Code(tag), w, h, sample), noErr);
            Compressed c = CompressFrom(g, Code(tag));
            ASSERT_EQ(c.err, noErr);
            EXPECT_EQ(c.desc.cType, Code(tag));
            EXPECT_EQ(c.desc.width, w);
            EXPECT_EQ(c.desc.height, h);
            EXPECT_EQ(c.desc.idSize, 86);
            if (name == "raw") {
                // ffmpeg pads the frame (not the rows) to an even row length; we do not.
                EXPECT_EQ(c.desc.dataSize, w * h * 3);
                EXPECT_TRUE(std::equal(c.data.begin(), c.data.end(), sample.begin()));
            } else {
                EXPECT_EQ(c.desc.dataSize, int32_t(sample.size()));
                // The odd width's pad pixel is not ours to match: compare the real pixels.
                EXPECT_EQ(Unpad(c.data, w, h, 2), Unpad(sample, w, h, 2));
            }
        }
    }
}

TEST(UncompressedCodecs, ShortSampleIsAnError)
{
    const std::vector<uint8_t> sample = ReadBytes(CodecFixture("u_raw_35x12.sample"));
    TestGWorld g(24, 35, 12);
    const std::vector<uint8_t> before = g.Packed(3);
    // 35*12*3 - 1 = 1259 bytes, one short of a full 24-bit frame; the decode must fail without
    // touching the GWorld, which is compared with its packed contents from before.
    std::vector<uint8_t> shorter(sample.begin(), sample.begin() + 35 * 12 * 3 - 1);
    EXPECT_EQ(DecodeTo(g, Code("raw "), 35, 12, shorter), codecBadDataErr);
    EXPECT_EQ(g.Packed(3), before);
}

// ---- Where the picture goes --------------------------------------------------------------------

TEST(DecompressImage, HonoursCallerRowsBaseAndClipping)
{
    const std::vector<uint8_t> sample = ReadBytes(CodecFixture("u_raw_35x12.sample"));
    const std::vector<uint8_t> want = ReadBytes(CodecFixture("u_raw_35x12.rgb24")); // 35 x 3 rows

    // A caller frame with longer rows and guard bytes around it.
    TestGWorld g(24, 35, 12);
    // Rows are 105 picture bytes plus 7 spare, 112 in all; the frame starts 32 bytes into a buffer
    // filled with 0xa5 and leaves 32 more after it, so any write outside the picture shows as a
    // changed guard byte.
    const int rowBytes = 35 * 3 + 7;
    std::vector<uint8_t> frame(size_t(rowBytes) * 12 + 64, 0xa5);
    (**g.pm()).baseAddr = reinterpret_cast<Ptr>(frame.data() + 32);
    (**g.pm()).rowBytes = int16_t(rowBytes | kPixMapRowBytesFlag);
    ASSERT_EQ(DecodeTo(g, Code("raw "), 35, 12, sample), noErr);
    for (int y = 0; y < 12; y++) {
        EXPECT_EQ(std::memcmp(frame.data() + 32 + y * rowBytes, want.data() + y * 105, 105), 0);
        // Only the first of the 7 spare bytes after each row's picture bytes is checked for the
        // 0xa5 fill.
        EXPECT_EQ(frame[size_t(32 + y * rowBytes + 105)], 0xa5); // row tail untouched
    }
    // The bytes just before the first row and just after the last row must keep the fill.
    EXPECT_EQ(frame[31], 0xa5);
    EXPECT_EQ(frame[size_t(32 + 12 * rowBytes)], 0xa5);

    // A smaller GWorld shows the top-left part.
    TestGWorld small(24, 20, 5);
    // A 20x5 GWorld receives the 35x12 picture clipped to its top-left corner: 60 bytes (20*3) of
    // each of the first 5 rows.
    ASSERT_EQ(DecodeTo(small, Code("raw "), 35, 12, sample), noErr);
    const std::vector<uint8_t> part = small.Packed(3);
    for (int y = 0; y < 5; y++) {
        EXPECT_EQ(std::memcmp(part.data() + y * 60, want.data() + y * 105, 60), 0);
    }

    // A destination rectangle scales the picture into it and leaves the rest alone.
    TestGWorld big(24, 70, 24);
    std::memset(big.base(), 0x11, size_t(big.rowBytes()) * 24);
    ImageDescriptionHandle desc = MakeDescription(Code("raw "), 35, 12, int32_t(sample.size()));
    // Rect fields run top, left, bottom, right, so this is 35 wide and 24 tall at the top left of
    // a 70x24 GWorld, twice the picture's height. The checks read the pixel at x 35 on the top row
    // and x 69 on the bottom row, both outside the rectangle, which keep the 0x11 fill.
    const Rect dst{0, 0, 24, 35};
    ASSERT_EQ(DecompressImage(reinterpret_cast<Ptr>(const_cast<uint8_t *>(sample.data())), desc,
                              big.pm(), nullptr, &dst, srcCopy, nullptr),
              noErr);
    DisposeDescription(desc);
    EXPECT_EQ(big.base()[35 * 3], 0x11);
    EXPECT_EQ(big.base()[big.rowBytes() * 23 + 69 * 3], 0x11);
}

TEST(DecompressImage, UndeliverableFormatFailsAndLeavesPixels)
{
    // A valid DV frame, so each failure comes from the destination format alone.
    const std::vector<uint8_t> sample = ReadBytes(CodecFixture("dv_dvc.sample"));
    struct Case
    {
        int16_t depth;
        OSType format;
    } cases[] = {
        {16, k2vuyPixelFormat},            // only a sample layout
        {16, k24RGBPixelFormat},           // format and depth disagree
        {32, kYUVSPixelFormat},  {16, 16}, // 16-bit RGB is not offered
        {24, Code("b48r")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        TestGWorld g(c.depth, 720, 480);
        (**g.pm()).pixelFormat = c.format;
        // The fill lets the checks below see that neither the first nor the last byte was written
        // before the error.
        std::memset(g.base(), 0x5a, size_t(g.rowBytes()) * 480);
        EXPECT_EQ(DecodeTo(g, Code("dvc "), 720, 480, sample), codecUnimpErr);
        EXPECT_EQ(g.base()[0], 0x5a);
        EXPECT_EQ(g.base()[g.rowBytes() * 480 - 1], 0x5a);
    }
}

// ---- The installed-codec test ------------------------------------------------------------------

TEST(GetMaxCompressionSize, AnswersPerCodeAndSize)
{
    // Failing rows expect size 0, so a failure writes 0 over the -1 set before the call. raw 35x12
    // gives 1260 = 35*12*3, and 2vuy gives 864 = 36*2*12, a 35-pixel row counted as 36.
    struct Case
    {
        const char *code;
        int width, height;
        OSErr result;
        int32_t size;
    } cases[] = {
        {"dvc ", 720, 480, noErr, 120000},
        {"dvc ", 720, 486, noErr, 120000},
        {"dvcp", 720, 576, noErr, 144000},
        {"dv5n", 720, 480, noErr, 240000},
        {"dv5p", 720, 576, noErr, 288000},
        {"dvh6", 1920, 1080, noErr, 480000},
        {"dvh5", 1920, 1080, noErr, 576000},
        {"dvhp", 1280, 720, noErr, 240000},
        {"AVd1", 1920, 1080, noErr, 480000},
        {"AVd1", 1440, 1080, noErr, 576000},
        {"raw ", 35, 12, noErr, 1260},
        {"2vuy", 35, 12, noErr, 864},
        {"jpeg", 720, 480, noErr, 720 * 480 * 3},
        {"dvc ", 640, 480, codecSizeErr, 0},
        {"dvcp", 720, 480, codecSizeErr, 0},
        {"zzzz", 720, 480, noCodecErr, 0},
        {"apcn", 720, 480, noCodecErr, 0},
        {"mp4v", 720, 480, noCodecErr, 0},
        {"avc1", 720, 480, noCodecErr, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.code) + " " + std::to_string(c.width));
        // Top, left, bottom, right from the row's height and width.
        const Rect r{0, 0, int16_t(c.height), int16_t(c.width)};
        int32_t size = -1;
        EXPECT_EQ(
            GetMaxCompressionSize(nullptr, &r, 0, codecMaxQuality, Code(c.code), anyCodec, &size),
            c.result);
        // The same error is left for GetMoviesError, so callers that only check that still see it.
        EXPECT_EQ(GetMoviesError(), c.result);
        EXPECT_EQ(size, c.size);
        // DvFrameBytes answers for the codes starting with 'd' or 'A', the DV family here, with
        // the same size, 0 for refused DV sizes included; every other code gets 0.
        EXPECT_EQ(DvFrameBytes(Code(c.code), c.width, c.height),
                  c.code[0] == 'd' || c.code[0] == 'A' ? c.size : 0);
    }
    // Null rect and size pointers give paramErr.
    EXPECT_EQ(GetMaxCompressionSize(nullptr, nullptr, 0, 0, Code("dvc "), anyCodec, nullptr),
              paramErr);
}

TEST(GetCodecInfo, KnowsEncodersAndIntraDecodersOnly)
{
    CodecInfo info;
    // compressFlags 1 marks a code that can encode and 0 a decode-only code; long-GOP and unknown
    // codes are refused by GetCodecInfo altogether.
    EXPECT_EQ(GetCodecInfo(&info, Code("dvc "), anyCodec), noErr);
    // The name's first byte is non-zero, so some name was filled in.
    EXPECT_GT(info.typeName[0], 0);
    EXPECT_EQ(info.compressFlags, 1);
    EXPECT_EQ(GetCodecInfo(&info, Code("apcn"), anyCodec), noErr); // decoder only
    EXPECT_EQ(info.compressFlags, 0);
    EXPECT_EQ(GetCodecInfo(&info, Code("mp4v"), anyCodec), noCodecErr); // long-GOP
    EXPECT_EQ(GetCodecInfo(&info, Code("avc1"), anyCodec), noCodecErr);
    EXPECT_EQ(GetCodecInfo(&info, Code("zzzz"), anyCodec), noCodecErr);
    EXPECT_EQ(GetCodecInfo(nullptr, Code("dvc "), anyCodec), paramErr);
    EXPECT_TRUE(HasImageDecoder(Code("apcn")));
    EXPECT_FALSE(HasImageEncoder(Code("apcn")));
}

// ---- DV family -------------------------------------------------------------------------------

TEST(DvCodecs, DecodeMatchesFfmpeg)
{
    struct Case
    {
        const char *code;
        int width, height;
    } cases[] = {
        {"dvc ", 720, 480},   {"dvcp", 720, 576},   {"dv5n", 720, 480}, {"dv5p", 720, 576},
        {"dvh6", 1280, 1080}, {"dvh5", 1440, 1080}, {"dvhp", 960, 720},
    };
    // Each code decodes at its coded size, the HD codes at 1280, 1440 and 960 widths, and must
    // reach PSNR above 45 against ffmpeg's decode rather than match it exactly.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        std::string name = c.code;
        // Fixture names drop the trailing space of "dvc ".
        if (name.back() == ' ') {
            name.pop_back();
        }
        const std::vector<uint8_t> sample = ReadBytes(CodecFixture("dv_" + name + ".sample"));
        const std::vector<uint8_t> want = ReadBytes(CodecFixture("dv_" + name + ".yuyv"));
        TestGWorld g(16, c.width, c.height);
        ASSERT_EQ(DecodeTo(g, Code(c.code), c.width, c.height, sample), noErr);
        const std::vector<uint8_t> got = g.Packed(2);
        ASSERT_EQ(got.size(), want.size());
        EXPECT_GT(Psnr(got.data(), want.data(), got.size()), 45.0);
    }
}

TEST(DvCodecs, EncodeThenFfmpegDecodeKeepsThePicture)
{
    struct Case
    {
        const char *code;
        int width, height;
        // bytes is the exact dataSize each code must produce; AVd1 gives the same sizes as dvh5 at
        // 1440x1080 and dvhp at 960x720.
        int32_t bytes;
    } cases[] = {
        {"dvc ", 720, 480, 120000}, {"dvcp", 720, 576, 144000},   {"dv5n", 720, 480, 240000},
        {"dv5p", 720, 576, 288000}, {"dvh6", 1280, 1080, 480000}, {"dvh5", 1440, 1080, 576000},
        {"dvhp", 960, 720, 240000}, {"AVd1", 1440, 1080, 576000}, {"AVd1", 960, 720, 240000},
    };
    for (const Case &c : cases) {
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        SCOPED_TRACE(std::string(c.code) + " " + size);
        const std::vector<uint8_t> source = ReadBytes(CodecFixture("src_" + size + ".yuyv"));
        TestGWorld g(16, c.width, c.height);
        g.Load(source, 2);
        Compressed out = CompressFrom(g, Code(c.code));
        ASSERT_EQ(out.err, noErr);
        EXPECT_EQ(out.desc.cType, Code(c.code));
        EXPECT_EQ(out.desc.dataSize, c.bytes);
        EXPECT_EQ(out.desc.width, c.width);
        EXPECT_EQ(out.desc.height, c.height);
        // ffmpeg's decoder reads the encoded frame back, so the output must be a stream another
        // decoder accepts, within PSNR 35 of the source.
        const std::vector<uint8_t> back = FfmpegDecode(out.data, "dv", "yuyv422");
        ASSERT_EQ(back.size(), source.size());
        EXPECT_GE(Psnr(back.data(), source.data(), back.size()), 35.0);
    }
}

TEST(DvCodecs, RgbAndOtherPictureSizesGoThroughConversion)
{
    // RGB in, ffmpeg's RGB out.
    {
        // A 720x576 RGB source encoded as "dvcp" and decoded by ffmpeg as RGB, within PSNR 30.
        const std::vector<uint8_t> source = ReadBytes(CodecFixture("src_720x576.rgb"));
        TestGWorld g(24, 720, 576);
        g.Load(source, 3);
        Compressed out = CompressFrom(g, Code("dvcp"));
        ASSERT_EQ(out.err, noErr);
        const std::vector<uint8_t> back = FfmpegDecode(out.data, "dv", "rgb24");
        ASSERT_EQ(back.size(), source.size());
        EXPECT_GE(Psnr(back.data(), source.data(), back.size()), 30.0);
    }
    // A 486-line NTSC picture keeps lines 4..483.
    {
        const std::vector<uint8_t> source = ReadBytes(CodecFixture("src_720x486.yuyv"));
        TestGWorld g(16, 720, 486);
        g.Load(source, 2);
        Compressed out = CompressFrom(g, Code("dvc "));
        ASSERT_EQ(out.err, noErr);
        EXPECT_EQ(out.desc.dataSize, 120000);
        const std::vector<uint8_t> back = FfmpegDecode(out.data, "dv", "yuyv422");
        ASSERT_EQ(back.size(), size_t(720 * 480 * 2));
        EXPECT_GE(Psnr(back.data(), source.data() + 4 * 1440, back.size()), 35.0);
        // Decoded at 486 lines again: the same lines in place, black around them.
        TestGWorld again(16, 720, 486);
        ASSERT_EQ(DecodeTo(again, Code("dvc "), 720, 486, out.data), noErr);
        const std::vector<uint8_t> shown = again.Packed(2);
        EXPECT_GE(Psnr(shown.data() + 4 * 1440, back.data(), back.size()), 45.0);
        EXPECT_EQ(shown[0], 16);
        EXPECT_EQ(shown[1], 128);
    }
    // DVCPRO HD at its shown width: coded narrower, widened again on decode.
    for (const char *code : {"dvh6", "AVd1"}) {
        SCOPED_TRACE(code);
        const std::vector<uint8_t> source = ReadBytes(CodecFixture("src_1920x1080.yuyv"));
        TestGWorld g(16, 1920, 1080);
        g.Load(source, 2);
        Compressed out = CompressFrom(g, Code(code));
        ASSERT_EQ(out.err, noErr);
        // At 1920x1080, dvh6 and AVd1 give 480000 bytes, the same as dvh6 at its 1280-wide coded
        // size, while the description keeps width 1920.
        EXPECT_EQ(out.desc.dataSize, 480000);
        EXPECT_EQ(out.desc.width, 1920);
        TestGWorld back(16, 1920, 1080);
        ASSERT_EQ(DecodeTo(back, Code(code), 1920, 1080, out.data), noErr);
        const std::vector<uint8_t> shown = back.Packed(2);
        EXPECT_GE(Psnr(shown.data(), source.data(), source.size()), 30.0);
    }
}

TEST(DvCodecs, ThreadsDecodeAndEncodeSideBySide)
{
    // The processing thread and a player each keep their own codec contexts.
    struct Job
    {
        const char *code;
        int width, height;
        std::vector<uint8_t> sample, first;
        bool same = true;
    } jobs[] = {{"dvc ", 720, 480, {}, {}}, {"dvcp", 720, 576, {}, {}}};
    for (Job &j : jobs) {
        std::string name = j.code;
        // Drops trailing spaces for the fixture name.
        name.erase(name.find_last_not_of(' ') + 1);
        j.sample = ReadBytes(CodecFixture("dv_" + name + ".sample"));
    }
    // Each thread decodes and re-encodes its own sample ten times into its own GWorld, so state
    // shared between the threads would show as an error or a differing output.
    auto run = [](Job *j) {
        TestGWorld g(16, j->width, j->height);
        for (int i = 0; i < 10; i++) {
            if (DecodeTo(g, Code(j->code), j->width, j->height, j->sample) != noErr) {
                j->same = false;
                return;
            }
            Compressed c = CompressFrom(g, Code(j->code));
            if (i == 0) {
                j->first = c.data;
            }
            j->same = j->same && c.err == noErr && c.data == j->first;
        }
    };
    std::thread a(run, &jobs[0]), b(run, &jobs[1]);
    a.join();
    b.join();
    EXPECT_TRUE(jobs[0].same);
    EXPECT_TRUE(jobs[1].same);
}

TEST(DvCodecs, HostileSamplesGiveErrors)
{
    const std::vector<uint8_t> frame = ReadBytes(CodecFixture("dv_dvc.sample"));
    ASSERT_EQ(frame.size(), 120000u);
    // Sizes below a full 120000-byte frame, a frame declared under another code, and impossible
    // dimensions; bad data gives codecBadDataErr and bad dimensions codecSizeErr.
    struct Case
    {
        const char *what;
        const char *code;
        int32_t size;
        int width, height;
        OSErr result;
    } cases[] = {
        {"truncated", "dvc ", 119999, 720, 480, codecBadDataErr},
        {"half a frame", "dvc ", 60000, 720, 480, codecBadDataErr},
        {"one byte", "dvc ", 1, 720, 480, codecBadDataErr},
        {"empty", "dvc ", 0, 720, 480, codecBadDataErr},
        {"negative size", "dvc ", -5, 720, 480, codecBadDataErr},
        {"NTSC frame as PAL", "dvcp", 120000, 720, 576, codecBadDataErr},
        {"NTSC frame as DVCPRO HD", "dvh6", 120000, 1280, 1080, codecBadDataErr},
        {"no width", "dvc ", 120000, 0, 480, codecSizeErr},
        {"huge size", "dvc ", 120000, 30000, 30000, codecSizeErr},
        {"negative height", "dvc ", 120000, 720, -480, codecSizeErr},
    };
    TestGWorld g(24, 720, 480);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ImageDescriptionHandle desc = MakeDescription(Code(c.code), c.width, c.height, c.size);
        EXPECT_EQ(DecompressImage(reinterpret_cast<Ptr>(const_cast<uint8_t *>(frame.data())), desc,
                                  g.pm(), nullptr, nullptr, srcCopy, nullptr),
                  c.result);
        DisposeDescription(desc);
    }
    // A frame of the right size with damaged or random content: any result, never a crash.
    std::vector<uint8_t> damaged = frame;
    // Every 7th byte becomes a value derived from its old value and index; the results are ignored
    // because only finishing without a crash is checked.
    for (size_t i = 0; i < damaged.size(); i += 7) {
        damaged[i] = uint8_t(damaged[i] * 31 + i);
    }
    (void)DecodeTo(g, Code("dvc "), 720, 480, damaged);
    std::vector<uint8_t> zeros(120000, 0);
    (void)DecodeTo(g, Code("dvc "), 720, 480, zeros);
    // Broken descriptions.
    ImageDescriptionHandle tiny = reinterpret_cast<ImageDescriptionHandle>(NewHandleClear(4));
    // A cleared 4-byte handle is too short to be a description and is refused with paramErr.
    EXPECT_EQ(DecompressImage(reinterpret_cast<Ptr>(const_cast<uint8_t *>(frame.data())), tiny,
                              g.pm(), nullptr, nullptr, srcCopy, nullptr),
              paramErr);
    DisposeDescription(tiny);
    EXPECT_EQ(DecompressImage(nullptr, nullptr, g.pm(), nullptr, nullptr, srcCopy, nullptr),
              paramErr);
    ImageDescriptionHandle desc = MakeDescription(Code("dvc "), 720, 480, 120000);
    // A null sample with a valid description is reported as bad data rather than a bad parameter.
    EXPECT_EQ(DecompressImage(nullptr, desc, g.pm(), nullptr, nullptr, srcCopy, nullptr),
              codecBadDataErr);
    EXPECT_EQ(DecompressImage(reinterpret_cast<Ptr>(const_cast<uint8_t *>(frame.data())), desc,
                              nullptr, nullptr, nullptr, srcCopy, nullptr),
              paramErr);
    DisposeDescription(desc);
}

TEST(DvCodecs, CompressRefusesWrongSizesAndMissingArguments)
{
    TestGWorld g(16, 640, 480);
    // 640x480 is no DV size, so GetMaxCompressionSize fails inside CompressFrom and compression is
    // never attempted.
    EXPECT_EQ(CompressFrom(g, Code("dvc ")).err, codecSizeErr);
    std::vector<uint8_t> buffer(200000);
    auto desc = reinterpret_cast<ImageDescriptionHandle>(NewHandle(4));
    EXPECT_EQ(CompressImage(g.pm(), nullptr, codecMaxQuality, Code("zzzz"), desc,
                            reinterpret_cast<Ptr>(buffer.data())),
              noCodecErr);
    EXPECT_EQ(CompressImage(nullptr, nullptr, codecMaxQuality, Code("dvc "), desc,
                            reinterpret_cast<Ptr>(buffer.data())),
              paramErr);
    EXPECT_EQ(CompressImage(g.pm(), nullptr, codecMaxQuality, Code("dvc "), nullptr,
                            reinterpret_cast<Ptr>(buffer.data())),
              paramErr);
    // Its bottom of 481 lies one line past the 480-line PixMap.
    const Rect outside{0, 0, 481, 640};
    EXPECT_EQ(CompressImage(g.pm(), &outside, codecMaxQuality, Code("raw "), desc,
                            reinterpret_cast<Ptr>(buffer.data())),
              paramErr);
    DisposeHandle(reinterpret_cast<Handle>(desc));
}

// ---- JPEG and other intra codecs --------------------------------------------------------------

TEST(JpegCodec, DecodesFfmpegJpegAndRoundTrips)
{
    const std::vector<uint8_t> sample = ReadBytes(CodecFixture("jpeg.sample"));
    const std::vector<uint8_t> want = ReadBytes(CodecFixture("jpeg.rgb24"));
    TestGWorld g(24, 64, 48);
    ASSERT_EQ(DecodeTo(g, Code("jpeg"), 64, 48, sample), noErr);
    std::vector<uint8_t> got = g.Packed(3);
    EXPECT_GT(Psnr(got.data(), want.data(), want.size()), 35.0);

    const std::vector<uint8_t> source = ReadBytes(CodecFixture("src_64x48.rgb"));
    g.Load(source, 3);
    Compressed best = CompressFrom(g, Code("jpeg"), codecMaxQuality);
    Compressed low = CompressFrom(g, Code("jpeg"), codecLowQuality);
    ASSERT_EQ(best.err, noErr);
    ASSERT_EQ(low.err, noErr);
    // The same picture at lower quality must give a smaller frame.
    EXPECT_LT(low.data.size(), best.data.size());
    const std::vector<uint8_t> back = FfmpegDecode(best.data, "mjpeg", "rgb24");
    ASSERT_EQ(back.size(), source.size());
    EXPECT_GT(Psnr(back.data(), source.data(), source.size()), 35.0);
    TestGWorld ours(32, 64, 48);
    ASSERT_EQ(DecodeTo(ours, Code("jpeg"), 64, 48, best.data), noErr);
    // In a 32-bit GWorld a pixel's first byte is alpha, which decoding sets opaque.
    EXPECT_EQ(ours.base()[0], 0xff); // alpha
    // The first 20 bytes of the frame leave the JPEG unfinished, so decoding must fail.
    std::vector<uint8_t> truncated(best.data.begin(), best.data.begin() + 20);
    EXPECT_NE(DecodeTo(ours, Code("jpeg"), 64, 48, truncated), noErr);

    // A frame header claiming 65535 x 65535 pixels is refused, not allocated.
    std::vector<uint8_t> vast = sample;
    bool patched = false;
    for (size_t i = 0; i + 9 < vast.size() && !patched; i++) {
        if (vast[i] == 0xff && vast[i + 1] == 0xc0) { // start of frame: length, precision, h, w
            // Offsets 5 to 8 after the marker hold height and width, two bytes each; all 0xff
            // gives 65535 by 65535.
            vast[i + 5] = vast[i + 6] = vast[i + 7] = vast[i + 8] = 0xff;
            patched = true;
        }
    }
    ASSERT_TRUE(patched);
    EXPECT_NE(DecodeTo(ours, Code("jpeg"), 64, 48, vast), noErr);
}

TEST(IntraDecoders, OtherIntraDecodesAndLongGopIsRefused)
{
    const std::vector<uint8_t> prores = ReadBytes(CodecFixture("apcn.sample"));
    const std::vector<uint8_t> want = ReadBytes(CodecFixture("apcn.yuyv"));
    TestGWorld g(16, 64, 48);
    ASSERT_EQ(DecodeTo(g, Code("apcn"), 64, 48, prores), noErr);
    const std::vector<uint8_t> got = g.Packed(2);
    EXPECT_GT(Psnr(got.data(), want.data(), want.size()), 40.0);

    const std::vector<uint8_t> mpeg4 = ReadBytes(CodecFixture("mp4v.sample"));
    // mp4v is long-GOP and refused before decoding, with the same error as an unknown code.
    EXPECT_EQ(DecodeTo(g, Code("mp4v"), 64, 48, mpeg4), noCodecErr);
    EXPECT_EQ(DecodeTo(g, Code("zzzz"), 64, 48, mpeg4), noCodecErr);
}

TEST(ControllerDecoder, DecodesIntoScaledRgbRows)
{
    const std::vector<uint8_t> sample = ReadBytes(CodecFixture("u_2vuy_64x16.sample"));
    const std::vector<uint8_t> want = ReadBytes(CodecFixture("u_2vuy_64x16.rgb24"));
    ImageDescriptionHandle desc = MakeDescription(Code("2vuy"), 64, 16, int32_t(sample.size()));
    std::vector<uint8_t> rgb(64 * 16 * 3);
    // Arguments after the description are destination, rowBytes, width and height; at full size
    // the result must come within PSNR 30 of the RGB fixture.
    EXPECT_EQ(
        DecodeSampleToRgb24(sample.data(), long(sample.size()), desc, rgb.data(), 64 * 3, 64, 16),
        noErr);
    EXPECT_GT(Psnr(rgb.data(), want.data(), want.size()), 30.0);
    // 32x8 RGB fills 768 bytes, and the one extra guard byte after them must stay 0x77.
    std::vector<uint8_t> half(32 * 8 * 3 + 1, 0x77);
    EXPECT_EQ(
        DecodeSampleToRgb24(sample.data(), long(sample.size()), desc, half.data(), 32 * 3, 32, 8),
        noErr);
    EXPECT_EQ(half.back(), 0x77);
    // 10 rowBytes is less than the 32*3 = 96 bytes a row needs, so the call is refused.
    EXPECT_EQ(DecodeSampleToRgb24(sample.data(), long(sample.size()), desc, half.data(), 10, 32, 8),
              paramErr);
    DisposeDescription(desc);
}

// The field order a description's 'fiel' extension records, found among other extensions; a
// progressive, unknown, cut or malformed extension tells nothing, and nothing past the handle or
// the description's own size is read.
TEST(DescriptionFieldOrder, ReadsTheFielExtension)
{
    // Builds an extension atom: four size bytes of which only the last is set, enough for these
    // small bodies, then the four type characters, then the body.
    const auto atom = [](const char *type, const std::vector<uint8_t> &body) {
        std::vector<uint8_t> a = {0,
                                  0,
                                  0,
                                  uint8_t(8 + body.size()),
                                  uint8_t(type[0]),
                                  uint8_t(type[1]),
                                  uint8_t(type[2]),
                                  uint8_t(type[3])};
        for (uint8_t b : body) {
            a.push_back(b);
        }
        return a;
    };
    // Another extension placed before "fiel" in one case, so the reader must step over atoms by
    // their size.
    const std::vector<uint8_t> colr = atom("colr", {'n', 'c', 'l', 'c', 0, 6, 0, 1, 0, 6});
    struct Case
    {
        // want is 1 for the top-first bodies, 0 for bottom-first and -1 for no answer; idSizeCut
        // shrinks idSize below the handle size. "size past the end" declares 40 bytes where only
        // 10 exist.
        const char *name;
        std::vector<uint8_t> extensions;
        int idSizeCut; // bytes of the extensions idSize leaves out
        int want;
    } cases[] = {
        {"none", {}, 0, -1},
        {"top first, separated", atom("fiel", {2, 1}), 0, 1},
        {"top first", atom("fiel", {2, 9}), 0, 1},
        {"bottom first, separated", atom("fiel", {2, 6}), 0, 0},
        {"bottom first", atom("fiel", {2, 14}), 0, 0},
        {"progressive", atom("fiel", {1, 0}), 0, -1},
        {"unknown detail", atom("fiel", {2, 3}), 0, -1},
        {"after another",
         [&] {
             std::vector<uint8_t> e = colr;
             const std::vector<uint8_t> f = atom("fiel", {2, 14});
             e.insert(e.end(), f.begin(), f.end());
             return e;
         }(),
         0, 0},
        {"short body", atom("fiel", {2}), 0, -1},
        {"size zero", {0, 0, 0, 0, 'f', 'i', 'e', 'l', 2, 9}, 0, -1},
        {"size past the end", {0, 0, 0, 40, 'f', 'i', 'e', 'l', 2, 9}, 0, -1},
        {"cut by idSize", atom("fiel", {2, 9}), 2, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ImageDescriptionHandle desc = MakeDescription(Code("jpeg"), 720, 480, 0);
        ASSERT_NE(desc, nullptr);
        const int32_t fixed = 86;
        // The handle is grown to the fixed 86 bytes plus the extensions, which are copied right
        // after the fixed part.
        SetHandleSize(reinterpret_cast<Handle>(desc), fixed + int32_t(c.extensions.size()));
        ASSERT_EQ(GetHandleSize(reinterpret_cast<Handle>(desc)),
                  fixed + int32_t(c.extensions.size()));
        if (!c.extensions.empty()) {
            std::memcpy(reinterpret_cast<uint8_t *>(*desc) + fixed, c.extensions.data(),
                        c.extensions.size());
        }
        (**desc).idSize = fixed + int32_t(c.extensions.size()) - c.idSizeCut;
        // In "cut by idSize" idSize ends 2 bytes short, inside the fiel body, so the answer is -1
        // even though the handle holds the whole atom.
        EXPECT_EQ(DescriptionFieldOrder(desc), c.want);
        DisposeDescription(desc);
    }
    EXPECT_EQ(DescriptionFieldOrder(nullptr), -1);
}
