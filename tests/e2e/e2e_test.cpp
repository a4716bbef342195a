// Movies converted from end to end through the application: sources made by ffmpeg, outputs
// checked with ffprobe and ffmpeg.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <gmock/gmock.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/sys/bytes.h"
#include "platform/sys/text.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/fixture_script.h"

namespace e2e {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

bool Exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Sound retimed from 29.97 to 25 frames/s keeps 960 of every 1001 samples.
int64_t Retimed(int64_t sourceFrames)
{
    return sourceFrames * 960 / 1001;
}

using E2e = RunnerTest;

TEST_F(E2e, AlwaysMakeQuickTimeWritesPalDvMovie)
{
    options.alwaysMakeQuickTime = 1;
    // A side file left beside an older result is removed.
    FILE *side = std::fopen(OutputPath("newmovie.mov.#res").c_str(), "w");
    ASSERT_NE(side, nullptr);
    std::fclose(side);
    const RunnerResult r = RunApp({Fixture("e2e_ntsc_dv.mov")});
    ASSERT_EQ(r.output, OutputPath("newmovie.mov")) << r.text;
    EXPECT_FALSE(Exists(OutputPath("newmovie.mov.#res")));
    auto v = Probe(r.output, "v:0");
    EXPECT_EQ(Str(v, "codec_tag_string"), "dvcp");
    EXPECT_EQ(Int(v, "width"), 720);
    EXPECT_EQ(Int(v, "height"), 576);
    EXPECT_EQ(Str(v, "time_base"), "1/2500");
    EXPECT_EQ(Int(v, "nb_read_frames"), 40);
    EXPECT_EQ(Int(v, "duration_ts"), 4000); // samples of 100
    const int64_t source = SoundFrames(Fixture("e2e_ntsc_dv.mov"));
    EXPECT_NEAR(double(SoundFrames(r.output)), double(Retimed(source)), 2.0);
    EXPECT_TRUE(DecodesClean(r.output));
}

// Entries of the video track's sample description table ('stsd' after the 'vide' handler);
// -1 when not found.
int VideoDescriptionCount(const std::string &path)
{
    const std::vector<uint8_t> file = lc_test::ReadFileBytes(path);
    const std::string_view bytes(reinterpret_cast<const char *>(file.data()), file.size());
    const size_t vide = bytes.find("mhlrvide");
    const size_t stsd = vide == bytes.npos ? vide : bytes.find("stsd", vide);
    if (stsd == bytes.npos || stsd + 12 > bytes.size()) {
        return -1;
    }
    return int(lc::LoadU32be(file.data() + stsd + 8));
}

// Chosen Photo - JPEG compression gives frames of many sizes, all under one description: a new
// description for each size stopped the run after 1024 of them ("AddMediaSample Error -50").
TEST_F(E2e, ChosenJpegCompressionOfALongMovieKeepsOneDescription)
{
    options.alwaysMakeQuickTime = 1;
    options.userSelectsCompression = 1;
    const std::string source = Fixture("e2e_pal_chirp.avi");
    const RunnerResult r = RunApp({"--codec", "jpeg", source});
    ASSERT_EQ(r.output, OutputPath("newmovie.mov")) << r.text;
    EXPECT_TRUE(r.Shown("Processing completed OK")) << r.text;
    const Fields v = Probe(r.output, "v:0");
    EXPECT_EQ(Str(v, "codec_tag_string"), "jpeg");
    EXPECT_EQ(Int(v, "width"), 128);
    EXPECT_EQ(Int(v, "height"), 480);
    EXPECT_EQ(Int(v, "nb_read_frames"), 1199);
    EXPECT_EQ(VideoDescriptionCount(r.output), 1);
    EXPECT_EQ(SoundFrames(r.output), SoundFrames(source));
    EXPECT_TRUE(DecodesClean(r.output));
}

TEST_F(E2e, SourceTimeCodeBecomesTimecodeTrack)
{
    options.alwaysMakeQuickTime = 1;
    const RunnerResult r = RunApp({Fixture("e2e_timecode.mov")});
    ASSERT_EQ(r.output, OutputPath("newmovie.mov")) << r.text;
    auto d = Probe(r.output, "d:0");
    EXPECT_EQ(Str(d, "codec_tag_string"), "tmcd");
    EXPECT_EQ(Str(d, "TAG:timecode").substr(0, 8), "01:02:03");
}

struct PalCase
{
    const char *source;
    int output486;
    const char *codec;
    int height;
    int frames;
};

class PalToNtsc : public RunnerTest, public ::testing::WithParamInterface<PalCase>
{
};

TEST_P(PalToNtsc, CadenceFramesAndUnchangedSound)
{
    const PalCase &c = GetParam();
    options.output486Lines = c.output486;
    const RunnerResult r = RunApp({Fixture(c.source)});
    ASSERT_EQ(r.output, OutputPath("newmovie.avi")) << r.text;
    auto v = Probe(r.output, "v:0");
    EXPECT_EQ(Str(v, "codec_name"), c.codec);
    EXPECT_EQ(Int(v, "width"), 720);
    EXPECT_EQ(Int(v, "height"), c.height);
    EXPECT_EQ(Str(v, "r_frame_rate"), "2997/100");
    EXPECT_EQ(Int(v, "nb_read_frames"), c.frames);
    // PAL sound is copied as it is.
    EXPECT_EQ(SoundFrames(r.output), SoundFrames(Fixture(c.source)));
}

INSTANTIATE_TEST_SUITE_P(E2e, PalToNtsc,
                         ::testing::Values(PalCase{"e2e_pal_dv_100.avi", 0, "dvvideo", 480, 120},
                                           PalCase{"e2e_pal_dv.mov", 0, "dvvideo", 480, 120},
                                           PalCase{"e2e_pal_dv_100.avi", 1, "rawvideo", 486, 120}));

// Flat film frames one step of 8 apart: every output frame must be one film frame (no comb of
// two), each the next one.
void ExpectEachFilmFrameOnce(const std::string &out, int expected)
{
    const std::vector<Picture> frames = DecodeFrames(out, 720, 576);
    ASSERT_EQ(int(frames.size()), expected);
    double previous = -1;
    for (size_t i = 0; i < frames.size(); ++i) {
        const std::vector<uint8_t> &f = frames[i].data;
        double sum = 0, comb = 0;
        for (int y = 8; y < 568; ++y) {
            for (int x = 16; x < 704; x += 4) {
                sum += f[size_t(y) * 720 + size_t(x)];
                comb += std::abs(int(f[size_t(y) * 720 + size_t(x)])
                                 - int(f[size_t(y + 1) * 720 + size_t(x)]));
            }
        }
        const double n = 560.0 * 172.0;
        EXPECT_LT(comb / n, 1.5) << "frame " << i << " mixes two film frames";
        if (previous >= 0) {
            double step = sum / n - previous;
            EXPECT_GT(step, 4.5) << "frame " << i << " repeats or goes back";
            EXPECT_LT(step, 11.5) << "frame " << i << " skips a film frame";
        }
        previous = sum / n;
    }
}

struct FilmCase
{
    const char *source;
    int mode32; // else 2:3:3:2
    int twoPass;
};

class PulldownRemoval : public RunnerTest, public ::testing::WithParamInterface<FilmCase>
{
};

TEST_P(PulldownRemoval, EachFilmFrameOnceInOrder)
{
    const FilmCase &c = GetParam();
    options.pulldown32To25P = c.mode32;
    options.pulldown2332To25P = !c.mode32;
    options.twoPassPulldownRemoval = c.twoPass;
    const RunnerResult r = RunApp({"--progress", Fixture(c.source)});
    ASSERT_EQ(r.output, OutputPath("newmovie.avi")) << r.text;
    ExpectEachFilmFrameOnce(r.output, 24);
    if (c.twoPass) {
        EXPECT_THAT(r.progress, Contains("Pre-Processing frames 1-5..."));
    }
    EXPECT_THAT(r.progress, Contains("Processing frames 26-30..."));
}

INSTANTIATE_TEST_SUITE_P(E2e, PulldownRemoval,
                         ::testing::Values(FilmCase{"e2e_film_23.mov", 1, 0},
                                           FilmCase{"e2e_film_23.mov", 1, 1},
                                           FilmCase{"e2e_film_2332.mov", 0, 0},
                                           FilmCase{"e2e_film_2332.mov", 0, 1}));

struct CopyCase
{
    const char *name;
    const char *source;
    size_t frames; // written
    const char *tag;
};

void PrintTo(const CopyCase &c, std::ostream *os)
{
    *os << c.name;
}

class Pulldown2332Copy : public RunnerTest, public ::testing::WithParamInterface<CopyCase>
{
};

// 2:3:3:2 removal from DV frames that need no line conversion, to QuickTime output: the kept
// frames are the source's own, in order, from the first, under the source's one description
// (DVCPRO HD, whose own output codec differs, included), so that every frame decodes.
TEST_P(Pulldown2332Copy, KeptDvFramesAreWrittenAsTheyAre)
{
    const CopyCase &c = GetParam();
    options.pulldown2332To25P = 1;
    options.alwaysMakeQuickTime = 1;
    const RunnerResult r = RunApp({Fixture(c.source)});
    ASSERT_EQ(r.output, OutputPath("newmovie.mov")) << r.text;
    EXPECT_TRUE(r.Shown("Processing completed OK")) << r.text;
    const std::vector<std::string> source = PacketMd5(Fixture(c.source));
    const std::vector<std::string> written = PacketMd5(r.output);
    ASSERT_EQ(written.size(), c.frames);
    long previous = -1;
    for (size_t i = 0; i < written.size(); ++i) {
        auto it = std::find(source.begin(), source.end(), written[i]);
        ASSERT_NE(it, source.end()) << "frame " << i << " was recompressed";
        EXPECT_GT(it - source.begin(), previous) << "frame " << i;
        previous = it - source.begin();
    }
    const Fields v = Probe(r.output, "v:0");
    EXPECT_EQ(Str(v, "codec_tag_string"), c.tag);
    EXPECT_EQ(Int(v, "nb_read_frames"), int(c.frames));
    EXPECT_TRUE(DecodesClean(r.output));
}

INSTANTIATE_TEST_SUITE_P(E2e, Pulldown2332Copy,
                         ::testing::Values(CopyCase{"dv", "e2e_dvcp_2997.mov", 24, "dvcp"},
                                           CopyCase{"dvcproHd", "e2e_dvcprohd.mov", 8, "dvh6"}),
                         [](const auto &param) { return std::string(param.param.name); });

// Mean absolute difference of the first frames of two movies, decoded to 64x36 RGB.
double FirstFrameDifference(const std::string &a, const std::string &b)
{
    const std::vector<Picture> fa = DecodeFrames(a, 64, 36, true);
    const std::vector<Picture> fb = DecodeFrames(b, 64, 36, true);
    if (fa.empty() || fb.empty()) {
        return 1e9;
    }
    double sum = 0;
    for (size_t i = 0; i < fa[0].data.size(); ++i) {
        sum += std::abs(int(fa[0].data[i]) - int(fb[0].data[i]));
    }
    return sum / double(fa[0].data.size());
}

struct HdCase
{
    const char *source;
    int yuv;
    int width;
    int height;
    const char *rate;
    int frames;
};

class HdSource : public RunnerTest, public ::testing::WithParamInterface<HdCase>
{
};

TEST_P(HdSource, KeepsItsSizeAsRgb24Avi)
{
    const HdCase &c = GetParam();
    options.useYuvProcessing = c.yuv;
    const RunnerResult r = RunApp({Fixture(c.source)});
    ASSERT_EQ(r.output, OutputPath("newmovie.avi")) << r.text;
    auto v = Probe(r.output, "v:0");
    EXPECT_EQ(Str(v, "codec_name"), "rawvideo");
    EXPECT_EQ(Str(v, "pix_fmt"), "bgr24");
    EXPECT_EQ(Int(v, "width"), c.width);
    EXPECT_EQ(Int(v, "height"), c.height);
    EXPECT_EQ(Str(v, "r_frame_rate"), c.rate);
    EXPECT_EQ(Int(v, "nb_read_frames"), c.frames);
    // The picture is the source's, in either pixel format.
    // (YUV frames keep video levels: black 16, white 235.)
    EXPECT_LT(FirstFrameDifference(r.output, Fixture(c.source)), 20.0);
}

INSTANTIATE_TEST_SUITE_P(E2e, HdSource,
                         ::testing::Values(HdCase{"e2e_hd_raw.mov", 0, 1920, 1080, "25/1", 8},
                                           HdCase{"e2e_hd_2vuy.mov", 1, 1920, 1080, "25/1", 8},
                                           HdCase{"e2e_hd_pal_raw.mov", 0, 1280, 720, "2997/100",
                                                  12},
                                           HdCase{"e2e_dvcprohd.mov", 0, 1280, 1080, "25/1", 8},
                                           HdCase{"e2e_dvcprohd.mov", 1, 1280, 1080, "25/1", 8}));

// Read by the own AVI reader, turned over from bottom-up rows, written as PAL DV.
TEST_F(E2e, UncompressedAviSourceBecomesDvAvi)
{
    const RunnerResult r = RunApp({Fixture("e2e_rgb.avi")});
    ASSERT_EQ(r.output, OutputPath("newmovie.avi")) << r.text;
    auto v = Probe(r.output, "v:0");
    EXPECT_EQ(Str(v, "codec_name"), "dvvideo");
    EXPECT_EQ(Int(v, "height"), 576);
    EXPECT_EQ(Int(v, "nb_read_frames"), 8);
    EXPECT_LT(FirstFrameDifference(r.output, Fixture("e2e_rgb.avi")), 20.0);
}

// In an output folder of their own the results keep the sources' names.
TEST_F(E2e, BatchOfThreeGetsTargetNames)
{
    const RunnerResult r = RunApp(
        {Fixture("e2e_batch_1.mov"), Fixture("e2e_batch_2.mov"), Fixture("e2e_batch_3.mov")});
    EXPECT_TRUE(r.Shown("Batch processing completed OK")) << r.text;
    for (const char *name : {"e2e_batch_1.avi", "e2e_batch_2.avi", "e2e_batch_3.avi"}) {
        EXPECT_EQ(Int(Probe(OutputPath(name), "v:0"), "nb_read_frames"), 40) << name;
    }
}

// The second movie has no sound: nothing of the first movie's sound may reach it.
TEST_F(E2e, BatchMovieWithoutSoundAfterOneWithSound)
{
    options.alwaysMakeQuickTime = 1;
    const RunnerResult r = RunApp({Fixture("e2e_batch_1.mov"), Fixture("e2e_timecode.mov")});
    EXPECT_TRUE(r.Shown("Batch processing completed OK")) << r.text;
    EXPECT_EQ(Int(Probe(OutputPath("e2e_batch_1.mov"), "a:0"), "channels"), 2);
    EXPECT_TRUE(Probe(OutputPath("e2e_timecode.mov"), "a:0").empty());
    EXPECT_EQ(Int(Probe(OutputPath("e2e_timecode.mov"), "v:0"), "nb_read_frames"), 8);
}

// The MXF line is refused (quietly in a batch) before its compression dialog, which the next
// movie shows once for the rest of the run.
TEST_F(E2e, RefusedFirstBatchLineLeavesTheCompressionDialogToTheNext)
{
    options.alwaysMakeQuickTime = 1;
    options.userSelectsCompression = 1;
    const RunnerResult r = RunApp({"--codec", "dvcp", Fixture("e2e_clip.mxf"),
                                   Fixture("e2e_batch_1.mov"), Fixture("e2e_batch_2.mov")});
    EXPECT_EQ(r.choosers, std::vector<std::string>{"compression"}) << r.text;
    for (const char *name : {"e2e_batch_1.mov", "e2e_batch_2.mov"}) {
        auto v = Probe(OutputPath(name), "v:0");
        EXPECT_EQ(Str(v, "codec_tag_string"), "dvcp") << name;
        EXPECT_EQ(Int(v, "nb_read_frames"), 40) << name;
    }
}

// The same for AVI output through the compressor chooser.
TEST_F(E2e, RefusedFirstBatchLineLeavesTheCompressorChooserToTheNext)
{
    options.userSelectsCompression = 1;
    const RunnerResult r = RunApp({"--codec", "MJPG", Fixture("e2e_clip.mxf"),
                                   Fixture("e2e_batch_1.mov"), Fixture("e2e_batch_2.mov")});
    EXPECT_EQ(r.choosers, std::vector<std::string>{"compressor"}) << r.text;
    // The refused line made no result, so the batch does not end "completed OK".
    EXPECT_TRUE(r.Shown("Batch processing completed with errors")) << r.text;
    for (const char *name : {"e2e_batch_1.avi", "e2e_batch_2.avi"}) {
        auto v = Probe(OutputPath(name), "v:0");
        EXPECT_EQ(Str(v, "codec_tag_string"), "MJPG") << name;
        EXPECT_EQ(Int(v, "nb_read_frames"), 40) << name;
    }
}

TEST_F(E2e, CancelledCompressionDialogStopsQuietly)
{
    options.alwaysMakeQuickTime = 1;
    options.userSelectsCompression = 1;
    const RunnerResult r = RunApp({"--codec", "cancel", Fixture("e2e_ntsc_dv.mov")});
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(r.messages, std::vector<std::string>{"Processing aborted"}) << r.text;
}

struct RefusalCase
{
    const char *source;
    const char *text;
    int yuv = 0;
};

class Refused : public RunnerTest, public ::testing::WithParamInterface<RefusalCase>
{
};

// Refused before or during the pass; what the pass allocated is released (the leak checker
// of the test build sees the rest).
TEST_P(Refused, WithItsText)
{
    options.useYuvProcessing = GetParam().yuv;
    const RunnerResult r = RunApp({Fixture(GetParam().source)});
    EXPECT_EQ(r.output, "");
    EXPECT_THAT(r.messages, Contains(HasSubstr(GetParam().text))) << r.text;
    // A refusal in the pass leaves the closed, partial output; earlier ones make none.
    if (!GetParam().yuv) {
        EXPECT_FALSE(Exists(OutputPath("newmovie.avi")));
    }
}

INSTANTIATE_TEST_SUITE_P(
    E2e, Refused,
    ::testing::Values(RefusalCase{"newmovie.mov",
                                  "newmovie must be renamed with File->SaveAs before further "
                                  "processing."},
                      RefusalCase{"e2e_clip.mxf", "Halvorne does not support .mxf files"},
                      RefusalCase{"e2e_too_large.mov", "Error: Movie frame > 9216000 bytes"},
                      RefusalCase{"e2e_hd_raw.mov", "Sample size exceeds buffer size", 1}));

// A source that is the temporary output under another name (a hard link) is refused like the
// result itself, before anything is written over it.
TEST_F(E2e, SourceThatIsTheTemporaryOutputIsRefused)
{
    const std::string output = OutputPath("newmovie.avi");
    const std::string source = OutputPath("clip.mov");
    ASSERT_TRUE(e2e::Run({"cp", Fixture("e2e_ntsc_dv.mov"), output}));
    ASSERT_EQ(link(output.c_str(), source.c_str()), 0);
    struct stat before;
    ASSERT_EQ(stat(source.c_str(), &before), 0);
    const RunnerResult r = RunApp({source});
    EXPECT_EQ(r.output, "");
    EXPECT_THAT(r.messages, Contains(HasSubstr("newmovie must be renamed with File->SaveAs")))
        << r.text;
    struct stat after;
    ASSERT_EQ(stat(source.c_str(), &after), 0);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(after.st_mtime, before.st_mtime);
}

// A stream's batch target keeps its file name ("clip.vob" becomes "clip.avi"): a movie of the
// batch that already has that name is not written over, whichever line comes first; the other
// movie still gets its result.
TEST_F(E2e, BatchTargetNeverReplacesAnotherMovieOfTheBatch)
{
    options.userSelectsOutputFolder = 0; // results beside their sources
    const std::string stream = OutputPath("clip.vob");
    const std::string movie = OutputPath("clip.avi");
    for (bool streamFirst : {true, false}) {
        SCOPED_TRACE(streamFirst ? "stream first" : "movie first");
        ASSERT_TRUE(e2e::Run({"cp", MpegFixture("e2e_mpeg_ntsc.vob"), stream}));
        ASSERT_TRUE(e2e::Run({"cp", Fixture("e2e_ntsc_dv.avi"), movie}));
        const std::vector<std::string> frames = FrameMd5(movie);
        ASSERT_FALSE(frames.empty());
        const RunnerResult r =
            RunApp({"--batch", streamFirst ? stream : movie, streamFirst ? movie : stream});
        EXPECT_THAT(r.messages, Contains(HasSubstr("The batch target is a source movie of the "
                                                   "batch:\n"
                                                   + movie)))
            << r.text;
        EXPECT_TRUE(r.Shown("Batch processing completed with errors")) << r.text;
        EXPECT_EQ(FrameMd5(movie), frames);
        // The movie's own result: its 50 frames at 29.97 become 40 at 25.
        auto v = Probe(OutputPath("NEWclip.avi"), "v:0");
        EXPECT_EQ(Int(v, "nb_read_frames"), 40);
        EXPECT_EQ(Str(v, "r_frame_rate"), "25/1");
        ASSERT_TRUE(e2e::Run({"rm", "-f", OutputPath("NEWclip.avi")}));
    }
}

// Movies of one batch whose results take one name (clip.mov and clip.avi side by side, each to
// NEWclip.avi; two clip.mov of other folders with an output folder): each later result takes one
// more "NEW", and every result stays.
TEST_F(E2e, BatchResultsOfOneNameAreAllKept)
{
    options.userSelectsOutputFolder = 0; // results beside their sources
    const std::string movie = OutputPath("clip.mov");
    const std::string avi = OutputPath("clip.avi");
    ASSERT_TRUE(e2e::Run({"cp", Fixture("e2e_ntsc_dv.mov"), movie}));
    ASSERT_TRUE(e2e::Run({"cp", Fixture("e2e_pal_dv_100.avi"), avi}));
    RunnerResult r = RunApp({"--batch", movie, avi});
    EXPECT_EQ(r.messages, std::vector<std::string>{"Batch processing completed OK"}) << r.text;
    // The NTSC movie's 50 frames at 29.97 become 40 at 25; the PAL movie becomes NTSC.
    auto first = Probe(OutputPath("NEWclip.avi"), "v:0");
    EXPECT_EQ(Str(first, "r_frame_rate"), "25/1");
    EXPECT_EQ(Int(first, "nb_read_frames"), 40);
    auto second = Probe(OutputPath("NEWNEWclip.avi"), "v:0");
    EXPECT_EQ(Str(second, "r_frame_rate"), "2997/100");

    // The same source name in two folders, both results in one output folder.
    const std::string a = OutputPath("a"), b = OutputPath("b"), out = OutputPath("out");
    ASSERT_TRUE(e2e::Run({"mkdir", "-p", a, b, out}));
    ASSERT_TRUE(e2e::Run({"cp", Fixture("e2e_ntsc_dv.mov"), a + "/x.mov"}));
    ASSERT_TRUE(e2e::Run({"cp", Fixture("e2e_pal_dv.mov"), b + "/x.mov"}));
    options.userSelectsOutputFolder = 1;
    lc::CopyText(options.outputFolder, out.c_str());
    r = RunApp({"--batch", a + "/x.mov", b + "/x.mov"});
    EXPECT_EQ(r.messages, std::vector<std::string>{"Batch processing completed OK"}) << r.text;
    EXPECT_EQ(Str(Probe(out + "/x.avi", "v:0"), "r_frame_rate"), "25/1");
    EXPECT_EQ(Str(Probe(out + "/NEWx.avi", "v:0"), "r_frame_rate"), "2997/100");
}

// "User selects output folder" with no folder entered: outputs go beside the source, not to the
// root of the file system, for one movie and for a batch.
TEST_F(E2e, EmptyOutputFolderWritesBesideTheSource)
{
    options.userSelectsOutputFolder = 1;
    options.outputFolder[0] = '\0';
    const std::string movie = OutputPath("clip.mov");
    ASSERT_TRUE(e2e::Run({"cp", Fixture("e2e_ntsc_dv.mov"), movie}));
    struct stat st;
    const bool rootHadOne = stat("/newmovie.avi", &st) == 0;

    RunnerResult r = RunApp({movie});
    EXPECT_TRUE(r.Shown("Processing completed OK")) << r.text;
    EXPECT_EQ(r.output, OutputPath("newmovie.avi"));
    EXPECT_EQ(Int(Probe(OutputPath("newmovie.avi"), "v:0"), "nb_read_frames"), 40);

    r = RunApp({"--batch", movie});
    EXPECT_EQ(r.messages, std::vector<std::string>{"Batch processing completed OK"}) << r.text;
    EXPECT_EQ(Int(Probe(OutputPath("NEWclip.avi"), "v:0"), "nb_read_frames"), 40);
    if (!rootHadOne) {
        EXPECT_NE(stat("/newmovie.avi", &st), 0);
    }
}

// A movie whose folder leaves just room for the result's name (a path of 255 characters at most)
// is converted, alone and in a batch: a longer side-file name that QuickTime output tidies away
// refused it as "Output path is too long".
TEST_F(E2e, FolderWithJustRoomForTheResult)
{
    options.userSelectsOutputFolder = 0;
    std::string folder = dir_ + "/";
    folder += std::string(240 - folder.size(), 'f'); // 240 + "/newmovie.avi" is 253 characters
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const std::string movie = folder + "/x.mov";
    ASSERT_TRUE(e2e::Run({"cp", Fixture("e2e_ntsc_dv.mov"), movie}));

    RunnerResult r = RunApp({movie});
    EXPECT_EQ(r.messages, std::vector<std::string>{"Processing completed OK"}) << r.text;
    EXPECT_EQ(r.output, folder + "/newmovie.avi");
    EXPECT_EQ(Int(Probe(folder + "/newmovie.avi", "v:0"), "nb_read_frames"), 40);

    r = RunApp({"--batch", movie});
    EXPECT_EQ(r.messages, std::vector<std::string>{"Batch processing completed OK"}) << r.text;
    EXPECT_EQ(Int(Probe(folder + "/NEWx.avi", "v:0"), "nb_read_frames"), 40);
}

// A batch line whose target name does not fit (its source's name does) is refused before it is
// processed: its result was made and left under "newmovie.avi", unmentioned, for the next movie
// of the folder to write over (or for the last to leave behind).
TEST_F(E2e, BatchTargetTooLongIsRefusedBeforeAResultIsMade)
{
    options.userSelectsOutputFolder = 0;
    const std::string folder = dir_ + "/";
    // 253 characters: "NEW" before the name makes 256, one more than a path can hold.
    const std::string longer = folder + std::string(253 - folder.size() - 4, 'n') + ".mov";
    const std::string shorter = folder + "x.mov";
    for (const std::string &movie : {longer, shorter}) {
        ASSERT_TRUE(e2e::Run({"cp", Fixture("e2e_ntsc_dv.mov"), movie}));
    }

    const RunnerResult r = RunApp({"--batch", "--progress", shorter, longer});
    ASSERT_EQ(r.messages.size(), 2u) << r.text;
    EXPECT_EQ(r.messages[0].rfind("Path is too long:\n" + folder + "NEWnnn", 0), 0u) << r.text;
    EXPECT_EQ(r.messages[1], "Batch processing completed with errors");
    EXPECT_EQ(Int(Probe(OutputPath("NEWx.avi"), "v:0"), "nb_read_frames"), 40);
    EXPECT_FALSE(Exists(OutputPath("newmovie.avi")));
    // One movie was processed.
    EXPECT_EQ(std::count(r.progress.begin(), r.progress.end(), "Checking files..."), 1) << r.text;
}

// Opening a batch line shows the AVI file's first frame on the playback thread, which reads the
// file with the same reader as the run: the run does not take the source's rate (nor anything
// else the open found) while that thread reads the header again. On one processor that thread
// runs first and takes long over this header; the run read the previous movie's rate (29.97 given
// by time scale 1000) and refused the PAL movies as 30.303 frames/s.
TEST_F(E2e, BatchItemIsJudgedOnlyOnceItsFirstFrameIsShown)
{
    cpu_set_t cpus;
    ASSERT_EQ(sched_getaffinity(0, sizeof cpus, &cpus), 0);
    int cpu = 0;
    while (!CPU_ISSET(cpu, &cpus)) {
        ++cpu;
    }
    std::vector<std::string> args = {"--batch", Fixture("e2e_ntsc_dv.mov")};
    for (const char *name : {"pal1.avi", "pal2.avi", "pal3.avi"}) {
        ASSERT_TRUE(e2e::Run({"cp", Fixture("e2e_pal_raw_slow_header.avi"), OutputPath(name)}));
        args.push_back(OutputPath(name));
    }
    const RunnerResult r = RunApp(args, {"taskset", "-c", std::to_string(cpu)});
    EXPECT_EQ(r.messages, std::vector<std::string>{"Batch processing completed OK"}) << r.text;
    for (const char *name : {"NEWpal1.avi", "NEWpal2.avi", "NEWpal3.avi"}) {
        auto v = Probe(OutputPath(name), "v:0");
        EXPECT_EQ(Str(v, "r_frame_rate"), "2997/100") << name;
        EXPECT_EQ(Int(v, "height"), 480) << name;
        EXPECT_EQ(Int(v, "nb_read_frames"), 6) << name;
    }
}

// Stop pressed once the third group is shown: the run ends there, and what was written is a
// whole AVI file of those groups, with their sound (the retiming's last part included).
TEST_F(E2e, StopDuringRunLeavesReadablePartialAvi)
{
    const RunnerResult r =
        RunApp({"--stop-at", "Processing frames 11-15...", Fixture("e2e_ntsc_dv.mov")});
    EXPECT_EQ(r.messages, std::vector<std::string>{"Processing aborted"}) << r.text;
    EXPECT_EQ(r.output, "");
    const std::string out = OutputPath("newmovie.avi");
    auto v = Probe(out, "v:0");
    EXPECT_EQ(Str(v, "codec_name"), "dvvideo");
    EXPECT_EQ(Int(v, "nb_read_frames"), 12);
    EXPECT_TRUE(DecodesClean(out));
    // 12 frames at 25 frames/s: 0.48 s of sound, within a frame.
    EXPECT_NEAR(double(SoundFrames(out)) / 48000, 12 / 25.0, 1 / 25.0);
}

} // namespace
} // namespace e2e
