// The frame operations and group pipelines with every instruction set and 1 or 8 threads give
// the bytes of the C kernels on one thread: frames, history, motion and line maps, the output
// frame, the results and the grain generator's state.

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/conversion_options.h"
#include "engine/deinterlace.h"
#include "engine/engine_hooks.h"
#include "engine/frame_groups.h"
#include "engine/frame_store.h"
#include "engine/internal/kernels.h"
#include "engine/internal/row_bands.h"
#include "engine/picture_effects.h"
#include "engine/pixel_formats.h"
#include "engine/pulldown.h"
#include "platform/sys/random.h"
#include "platform/sys/worker_pool.h"
#include "tests/engine/engine_test_util.h"

namespace {

// The suite's parameter: the width, height and yuv flag handed to UseGeometry at the start of
// every run, and the key under which Frames caches its input bytes.
struct Shape
{
    int width;
    int height;
    bool yuv;
};

// One engine workload: name labels failures through SCOPED_TRACE, options is applied right after
// the options are reset, and run makes the engine calls whose buffers and result are then
// compared.
struct Scenario
{
    const char *name;
    std::function<void(ConversionOptions &)> options;
    std::function<int64_t()> run; // returns whatever result the operation has
};

// What a run leaves behind, byte for byte.
struct Snapshot
{
    // Every buffer VisitBuffers reaches, appended in its visit order; Matches walks the same order
    // to find where each buffer starts.
    std::vector<uint8_t> bytes;
    std::vector<int64_t> values;
};

// Set only while the test body runs; PoolParallelFor and PoolThreads read it, so the hooks are
// cleared before it goes back to null.
lc::WorkerPool *gPool = nullptr;

void PoolParallelFor(int count, const std::function<void(int)> &task)
{
    gPool->Run(count, task);
}

// Engine thread-count hook; its answer changes when the test resizes the pool between the 1- and
// 8-thread passes.
int PoolThreads()
{
    return gPool->Threads();
}

// Runs each scenario once with the C kernels and no parallel hook to take a Snapshot, then again
// under every available instruction set and thread count, comparing byte for byte.
class KernelSplitTest : public EngineTest, public ::testing::WithParamInterface<Shape>
{
protected:
    // The input frames of a shape, made once: moving bars and noise, so that the weights
    // cover their whole range.
    const std::vector<uint8_t> &Frames(const Shape &s)
    {
        // Static, so the bytes are generated once per shape rather than on every run, since Fill
        // calls this for each scenario and pass.
        static std::vector<uint8_t> frames;
        // A 0x0 shape matches no parameter, so the first call always generates.
        static Shape made{0, 0, false};
        if (made.width != s.width || made.height != s.height || made.yuv != s.yuv) {
            // RowBytes is taken after Fill set the geometry; every frame is 576 rows whatever the
            // shape's height, the same size VisitBuffers compares.
            const size_t row = RowBytes();
            const size_t bytes = row * 576;
            frames.resize(bytes * kInputFrameCount);
            // std::mt19937 is fully specified, so the fixed seed gives the same bytes for a shape
            // on every call and platform.
            std::mt19937 rng(99);
            for (int f = 0; f < kInputFrameCount; f++) {
                for (size_t i = 0; i < bytes; i++) {
                    // (i % row) / 7 is the byte's column in steps of 7, i / row / 5 its row in
                    // steps of 5, and f * 3 shifts the pattern per frame: byte 0 of row 0 is a bar
                    // in frame 0 ((0 + 0 + 0) % 4 == 0) but not in frame 1 (3 % 4).
                    const bool bar = ((i % row / 7 + f * 3 + i / row / 5) % 4) == 0;
                    // Bar bytes fall in 230..255; the rest are noise divided by 1, 2 or 3 by
                    // frame, so frame 2 holds noise of only 0..85.
                    frames[f * bytes + i] =
                        static_cast<uint8_t>(bar ? 230 + rng() % 26 : rng() % 256 / (1 + f % 3));
                }
            }
            made = s;
        }
        return frames;
    }

