// Pictures and sound through the application: every output frame is the source frame it stands
// for, a flash keeps its beep from the first second to the last, and the audio delay moves the
// sound by as much as it says.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "tests/e2e/e2e_support.h"

namespace e2e {
namespace {

enum class Match {
    Frames, // each output frame is one source frame (pulldown removed, or 60i to 25P)
    Fields, // each field of an output frame is a field of a source frame (PAL to NTSC)
};

struct SyncCase
{
    const char *name;
    const char *source;
    const char *frames; // the source's pictures, lossless
    int pulldown;       // 1 "Convert 3:2 Pulldown to 25P", 2 "Convert 2:3:3:2 Pulldown to 25P",
                        // each with "2-Pass Removal"; 0 "Convert 60i to 25P"
    int outFrames;
    const char *rate;
    int width, height;
    Match match;
    double perFrame;        // source pictures per output frame
    double window;          // how far from its place an output frame may match
    double floor;           // lowest PSNR of any output frame (or field) against its match, dB
    bool batch = false;     // through the batch list, else the command line
    bool quickTime = false; // "Always make Quicktime", else AVI output
};

void PrintTo(const SyncCase &c, std::ostream *os)
{
    *os << c.name;
}

class Sync : public RunnerTest, public ::testing::WithParamInterface<SyncCase>
{
};

TEST_P(Sync, EachFrameIsItsSourceAndBeepsStayWithFlashes)
{
    const SyncCase &c = GetParam();
    options.pulldown32To25P = c.pulldown == 1;
    options.pulldown2332To25P = c.pulldown == 2;
    options.twoPassPulldownRemoval = c.pulldown != 0;
    options.alwaysMakeQuickTime = c.quickTime;
    const std::string source = Fixture(c.source);
    const RunnerResult r = c.batch ? RunApp({"--batch", source}) : RunApp({source});
    const std::string name = source.substr(source.rfind('/') + 1);
    const std::string extension = c.quickTime ? "mov" : "avi";
    ASSERT_EQ(r.output, OutputPath(c.batch ? name.substr(0, name.size() - 3) + extension
                                           : "newmovie." + extension))
        << r.text;
    EXPECT_TRUE(r.Shown(c.batch ? "Batch processing completed OK" : "Processing completed OK"))
        << r.text;
    EXPECT_TRUE(DecodesClean(r.output));
    const Fields v = Probe(r.output, "v:0");
    EXPECT_EQ(Str(v, "r_frame_rate"), c.rate);
    EXPECT_EQ(Int(v, "width"), c.width);
    EXPECT_EQ(Int(v, "height"), c.height);
    ASSERT_EQ(Int(v, "nb_read_frames"), c.outFrames);

    // Pictures: each output frame (or field) against the source pictures near its place.
    const std::vector<Picture> out = DecodeFrames(r.output, c.width, c.height);
    const std::vector<Picture> refs = DecodeFrames(Fixture(c.frames), c.width, c.height);
    ASSERT_EQ(int(out.size()), c.outFrames);
    ASSERT_FALSE(refs.empty());
    double lowest = 99;
    int last[2] = {-1, -1};
    for (const FrameMatch &m :
         MatchFrames(out, refs, c.perFrame, c.window, c.match == Match::Fields)) {
        const int f = std::max(m.field, 0);
        lowest = std::min(lowest, m.psnr);
        EXPECT_GE(m.psnr, c.floor)
            << "frame " << m.frame << " field " << f << " matches " << m.match;
        // Time runs forward: never an earlier picture than the one before.
        EXPECT_GE(m.match, last[f]) << "frame " << m.frame << " field " << f;
        last[f] = m.match;
    }
    std::printf("lowest PSNR %.2f dB\n", lowest);

    // Sound: the beeps at the flashes, within a frame, at the start and at the end.
    ExpectBeepsOnFlashes(r.output, 2);
}

INSTANTIATE_TEST_SUITE_P(
    E2e, Sync,
    ::testing::Values(
        // Film: output frame k is film frame k.
        SyncCase{"film", "e2e_flash_film.mov", "e2e_flash_film_frames.mkv", 1, 48, "25/1", 720, 576,
                 Match::Frames, 1.0, 1.0, 38.0},
        // 60i: five source frames (ten pictures) become four.
        SyncCase{"ntsc60i", "e2e_flash_60i.mov", "e2e_flash_60i_frames.mkv", 0, 48, "25/1", 720,
                 576, Match::Frames, 2.5, 3.0, 30.5},
        SyncCase{"ntsc60iMjpegAvi", "e2e_flash_60i.avi", "e2e_flash_60i_frames.mkv", 0, 48, "25/1",
                 720, 576, Match::Frames, 2.5, 3.0, 31.0, true},
        // The same as MPEG-2 program streams, each in both field orders: the stream's own
        // order decides which fields make a frame.
        SyncCase{"film32TopFirstVob", "e2e_flash_film23_tff.vob", "e2e_flash_film_frames.mkv", 1,
                 48, "25/1", 720, 576, Match::Frames, 1.0, 1.0, 39.5},
        SyncCase{"film32BottomFirstVob", "e2e_flash_film23_bff.vob", "e2e_flash_film_frames.mkv", 1,
                 48, "25/1", 720, 576, Match::Frames, 1.0, 1.0, 39.5},
        SyncCase{"film2332TopFirstVob", "e2e_flash_film2332_tff.vob", "e2e_flash_film_frames.mkv",
                 2, 48, "25/1", 720, 576, Match::Frames, 1.0, 1.0, 39.5},
        SyncCase{"film2332BottomFirstVob", "e2e_flash_film2332_bff.vob",
                 "e2e_flash_film_frames.mkv", 2, 48, "25/1", 720, 576, Match::Frames, 1.0, 1.0,
                 39.5},
        SyncCase{"ntsc60iTopFirstVob", "e2e_flash_60i_tff.vob", "e2e_flash_60i_frames.mkv", 0, 48,
                 "25/1", 720, 576, Match::Frames, 2.5, 3.0, 31.4},
        SyncCase{"ntsc60iBottomFirstVob", "e2e_flash_60i_bff.vob", "e2e_flash_60i_frames.mkv", 0,
                 48, "25/1", 720, 576, Match::Frames, 2.5, 3.0, 31.4},
        // A sector of its sound lost between the flashes: the frames it held become silence, so
        // that the sound after it keeps its time (the last beep came 122 ms early).
        SyncCase{"ntsc60iVobLostSound", "e2e_flash_60i_tff_lost.vob", "e2e_flash_60i_frames.mkv", 0,
                 48, "25/1", 720, 576, Match::Frames, 2.5, 3.0, 31.4},
        // QuickTime movies that record their field order: top field first here, where
        // standard-definition frames are taken as bottom field first when nothing is recorded.
        SyncCase{"film32TopFirstMov", "e2e_flash_film23_tff.mov", "e2e_flash_film_frames.mkv", 1,
                 48, "25/1", 720, 576, Match::Frames, 1.0, 1.0, 42.5},
        SyncCase{"film2332TopFirstMov", "e2e_flash_film2332_tff.mov", "e2e_flash_film_frames.mkv",
                 2, 48, "25/1", 720, 576, Match::Frames, 1.0, 1.0, 42.5},
        SyncCase{"ntsc60iTopFirstMov", "e2e_flash_60i_tff.mov", "e2e_flash_60i_frames.mkv", 0, 48,
                 "25/1", 720, 576, Match::Frames, 2.5, 3.0, 31.5},
        // Film with soft pulldown: each coded picture is a film frame, and output frame k is
        // film frame k itself, in one pass or two.
        SyncCase{"filmSoftPulldownVob", "e2e_flash_film_soft.vob", "e2e_flash_film_frames.mkv", 0,
                 48, "25/1", 720, 576, Match::Frames, 1.0, 0.0, 40.0},
        SyncCase{"filmSoftPulldownTwoPassVob", "e2e_flash_film_soft.vob",
                 "e2e_flash_film_frames.mkv", 1, 48, "25/1", 720, 576, Match::Frames, 1.0, 0.0,
                 40.0},
        // PAL: five frames become six; each field is a field of one of them.
        SyncCase{"palMovie", "e2e_flash_pal.mov", "e2e_flash_pal_frames.mkv", 0, 60, "2997/100",
                 720, 480, Match::Fields, 25.0 / 29.97, 1.5, 36.0},
        SyncCase{"palMjpegAvi", "e2e_flash_pal.avi", "e2e_flash_pal_frames.mkv", 0, 60, "2997/100",
                 720, 480, Match::Fields, 25.0 / 29.97, 1.5, 36.0, true},
        // DVCPRO HD 720p at 25 frames/s: 50 Hz frames under the 60 Hz kind's code, decoded by
        // their size (they came out scrambled, 18 dB), and written to QuickTime as 'AVd1' at
        // their coded width (refused as an unsupported frame size). The flashes are the lowest
        // (the decoder's white is 241); the other fields reach 32-33 dB.
        SyncCase{"dvcproHd720p25", "e2e_flash_720p25.mov", "e2e_flash_720p25_frames.mkv", 0, 36,
                 "2997/100", 960, 720, Match::Fields, 25.0 / 29.97, 1.5, 25.0},
        SyncCase{"dvcproHd720p25ToQuickTime", "e2e_flash_720p25.mov", "e2e_flash_720p25_frames.mkv",
                 0, 36, "2997/100", 960, 720, Match::Fields, 25.0 / 29.97, 1.5, 24.3, false, true}),
    [](const auto &param) { return std::string(param.param.name); });

struct FieldOrderCase
{
    const char *name;
    const char *source;     // made by e2e_make_fixtures.sh, or e2e_mpeg_make_fixtures.sh
    bool stream;            // an MPEG-2 stream (the second script)
    const char *pictures;   // the source's pictures, lossless; null: ffmpeg's decode of the source
    int frames;             // written
    int upperFirst;         // "Output upper field first"
    bool quickTime;         // "Always make Quicktime", else DV AVI
    const char *fieldOrder; // ffprobe's field order of the stream
};

void PrintTo(const FieldOrderCase &c, std::ostream *os)
{
    *os << c.name;
}

class WovenFieldOrder : public RunnerTest, public ::testing::WithParamInterface<FieldOrderCase>
{
};

// PAL to NTSC weaves frames of two pictures' fields. The field that a frame's marks say is shown
// first (each DV frame's own, and the QuickTime description's) is the one of the earlier picture,
// in the order "Output upper field first" picks.
TEST_P(WovenFieldOrder, MarksSayTheFieldOfTheEarlierPicture)
{
    const FieldOrderCase &c = GetParam();
    options.upperFieldFirst = c.upperFirst;
    options.alwaysMakeQuickTime = c.quickTime ? 1 : 0;
    const std::string source = c.stream ? MpegFixture(c.source) : Fixture(c.source);
    const RunnerResult r = RunApp({source});
    ASSERT_EQ(r.output, OutputPath(c.quickTime ? "newmovie.mov" : "newmovie.avi")) << r.text;
    EXPECT_EQ(Str(Probe(r.output, "v:0"), "field_order"), c.fieldOrder);
    std::string marks;
    ASSERT_TRUE(e2e::Run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                          "frame=interlaced_frame,top_field_first", "-of", "csv=p=0", r.output},
                         &marks));
    const std::string mark = c.upperFirst ? "1,1\n" : "1,0\n";
    std::string expected;
    for (int i = 0; i < c.frames; ++i) {
        expected += mark;
    }
    EXPECT_EQ(marks, expected);

