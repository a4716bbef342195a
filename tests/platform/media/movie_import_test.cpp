/*
 * Checks that files which are not QuickTime movies open through OpenMoviePath. For each one, the
 * video samples and the sound must match byte for byte what ffmpeg extracts from the same file.
 * Damaged or unknown files must be refused with badFormat and leave no movie. A second group
 * imports each DV AVI fixture three times, in the Scan, IndexOrScan and IndexOnly table modes, and
 * compares the resulting movie, track and media records field by field. Import sets the mode
 * through SetAviTables before each import and sets it back to IndexOrScan afterwards, so later
 * imports run in that mode.
 */
#include <cstdio>
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "movie_test_support.h"
#include "platform/media/internal/movie_model.h"
#include "platform/media/movies.h"
#include "platform/sys/bytes.h"
#include "tests/support/fixture_script.h"

// Files that are not QuickTime movies open as movies: raw DV, DV AVI of both kinds, AIFF, JPEG.

namespace {

// One fixture and what opening it must yield. A codec of 0 or a null pcm means the movie must have
// no video or no sound track. A frameBytes of 0 means the single video sample is the whole file,
// as for the JPEG.
struct ImportCase
{
    const char *file;
    OSType codec; // 0: no video
    int width, height;
    long frameBytes; // bytes of each video sample; 0: the whole file
    const char *pcm; // ffmpeg format of the stored sound, null: no sound
    OSType soundFormat;
};

// Lets gtest name a failing case by its file instead of dumping the struct's bytes.
void PrintTo(const ImportCase &c, std::ostream *os)
{
    *os << c.file;
}

// In DV, an NTSC frame is 120000 bytes and a PAL frame 144000. "sowt" is little-endian and "twos"
// big-endian 16-bit PCM, matching the s16le and s16be formats ffmpeg is asked for.
const ImportCase kImports[] = {
    {"media_ntsc.dv", lc::FourCC("dvc "), 720, 480, 120000, "s16le", lc::FourCC("sowt")},
    {"media_type1.avi", lc::FourCC("dvc "), 720, 480, 120000, "s16le", lc::FourCC("sowt")},
    {"media_type2.avi", lc::FourCC("dvcp"), 720, 576, 144000, "s16le", lc::FourCC("sowt")},
    {"media_temp.aiff", 0, 0, 0, 0, "s16be", lc::FourCC("twos")},
    {"media_pic.jpg", lc::FourCC("jpeg"), 320, 240, 0, nullptr, 0},
};

class MovieImport : public ::testing::TestWithParam<ImportCase>
{
};

TEST_P(MovieImport, OpensWithItsPicturesAndSound)
{
    const ImportCase &c = GetParam();
    std::string path = Fixture(c.file);
    Movie movie = nullptr;
    ASSERT_EQ(OpenMoviePath(path, &movie), noErr);
    // One handle serves every GetMediaSample call below, for both tracks; each call resizes it to
    // the sample it returns.
    Handle data = NewHandle(0);
    Track video =
        GetMovieIndTrackType(movie, 1, VisualMediaCharacteristic, movieTrackCharacteristic);
    EXPECT_EQ(video != nullptr, c.codec != 0);
    if (video) {
        Media media = GetTrackMedia(video);
        // Starts as a 4-byte handle; GetMediaSample replaces its contents with the first sample's
        // image description.
        auto desc = reinterpret_cast<ImageDescriptionHandle>(NewHandle(4));
        long size = 0;
        TimeValue duration = 0;
        // Reads one sample at media time 0; its duration is used below as the step between frame
        // times.
        ASSERT_EQ(GetMediaSample(media, data, 0, &size, 0, nullptr, &duration,
                                 reinterpret_cast<SampleDescriptionHandle>(desc), nullptr, 1,
                                 nullptr, nullptr),
                  noErr);
        EXPECT_EQ((**desc).cType, c.codec);
        EXPECT_EQ((**desc).width, c.width);
        EXPECT_EQ((**desc).height, c.height);
        EXPECT_EQ((**desc).depth, 24);
        auto file = FileBytes(path);
        // A picture file becomes one sample holding the file unchanged.
        if (c.frameBytes == 0) {
            EXPECT_EQ(GetMediaSampleCount(media), 1);
            ASSERT_EQ(size_t(size), file.size());
            EXPECT_EQ(std::memcmp(*data, file.data(), file.size()), 0);
        } else {
            EXPECT_EQ(size, c.frameBytes);
            EXPECT_EQ((**desc).dataSize, c.frameBytes);
            // Every frame equals ffmpeg's packet of it.
            std::string frames;
            // With -c copy and rawvideo, ffmpeg writes the first video stream's packets back to
            // back, so frame i starts at i * frameBytes.
            RunProgram({"ffmpeg", "-v", "error", "-i", path, "-map", "0:v:0", "-c", "copy", "-f",
                        "rawvideo", "-"},
                       &frames);
            // This size check also keeps every memcmp in the loop inside the ffmpeg output.
            ASSERT_EQ(GetMediaSampleCount(media) * c.frameBytes, long(frames.size()));
            for (long i = 0; i < GetMediaSampleCount(media); ++i) {
                // Frame i is fetched at time i * duration, which relies on every frame having the
                // first frame's duration.
                ASSERT_EQ(GetMediaSample(media, data, 0, &size, TimeValue(i * duration), nullptr,
                                         nullptr, nullptr, nullptr, 1, nullptr, nullptr),
                          noErr);
                ASSERT_EQ(size, c.frameBytes);
                EXPECT_EQ(std::memcmp(*data, frames.data() + i * c.frameBytes, size_t(size)), 0)
                    << i;
            }
            // The frame rate the movie object works out from two sample times.
            OSType eyes = VisualMediaCharacteristic;
            TimeValue t1 = -1, t2 = -1;
            // The first call finds the first sample time after 0 and the second the one after t1,
            // both going forward at rate FixedOne. Their difference is one frame in movie time
            // units. The integer division truncates, so if the scale were 30000 and a frame 1001
            // units, 30000 / 1001 = 29 for NTSC; PAL is picked out by its 576 lines.
            GetMovieNextInterestingTime(movie, nextTimeMediaSample, 1, &eyes, 0, FixedOne, &t1,
                                        nullptr);
            GetMovieNextInterestingTime(movie, nextTimeMediaSample, 1, &eyes, t1, FixedOne, &t2,
                                        nullptr);
            ASSERT_GT(t2 - t1, 0);
            EXPECT_EQ(GetMovieTimeScale(movie) / (t2 - t1), c.height == 576 ? 25 : 29);
        }
        DisposeHandle(reinterpret_cast<Handle>(desc));
    }
    Track sound =
        GetMovieIndTrackType(movie, 1, AudioMediaCharacteristic, movieTrackCharacteristic);
    EXPECT_EQ(sound != nullptr, c.pcm != nullptr);
    if (sound) {
        std::string pcm;
        // ffmpeg writes the first sound stream as raw PCM in the byte order the fixture stores, as
        // the reference bytes.
        RunProgram({"ffmpeg", "-v", "error", "-i", path, "-map", "0:a:0", "-f", c.pcm, "-"}, &pcm);
        Media media = GetTrackMedia(sound);
        EXPECT_EQ(GetMediaTimeScale(media), 48000);
        auto sd = reinterpret_cast<SoundDescriptionHandle>(NewHandle(4));
        long size = 0, count = 0;
        // At a time scale of 48000, one media time unit is one sound frame, so asking for
        // GetMediaDuration samples from time 0 returns the whole sound in one call; count reports
        // how many came back.
        ASSERT_EQ(GetMediaSample(media, data, 0, &size, 0, nullptr, nullptr,
                                 reinterpret_cast<SampleDescriptionHandle>(sd), nullptr,
                                 GetMediaDuration(media), &count, nullptr),
                  noErr);
        EXPECT_EQ((**sd).dataFormat, c.soundFormat);
        EXPECT_EQ((**sd).numChannels, 2);
        EXPECT_EQ((**sd).sampleSize, 16);
        // The sample rate is 16.16 fixed point, hence 48000 shifted left by 16.
        EXPECT_EQ((**sd).sampleRate, 48000u << 16);
        EXPECT_EQ(count, GetMediaDuration(media));
        ASSERT_EQ(size_t(size), pcm.size());
        EXPECT_EQ(std::memcmp(*data, pcm.data(), pcm.size()), 0);
        // Time equal to the duration is one past the last sound frame, so the read must fail with
        // invalidTime.
        EXPECT_EQ(GetMediaSample(media, data, 0, &size, GetMediaDuration(media), nullptr, nullptr,
                                 nullptr, nullptr, 1, nullptr, nullptr),
                  invalidTime);
        DisposeHandle(reinterpret_cast<Handle>(sd));
    }
    DisposeHandle(data);
    DisposeMovie(movie);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, MovieImport, ::testing::ValuesIn(kImports),
                         [](const auto &param) { return TestNameOf(param.param.file); });

TEST(MovieImportRefusals, UnknownAndDamagedFiles)
{
    std::string dir = ScratchDir();
    struct Bad
    {
        const char *name;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> aiff = FileBytes(Fixture("media_temp.aiff"));
    // The first 40 bytes of a real AIFF: a valid start whose COMM chunk is cut short.
    std::vector<uint8_t> shortAiff(aiff.begin(), aiff.begin() + 40); // COMM cut short
    // A JPEG start-of-image and JFIF header with no frame header after it.
    std::vector<uint8_t> jpeg = {0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1};
    // A RIFF header claiming 4 bytes and holding only the "AVI " form type.
    std::vector<uint8_t> riff = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '};
    const Bad bad[] = {
        {"text.mov", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!'}},
        {"short.aiff", shortAiff},
        {"nosof.jpg", jpeg},
        {"empty.avi", riff},
    };
    for (const Bad &b : bad) {
        std::string path = dir + b.name;
        FILE *f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(b.bytes.data(), 1, b.bytes.size(), f);
        std::fclose(f);
        Movie movie = nullptr;
        // A refusal must not hand back a partial movie, so movie must stay null.
        EXPECT_EQ(OpenMoviePath(path, &movie), badFormat) << b.name;
        EXPECT_EQ(movie, nullptr);
    }
}

// ---- DV AVI tables from the index ----------------------------------------------------------

// The DV AVI files of media_make_avi_index.sh: ffmpeg's, the application's own result (OpenDML)
// and copies with their index or chunks changed.
std::string AviFixture(const char *name)
{
    // The static initializer runs once per process. The script builds the fixtures and
    // MakeFixturesOnce is given out + ".made" as its marker; a failure only prints a message, and
    // the tests then fail on missing files.
    static const std::string dir = [] {
        std::string out = std::string(LC_BINARY_DIR) + "/fixtures/media_avi/";
        std::string script = std::string(LC_SOURCE_DIR) + "/tests/fixtures/media_make_avi_index.sh";
        std::string runner = std::string(LC_BINARY_DIR) + "/bin/loomcut-run";
        if (!lc_test::MakeFixturesOnce(out, out + ".made", script, {"sh", script, out, runner})) {
            std::fprintf(stderr, "media_make_avi_index.sh failed\n");
        }
        return out;
    }();
    // Names starting with "media_" come from the ordinary fixture folder, such as media_type1.avi;
    // others, such as avi_pal.avi, come from the generated folder.
    return std::strncmp(name, "media_", 6) == 0 ? Fixture(name) : dir + name;
}

struct IndexCase
{
    const char *file;
    // True when the IndexOnly import must succeed.
    bool indexed; // the index is used; else every packet is read
};

void PrintTo(const IndexCase &c, std::ostream *os)
{
    *os << c.file;
}

const IndexCase kIndexCases[] = {
    {"avi_pal.avi", true},
    {"avi_ntsc.avi", true},
    {"avi_pal_mute.avi", true},
    {"avi_ntsc_mute.avi", true},
    {"avi_opendml.avi", true},       // the application's result: idx1 and OpenDML
    {"avi_opendml_only.avi", true},  // OpenDML alone
    {"avi_pal_copy.avi", true},      // an empty chunk between frames
    {"avi_pal_odd-sound.avi", true}, // a sound chunk of 4095 bytes
    {"avi_pal_by-stream.avi", true}, // the index in another order than the file
    {"avi_pal_swapped.avi", false},  // two frames listed the other way round
    {"avi_pal_past-end.avi", false},
    {"avi_pal_shifted.avi", false},
    {"avi_pal_unindexed.avi", false}, // a frame left out of the index
    {"avi_pal_no-index.avi", false},
    {"avi_pal_no-sound.avi", false}, // a sound stream without chunks
    {"avi_pal_cut.avi", false},      // the index goes past the end of the file
    {"media_type1.avi", false},
    {"media_ntsc.dv", false},
};

// Result of one import. It owns the movie and disposes it when destroyed.
struct Imported
{
    OSErr err = noErr;
    Movie movie = nullptr;
    long long bytesRead = 0;
    ~Imported() { DisposeMovie(movie); }
};

// Returns the process's rchar counter, the bytes read through read calls so far. sscanf only
// writes bytes on the line that matches; the result is 0 if the file cannot be opened.
long long BytesReadSoFar()
{
    long long bytes = 0;
    FILE *f = std::fopen("/proc/self/io", "r");
    char line[128];
    while (f && std::fgets(line, sizeof line, f)) {
        std::sscanf(line, "rchar: %lld", &bytes);
    }
    if (f) {
        std::fclose(f);
    }
    return bytes;
}

std::unique_ptr<Imported> Import(const std::string &path, lc::media::AviTables how)
{
    auto out = std::make_unique<Imported>();
    // The mode must be set before the file is opened so it governs this import.
    lc::media::SetAviTables(how);
    long long before = BytesReadSoFar();
    auto file = lc::media::DataFile::Open(path.c_str(), false, false);
    std::string why;
    // A file that cannot be opened is reported as fnfErr without calling ImportMovie; the reason
    // text is not kept.
    out->err = file ? lc::media::ImportMovie(file, &out->movie, &why) : OSErr(fnfErr);
    // The difference covers the open and import plus the small /proc read in between.
    out->bytesRead = BytesReadSoFar() - before;
    lc::media::SetAviTables(lc::media::AviTables::IndexOrScan);
    return out;
}

// The whole sound of a media, as read.
std::string SoundBytes(Media media)
{
    Handle data = NewHandle(0);
    long size = 0;
    std::string bytes;
    // Asks for duration samples from time 0, the whole sound. On failure the result is empty.
    if (GetMediaSample(media, data, 0, &size, 0, nullptr, nullptr, nullptr, nullptr,
                       GetMediaDuration(media), nullptr, nullptr)
        == noErr) {
        bytes.assign(*data, size_t(size));
    }
    DisposeHandle(data);
    return bytes;
}

// Every sample and chunk kept in the source file lies inside it.
void ExpectInsideFile(const MediaRecord &m, const std::string &path, int64_t fileSize)
{
    // Only entries whose data file is this path are checked. offset <= fileSize - size is offset +
    // size <= fileSize written so the sum cannot overflow.
    for (const auto &s : m.samples) {
        if (m.files[s.data]->path() == path) {
            EXPECT_TRUE(s.offset >= 0 && s.offset <= fileSize - s.size) << s.offset;
        }
    }
    for (const auto &c : m.chunks) {
        if (m.files[c.data]->path() == path) {
            // A chunk's length in bytes is its frame count times its layout's bytesPerPacket.
            int64_t bytes = int64_t(c.frames) * m.layouts[c.desc].bytesPerPacket;
            EXPECT_TRUE(c.offset >= 0 && c.offset <= fileSize - bytes) << c.offset;
        }
    }
}

class AviIndex : public ::testing::TestWithParam<IndexCase>
{
};

// The tables taken from the index are those that reading every packet gives: each frame's place,
// size, time and duration, the descriptions, and every sound frame; the sound stays in the file,
// in the chunks ffprobe finds there. A damaged index is left for the packets. Nothing lies
// outside the file.
TEST_P(AviIndex, GivesTheTablesThatReadingEveryPacketGives)
{
    const IndexCase &c = GetParam();
    const std::string path = AviFixture(c.file);
    const int64_t fileSize = int64_t(FileBytes(path).size());
    ASSERT_GT(fileSize, 0);
    // The Scan import reads every packet and is the reference for the other two modes.
    auto scanned = Import(path, lc::media::AviTables::Scan);
    auto opened = Import(path, lc::media::AviTables::IndexOrScan);
    auto indexOnly = Import(path, lc::media::AviTables::IndexOnly);
    ASSERT_EQ(scanned->err, noErr);
    ASSERT_EQ(opened->err, noErr);
    // Where the index is damaged or absent, IndexOnly must refuse the file rather than guess.
    EXPECT_EQ(indexOnly->err, c.indexed ? noErr : badFormat);
    if (c.indexed) {
        // Opening reads the index and a few frames, not the file.
        EXPECT_LT(opened->bytesRead, fileSize / 2);
    }

    const MovieRecord &a = *scanned->movie, &b = *opened->movie;
    EXPECT_EQ(a.timeScale, b.timeScale);
    ASSERT_EQ(a.tracks.size(), b.tracks.size());
    for (size_t i = 0; i < a.tracks.size(); ++i) {
        const TrackRecord &ta = *a.tracks[i], &tb = *b.tracks[i];
        EXPECT_EQ(ta.width, tb.width);
        EXPECT_EQ(ta.height, tb.height);
        ASSERT_EQ(ta.edits.size(), tb.edits.size());
        for (size_t e = 0; e < ta.edits.size(); ++e) {
            EXPECT_EQ(ta.edits[e].duration, tb.edits[e].duration);
            EXPECT_EQ(ta.edits[e].mediaTime, tb.edits[e].mediaTime);
        }
        const MediaRecord &ma = *ta.media, &mb = *tb.media;
        EXPECT_EQ(ma.type, mb.type);
        EXPECT_EQ(ma.timeScale, mb.timeScale);
        EXPECT_EQ(ma.descriptions, mb.descriptions);
        ExpectInsideFile(ma, path, fileSize);
        ExpectInsideFile(mb, path, fileSize);
        ASSERT_EQ(ma.samples.size(), mb.samples.size());
        for (size_t k = 0; k < ma.samples.size(); ++k) {
            const auto &sa = ma.samples[k], &sb = mb.samples[k];
            EXPECT_EQ(sa.offset, sb.offset) << k;
            EXPECT_EQ(sa.size, sb.size) << k;
            EXPECT_EQ(sa.time, sb.time) << k;
            EXPECT_EQ(sa.duration, sb.duration) << k;
            EXPECT_EQ(ma.files[sa.data]->path(), mb.files[sb.data]->path()) << k;
        }
        // Video media are compared by their sample tables only; layouts, frame counts and chunks
        // are checked for sound.
        if (ma.type != SoundMediaType) {
            continue;
        }
        ASSERT_EQ(ma.layouts.size(), 1u);
        ASSERT_EQ(mb.layouts.size(), 1u);
        EXPECT_EQ(ma.layouts[0].bytesPerPacket, mb.layouts[0].bytesPerPacket);
        EXPECT_EQ(ma.frameCount, mb.frameCount);
        EXPECT_EQ(SoundBytes(ta.media.get()), SoundBytes(tb.media.get()));
        if (!c.indexed) {
            continue;
        }
        // In place: the chunks of the file's sound stream, pieces of one chunk joined.
        std::vector<std::pair<int64_t, int64_t>> chunks; // data offset, bytes
        // Packets of stream 1 whose byte ranges touch are merged into one chunk. For example,
        // packets at 1000 of 4000 bytes and at 5000 of 3000 bytes become (1000, 7000).
        for (const ProbePacket &p : ProbePackets(path, 1)) {
            if (!chunks.empty() && chunks.back().first + chunks.back().second == p.pos) {
                chunks.back().second += p.size;
            } else {
                chunks.push_back({p.pos, p.size});
            }
        }
        const uint32_t frameBytes = mb.layouts[0].bytesPerPacket;
        ASSERT_EQ(mb.chunks.size(), chunks.size());
        for (size_t k = 0; k < chunks.size(); ++k) {
            EXPECT_EQ(mb.files[mb.chunks[k].data]->path(), path);
            EXPECT_EQ(mb.chunks[k].offset, chunks[k].first) << k;
            // A chunk's frames are its bytes divided by bytesPerPacket. With 4 bytes per frame, a
            // 7680-byte chunk holds 1920 frames.
            EXPECT_EQ(int64_t(mb.chunks[k].frames), chunks[k].second / frameBytes) << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, AviIndex, ::testing::ValuesIn(kIndexCases),
                         [](const auto &param) { return TestNameOf(param.param.file); });

} // namespace