    void Fill(const Shape &s)
    {
        // Geometry is set before any size is taken, since Frames and the copies below are sized by
        // RowBytes and MapBytes.
        UseGeometry(s.width, s.height, s.yuv);
        const size_t bytes = RowBytes() * 576;
        const std::vector<uint8_t> &frames = Frames(s);
        for (int f = 0; f < kInputFrameCount; f++) {
            // Each run starts from the same input bytes, so the reference and every later pass see
            // identical frames.
            std::memcpy(gFrameStore.inputFrames[f], frames.data() + f * bytes, bytes);
        }
        // History, motion maps and both line masks are zeroed so nothing a previous run left
        // reaches this one; lineMaskSum is reset too although VisitBuffers does not compare it.
        for (int h = 0; h < kHistoryFrameCount; h++) {
            std::memset(gFrameStore.historyFrames[h], 0, bytes);
        }
        for (int m = 0; m < kSlotCount; m++) {
            std::memset(gFrameStore.motionMaps[m], 0, MapBytes());
        }
        std::memset(gFrameStore.lineMask, 0, MapBytes());
        std::memset(gFrameStore.lineMaskSum, 0, MapBytes());
        // The cadence counter, pulldown detector and generator seed are reset as well, so the
        // state Values records starts equal on every run.
        ResetCadenceCounter();
        gPulldownDetector = PulldownDetector{};
        lc::CrtSrand(77);
    }

    // Map values of 300 rows (the 576-line frames' 288, with room).
    static size_t MapBytes() { return static_cast<size_t>(gFrameStore.sourceWidth) * 300 * 4; }

    // Calls visit(pointer, bytes) for every buffer a run may change.
    template <typename Visit> static void VisitBuffers(const Visit &visit)
    {
        const FrameStore &fs = gFrameStore;
        const size_t frame = RowBytes() * 576;
        // Reference and Matches both rely on this order (inputs, history, motion maps, line mask,
        // output frame), since Matches finds each buffer by its running offset into
        // Snapshot::bytes.
        for (uint8_t *f : fs.inputFrames) {
            visit(f, frame);
        }
        for (uint8_t *f : fs.historyFrames) {
            visit(f, frame);
        }
        for (int32_t *m : fs.motionMaps) {
            visit(m, MapBytes());
        }
        visit(fs.lineMask, MapBytes());
        // Output frame: 3 bytes per pixel over 576 rows of the source width.
        visit(fs.rgbOutFrame, static_cast<size_t>(fs.sourceWidth) * 3 * 576);
    }

    // Results besides the buffers: the run's return value, the generator state after any grain,
    // the PAL-to-NTSC cadence's frame count and phase, and the pulldown detector's phase and every
    // score.
    static std::vector<int64_t> Values(int64_t result)
    {
        std::vector<int64_t> v = {result, lc::CrtRandState(), gPalToNtscCadence.frameCount,
                                  gPalToNtscCadence.phase, gPulldownDetector.phase};
        for (int64_t score : gPulldownDetector.scores) {
            v.push_back(score);
        }
        return v;
    }

    int64_t RunScenario(const Scenario &sc, const Shape &shape)
    {
        // Options are reset and then the scenario's own applied, so nothing from an earlier
        // scenario or pass carries over; the grain table is built only after both, so a scenario's
        // grainAmount takes effect.
        ResetConversionOptions(gConversionOptions);
        sc.options(gConversionOptions);
        Fill(shape);
        // Only the first 16 grain values are ever drawn.
        BuildGrainTable_c(gFrameStore.noiseTable, 16, gConversionOptions.grainAmount);
        return sc.run();
    }

    Snapshot Reference(const Scenario &sc, const Shape &shape)
    {
        Snapshot s;
        const int64_t result = RunScenario(sc, shape);
        // Appends a copy of each buffer after the run, in VisitBuffers order.
        VisitBuffers([&](const void *p, size_t n) {
            const uint8_t *b = static_cast<const uint8_t *>(p);
            s.bytes.insert(s.bytes.end(), b, b + n);
        });
        s.values = Values(result);
        return s;
    }