    // Output field 0 holds the even lines; the one shown first matches the earlier picture.
    const std::vector<Picture> out = DecodeFrames(r.output, 720, 480);
    const std::vector<Picture> refs =
        DecodeFrames(c.pictures ? Fixture(c.pictures) : source, 720, 480);
    ASSERT_EQ(int(out.size()), c.frames);
    const std::vector<FrameMatch> m = MatchFrames(out, refs, 25.0 / 29.97, 1.5, true);
    int woven = 0;
    for (size_t k = 0; k + 1 < m.size(); k += 2) {
        const FrameMatch &first = m[k + (c.upperFirst ? 0 : 1)];
        const FrameMatch &second = m[k + (c.upperFirst ? 1 : 0)];
        if (first.match != second.match) {
            ++woven;
            EXPECT_LT(first.match, second.match) << "frame " << first.frame;
        }
    }
    // Two frames of each six mix two pictures.
    EXPECT_GE(woven, c.frames / 6);
}

INSTANTIATE_TEST_SUITE_P(
    E2e, WovenFieldOrder,
    ::testing::Values(FieldOrderCase{"bottomFirstAvi", "e2e_flash_pal.mov", false,
                                     "e2e_flash_pal_frames.mkv", 60, 0, false, "unknown"},
                      FieldOrderCase{"upperFirstAvi", "e2e_flash_pal.mov", false,
                                     "e2e_flash_pal_frames.mkv", 60, 1, false, "unknown"},
                      FieldOrderCase{"bottomFirstMov", "e2e_flash_pal.mov", false,
                                     "e2e_flash_pal_frames.mkv", 60, 0, true, "bb"},
                      FieldOrderCase{"upperFirstMov", "e2e_flash_pal.mov", false,
                                     "e2e_flash_pal_frames.mkv", 60, 1, true, "tt"},
                      // The stream road weaves frames held last line first, and writes its DV
                      // frames itself.
                      FieldOrderCase{"bottomFirstStreamAvi", "e2e_mpeg_pal.ts", true, nullptr, 30,
                                     0, false, "unknown"},
                      FieldOrderCase{"upperFirstStreamAvi", "e2e_mpeg_pal.ts", true, nullptr, 30, 1,
                                     false, "unknown"}),
    [](const auto &param) { return std::string(param.param.name); });

struct DelayCase
{
    const char *name;
    const char *source; // a Fixture, or with `ends` one of e2e_ends_make_fixtures.sh
    bool ends;
    int delayFrames;     // "Delay Audio", frames of 1/24 s
    bool quickTime;      // "Always make Quicktime", else AVI
    int heardFrames = 0; // the delay the sound moves by, when not delayFrames
};

void PrintTo(const DelayCase &c, std::ostream *os)
{
    *os << c.name;
}

class DelayedSound : public RunnerTest, public ::testing::WithParamInterface<DelayCase>
{
protected:
    struct Heard
    {
        std::vector<double> beeps; // s
        double seconds = 0;        // length of the sound
    };

    // The sound of the source converted with `delayFrames`.
    Heard Convert(const std::string &source, int delayFrames, bool quickTime)
    {
        options.delayAudioFrames = delayFrames;
        options.alwaysMakeQuickTime = quickTime ? 1 : 0;
        const RunnerResult r = RunApp({source});
        EXPECT_EQ(r.output, OutputPath(quickTime ? "newmovie.mov" : "newmovie.avi")) << r.text;
        EXPECT_THAT(r.messages, ::testing::ElementsAre("Processing completed OK")) << r.text;
        const int rate = Int(Probe(r.output, "a:0"), "sample_rate");
        EXPECT_GT(rate, 0);
        Heard h{BeepTimes(r.output), rate > 0 ? double(SoundFrames(r.output)) / rate : 0};
        std::remove(r.output.c_str());
        return h;
    }
};