    bool Matches(const Scenario &sc, const Shape &shape, const Snapshot &want)
    {
        const int64_t result = RunScenario(sc, shape);
        size_t at = 0;
        bool same = true;
        VisitBuffers([&](const void *p, size_t n) {
            // Once a buffer differs, same stays false and memcmp is skipped, but at still advances
            // so later offsets stay aligned.
            same = same && std::memcmp(p, want.bytes.data() + at, n) == 0;
            at += n;
        });
        return same && Values(result) == want.values;
    }
};

// Runs ConvertFrameGroup on the input frames at the store's source size, passing first through and
// returning its result.
int Convert(int first)
{
    return ConvertFrameGroup(gFrameStore.inputFrames, static_cast<int>(gFrameStore.sourceWidth),
                             static_cast<int>(gFrameStore.sourceHeight), first);
}

// Frames 1..4 become history frames 0..3, and slots 2, 4, 5 and 6 take their 576 lines.
int64_t LinesTo576Frames()
{
    FrameStore &fs = gFrameStore;
    for (int k = 0; k < 4; k++) {
        StoreHistoryFrame(k, fs.inputFrames[1 + k]);
    }
    uint8_t *dst[4] = {fs.inputFrames[2], fs.inputFrames[4], fs.inputFrames[5], fs.inputFrames[6]};
    ConvertLines480To576Frames(dst, 4);
    // Packs height and width in one number: a 576-line frame 720 wide gives 576 * 100000 + 720 =
    // 57600720.
    return int64_t(fs.frameHeight) * 100000 + fs.frameWidth;
}

// Marks the source as PAL and not NTSC for the group conversions that follow in the same run.
void Pal()
{
    gEngineSettings.sourceIsPal = 1;
    gEngineSettings.sourceIsNtsc = 0;
}

// Within a run the calls go in the order written, and only the state after the last one is
// compared.
const Scenario kScenarios[] = {
    {"MotionMaps", [](ConversionOptions &) {},
     [] {
         MotionMapsOfGroup(5);
         MotionMap(0, 1, 2);
         return int64_t(0);
     }},
    {"MotionMapsCrop", [](ConversionOptions &o) { o.cropLetterbox = 1; },
     [] {
         MotionMapsOfGroup(5);
         return int64_t(0);
     }},
    // Three runs in a row, so that each line detector sees the values of the run before.
    {"FieldsWithLineDetector",
     [](ConversionOptions &o) {
         o.lineDetectorOn = 1;
         o.motionSensitivity = 90;
     },
     [] {
         MotionMapsOfGroup(5);
         DeinterlaceField(2, 1, 0);
         DeinterlaceField(1, 3, 0);
         DeinterlaceFromFrame(4, 2, 0);
         DeinterlaceField(2, 5, 1);
         return int64_t(0);
     }},
    {"MasksAndCrop",
     [](ConversionOptions &o) {
         o.showMotionMask = 1;
         o.lineDetectorOn = 1;
         o.cropLetterbox = 1;
     },
     [] {
         MotionMapsOfGroup(5);
         DeinterlaceField(1, 2, 0);
         DeinterlaceFromFrame(5, 4, 0);
         return int64_t(0);
     }},
    {"LineMaskOnly",
     [](ConversionOptions &o) {
         o.showLineMask = 1;
         o.lineDetectorOn = 1;
     },
     [] {
         MotionMapsOfGroup(5);
         DeinterlaceField(2, 2, 0);
         DeinterlaceField(2, 3, 0);
         return int64_t(0);
     }},
    {"BlurFlickerSqueeze",
     [](ConversionOptions &o) {
         o.blurAmount = 3;
         o.motionSensitivity = 400;
     },
     [] {
         MotionMapsOfGroup(5);
         BlurHorizontalLines(1);
         // The amount is lowered between calls so amounts 3, 2 and 1 are each compared in one run;
         // RunScenario resets it before the next run.
         gConversionOptions.blurAmount = 2;
         BlurHorizontalLines(2);
         gConversionOptions.blurAmount = 1;
         BlurHorizontalLines(3);
         RemoveFlicker(4, 4);
         RemoveFlicker(5, 1);
         RemoveFlickerBuffer(gFrameStore.inputFrames[6], 3);
         SqueezeToLetterbox(1);
         CropToLetterbox(2);
         return int64_t(0);
     }},
    {"GrainAndRedBoost",
     [](ConversionOptions &o) {
         o.addGrain = 1;
         o.grainAmount = 30;
         o.redBoost = 1;
         o.redBoostAmount = 40;
     },
     [] {
         ApplyPictureEffects(1);
         // Cropping is switched on only for the second call, so the run covers the effects with
         // and without it.
         gConversionOptions.cropLetterbox = 1;
         ApplyPictureEffects(2);
         return int64_t(0);
     }},
    {"PalGroupEverything",
     [](ConversionOptions &o) {
         o.deinterlace = 1;
         o.lineDetectorOn = 1;
         o.blurLinesOnMotion = 1;
         o.flickerRemoval = 2;
         o.addGrain = 1;
         o.redBoost = 1;
         o.unsqueezeLetterbox = 1;
     },
     [] {
         Pal();
         int64_t n = Convert(1);
         // Two results packed as decimal digits: returns of 1 and then 0 give 10.
         n = n * 10 + Convert(0);
         return n;
     }},
    {"PalGroupCrop486",
     [](ConversionOptions &o) {
         o.deinterlace = 1;
         o.cropLetterbox = 1;
         o.upperFieldFirst = 1;
     },
     [] {
         Pal();
         gEngineSettings.ntscOutputHeight = 486;
         return int64_t(Convert(0));
     }},
    {"NtscFrame",
     [](ConversionOptions &o) {
         o.deinterlace = 1;
         o.blurLinesOnMotion = 1;
         o.unsqueezeLetterbox = 1;
         o.addGrain = 1;
     },
     [] { return int64_t(Convert(0)); }},
    {"RemovePulldownEverything",
     [](ConversionOptions &o) {
         o.lineDetectorOn = 1;
         o.blurLinesOnMotion = 1;
         o.blurAmount = 2;
         o.cropLetterbox = 1;
         o.addGrain = 1;
         o.redBoost = 1;
     },
     [] {
         gEngineSettings.sourceIsNtsc = 0;
         int outList[4] = {};
         // A first pass with 2, then the blur over the same frames and the list it produced, then
         // a second pass with 1 that writes the list again.
         RemovePulldownGroup(gFrameStore.inputFrames, outList, 2);
         BlurGroupLines(gFrameStore.inputFrames, outList);
         RemovePulldownGroup(gFrameStore.inputFrames, outList, 1);
         // One decimal digit per list entry: {1, 2, 3, 4} gives 1234.
         return int64_t(outList[0] * 1000 + outList[1] * 100 + outList[2] * 10 + outList[3]);
     }},
    {"Pulldown32", [](ConversionOptions &o) { o.pulldown32To25P = 1; },
     [] {
         int outList[4] = {};
         const int n = DetectPulldownPhase(gFrameStore.inputFrames, outList, 1);
         // The detected count sits above the entries: 2 with {1, 3, x, 4} gives 20000 + 1000 + 300
         // + 4 = 21304.
         return int64_t(n * 10000 + outList[0] * 1000 + outList[1] * 100 + outList[3]);
     }},
    {"Pulldown2332", [](ConversionOptions &o) { o.pulldown2332To25P = 1; },
     [] {
         int outList[4] = {};
         return int64_t(DetectPulldownPhase(gFrameStore.inputFrames, outList, 0) * 10 + outList[2]);
     }},
    {"LinesTo576",
     [](ConversionOptions &o) {
         o.flickerRemoval = 3;
         o.addGrain = 1;
         o.redBoost = 1;
         o.unsqueezeLetterbox = 1;
     },
     [] {
         StoreHistoryFrame(0, gFrameStore.inputFrames[1]);
         ConvertLines480To576(gFrameStore.inputFrames[2], 0);
         return int64_t(0);
     }},
    // Four frames at once, as the groups of the 25P roads make them, beside one by one (the
    // reference runs without threads); grain in frame order, flicker in the one blur frame.
    {"FramesTo576",
     [](ConversionOptions &o) {
         o.addGrain = 1;
         o.redBoost = 1;
         o.cropLetterbox = 1;
     },
     [] { return LinesTo576Frames(); }},
    {"FramesTo576Unsqueezed", [](ConversionOptions &o) { o.unsqueezeLetterbox = 1; },
     [] { return LinesTo576Frames(); }},
    {"FramesTo576Flicker",
     [](ConversionOptions &o) {
         o.flickerRemoval = 2;
         o.addGrain = 1;
     },
     [] { return LinesTo576Frames(); }},
    {"PixelFormats", [](ConversionOptions &) {},
     [] {
         const FrameStore &fs = gFrameStore;
         const int w = static_cast<int>(fs.sourceWidth);
         const int h = static_cast<int>(fs.sourceHeight);
         OutputYuv422ToRgb(fs.inputFrames[1]);
         // Flip and swap at 3 and then 4 bytes per source pixel; the 4-byte copy takes half the
         // rows.
         CopyFlipSwapRgb(fs.inputFrames[2], fs.inputFrames[3], h, w, 3);
         CopyFlipSwapRgb(fs.inputFrames[4], fs.inputFrames[5], h / 2, w, 4);
         FrameToBottomUpBgr(fs.historyFrames[0], fs.inputFrames[6]);
         // A row stride of w * 2 bytes, two bytes per pixel.
         Yuv422RowsToBottomUpBgr(fs.historyFrames[1], fs.inputFrames[7], ptrdiff_t(w) * 2, h, w);
         return int64_t(0);
     }},
};

TEST_P(KernelSplitTest, EveryInstructionSetAndThreadCountGivesTheSameBytes)
{
    const Shape shape = GetParam();
    // Eight workers at most; Resize picks 1 or 8 for each pass.
    lc::WorkerPool pool(8);
    gPool = &pool;
    // Frames this small are cut into row bands as the largest are.
    gMinBandBytes = 0;
    {
        for (const Scenario &sc : kScenarios) {
            SCOPED_TRACE(sc.name);
            // ASSERT ends the test if the C set cannot be selected, as no reference could then be
            // made.
            ASSERT_TRUE(UseKernels(KernelIsa::C));
            gEngineHooks.parallelFor = nullptr;
            const Snapshot want = Reference(sc, shape);
            for (KernelIsa isa : {KernelIsa::C, KernelIsa::Sse2, KernelIsa::Avx2}) {
                // Sets the machine cannot run are skipped; without AVX2 only C and SSE2 are
                // compared.
                if (!UseKernels(isa)) {
                    continue;
                }
                for (int threads : {1, 8}) {
                    pool.Resize(threads);
                    // The hooks are installed again for every pass, since the reference step
                    // clears parallelFor for each scenario.
                    gEngineHooks.parallelFor = PoolParallelFor;
                    gEngineHooks.workerThreads = PoolThreads;
                    EXPECT_TRUE(Matches(sc, shape, want))
                        << KernelIsaName(isa) << ", " << threads << " threads";
                }
            }
        }
    }
    // Hooks, gPool and the band size are global and outlive the test, so they are restored before
    // the next shape's test.
    gEngineHooks.parallelFor = nullptr;
    gEngineHooks.workerThreads = nullptr;
    gPool = nullptr;
    gMinBandBytes = kMinBandBytes;
    UseKernels(KernelsFor(KernelIsa::Avx2) ? KernelIsa::Avx2 : KernelIsa::Sse2);
}

// Small odd frames (a few row bands), standard definition, a wide frame.
INSTANTIATE_TEST_SUITE_P(Shapes, KernelSplitTest,
                         ::testing::Values(Shape{45, 70, false}, Shape{45, 70, true},
                                           Shape{720, 576, false}, Shape{720, 576, true},
                                           Shape{1000, 64, false}, Shape{1000, 64, true}),
                         [](const auto &param) {
                             // Names each instance by shape, such as 45x70Yuv or 1000x64Rgb.
                             return std::to_string(param.param.width) + "x"
                                    + std::to_string(param.param.height)
                                    + (param.param.yuv ? "Yuv" : "Rgb");
                         });

} // namespace