// "Delay Audio" moves the sound against the picture by 1/24 s a frame on every road the sound
// takes to the output: later with silence first, or earlier with its start dropped. The same
// source converted without a delay is the reference.
TEST_P(DelayedSound, SoundMovesByTheDelay)
{
    const DelayCase &c = GetParam();
    const std::string source =
        c.ends ? FixtureFolder("e2e_ends_make_fixtures.sh", "e2e_ends") + "/" + c.source
               : Fixture(c.source);
    const Heard plain = Convert(source, 0, c.quickTime);
    const Heard delayed = Convert(source, c.delayFrames, c.quickTime);
    const double shift = (c.heardFrames ? c.heardFrames : c.delayFrames) / 24.0;
    ASSERT_EQ(plain.beeps.size(), 2u);
    ASSERT_EQ(delayed.beeps.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_NEAR(delayed.beeps[i] - plain.beeps[i], shift, 0.001) << "beep " << i;
    }
    EXPECT_NEAR(delayed.seconds - plain.seconds, shift, 0.001);
}

INSTANTIATE_TEST_SUITE_P(
    E2e, DelayedSound,
    ::testing::Values(
        // The AVI reader's sound, retimed through the ring for 60i.
        DelayCase{"ntsc60iMjpegAvi", "e2e_flash_60i.avi", false, 5, false},
        DelayCase{"palMjpegAvi", "e2e_flash_pal.avi", false, -2, false},
        // DV pictures through the media layer, the sound through the AVI reader.
        DelayCase{"palDvAvi", "e2e_flash_pal_dv.avi", false, 5, false},
        // Kept at its own rate and channel count.
        DelayCase{"pal32kMonoAvi", "e2e_flash_pal_32k.avi", false, 3, false},
        // The MPEG-2 decoder's sound.
        DelayCase{"palProgramStream", "ends_pal.vob", true, -2, false},
        // Sound the media layer reads, and a QuickTime output track.
        DelayCase{"ntsc60iMovie", "e2e_flash_60i.mov", false, 5, false},
        DelayCase{"ntsc60iMjpegAviToQuickTime", "e2e_flash_60i.avi", false, 5, true},
        // Held to ten minutes (more only fills the disk with silence).
        DelayCase{"beyondTenMinutes", "e2e_flash_pal_dv.avi", false, 20000, false, 14400},
        // A second stereo track is left out: the first one's frames are no larger for it.
        DelayCase{"palMovieTwoStereoTracksToQuickTime", "e2e_flash_pal_two_tracks.mov", false, 3,
                  true},
        DelayCase{"palMovieTwoStereoTracksEarlierToQuickTime", "e2e_flash_pal_two_tracks.mov",
                  false, -2, true}),
    [](const auto &param) { return std::string(param.param.name); });

// Film with soft pulldown, 60i titles, then film again, as DVDs mix them: each stretch takes
// its own road (four film pictures, or five 60i pictures, to four frames), and every flash keeps
// its beep to the end.
TEST_F(RunnerTest, FilmWithSixtyITitlesBetween)
{
    const RunnerResult r = RunApp({Fixture("e2e_flash_film_titles.vob")});
    ASSERT_EQ(r.output, OutputPath("newmovie.avi")) << r.text;
    EXPECT_TRUE(r.Shown("Processing completed OK")) << r.text;
    // 24 film frames, 30 pictures of 60i as 24 frames, 24 film frames; where a stretch ends
    // inside a group, that group keeps a frame for each of its pictures.
    const int frames = Int(Probe(r.output, "v:0"), "nb_read_frames");
    EXPECT_GE(frames, 72);
    EXPECT_LE(frames, 74);
    ExpectBeepsOnFlashes(r.output, 3);
    const double rate = VideoRate(r.output);
    EXPECT_NEAR(double(SoundFrames(r.output)) / 48000, frames / rate, 1.0 / rate);
}

} // namespace
} // namespace e2e
