/*
 * Builds movie files through the movie-creation calls and checks that each one reads back intact.
 * WriteMovie copies DV fixture samples into a 2500-scale video track next to a 48 kHz sound track
 * and records every sample and sound byte it stored in a Written value. ExpectReadsBack,
 * ExpectProbeAgrees and ExpectCleanInFfmpeg then compare the file against that record, through our
 * reader and through ffprobe and ffmpeg. Smaller tests use CreateRawMovie's 2 x 2 raw track to pin
 * down sample-description reuse, edit rules, 64-bit chunk offsets, data past 4 GB and creation in
 * a missing folder.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "movie_test_support.h"
#include "platform/media/image_compression.h"
#include "platform/media/internal/movie_model.h"
#include "platform/media/movies.h"
#include "platform/media/timecode_media.h"
#include "platform/sys/bytes.h"
#include "platform/sys/file.h"

// Movies written the way the processing flow writes them (sound track first, then video, then a
// disabled timecode track), read back by our reader and checked with ffprobe and ffmpeg.

namespace {

SoundDescriptionHandle SowtDescription()
{
    // A cleared 36-byte handle whose descSize matches its length, describing 2-channel 16-bit 48
    // kHz 'sowt' sound, so one sample frame is 2 × 2 = 4 bytes; the rate is a 16.16 Fixed value,
    // hence the shift. The caller owns and disposes the handle.
    auto h = reinterpret_cast<SoundDescriptionHandle>(NewHandleClear(36));
    (**h).descSize = 36;
    (**h).dataFormat = lc::FourCC("sowt");
    (**h).dataRefIndex = 1;
    (**h).numChannels = 2;
    (**h).sampleSize = 16;
    (**h).sampleRate = 48000u << 16;
    return h;
}

// The timecode track as the DV set-up adds it: disabled, one sample, referenced by the video.
OSErr AddTimecode(Movie movie, Track video, const TimeCodeRecord &tc)
{
    // The timecode track takes the video track's width; its 20-pixel height is provisional and is
    // replaced below once the font's line height is known.
    Fixed w = 0, h = 0;
    GetTrackDimensions(video, &w, &h);
    Track track = NewMovieTrack(movie, w, 20 << 16, 0);
    Media media = NewTrackMedia(track, TimeCodeMediaType, GetMovieTimeScale(movie), nullptr, 0);
    MediaHandler handler = GetMediaHandler(media);
    // All three results are checked only after all three calls, so a failure in any of them
    // surfaces as the Movie Toolbox error left by the calls.
    if (!track || !media || !handler) {
        return GetMoviesError();
    }
    TCTextOptions options;
    TCGetDisplayOptions(handler, &options);
    GetFNum(reinterpret_cast<const unsigned char *>("\0"), &options.txFont);
    TCSetDisplayOptions(handler, &options);
    FontInfo font;
    GetFontInfo(&font);
    // Track height is one text line (ascent plus descent) with a pixel of margin on each side,
    // shifted into 16.16 Fixed.
    SetTrackDimensions(track, w, (font.ascent + font.descent + 2) << 16);
    SetTrackEnabled(track, false);
    TCSetTimeCodeFlags(handler, 0, tcdfShowTimeCode);
    BeginMediaEdits(media);
    auto desc = reinterpret_cast<TimeCodeDescriptionHandle>(NewHandleClear(38));
    (**desc).descSize = 38;
    (**desc).dataFormat = TimeCodeMediaType;
    // 2500 units per second with frames of 100 units gives 25 frames per second, matching
    // numFrames and the movie's 2500 time scale; the description repeats the same four values.
    TimeCodeDef def;
    def.flags = tcNegTimesOK;
    def.fTimeScale = 2500;
    def.frameDuration = 100;
    def.numFrames = 25;
    (**desc).tcFlags = int32_t(def.flags);
    (**desc).fTimeScale = def.fTimeScale;
    (**desc).frameDuration = def.frameDuration;
    (**desc).numFrames = def.numFrames;
    // The source reference carries a name user-data item; the handler is given desc and ud here,
    // and both the name handle and the user data are disposed right after.
    UserData ud = nullptr;
    NewUserData(&ud);
    Handle name = nullptr;
    PtrToHand("", &name, 0);
    AddUserDataText(ud, name, lc::FourCC("name"), 1, 0);
    TCSetSourceRef(handler, desc, ud);
    DisposeHandle(name);
    DisposeUserData(ud);
    Handle sample = NewHandle(4);
    long frame = 0;
    // Converts the record to a frame count under def; for 01:02:03:04 at 25 frames per second that
    // is 3723 × 25 + 4 = 93079, stored as the sample's 4 big-endian bytes.
    TCTimeCodeToFrameNumber(handler, &def, &tc, &frame);
    lc::StoreU32be(reinterpret_cast<uint8_t *>(*sample), uint32_t(frame));
    // One sample whose duration is the whole current movie duration, so the timecode covers every
    // video frame; this works only because the media and movie share the 2500 scale.
    OSErr err = AddMediaSample(media, sample, 0, 4, GetMovieDuration(movie),
                               reinterpret_cast<SampleDescriptionHandle>(desc), 1, 0, nullptr);
    DisposeHandle(sample);
    DisposeHandle(reinterpret_cast<Handle>(desc));
    if (err != noErr) {
        return err;
    }
    EndMediaEdits(media);
    err = InsertMediaIntoTrack(track, 0, 0, GetMovieDuration(movie), FixedOne);
    if (err != noErr) {
        return err;
    }
    // The video track's reference to the timecode track is what readers use to find the start
    // timecode (ExpectReadsBack checks it as reference 1).
    return AddTrackReference(video, track, TimeCodeMediaType, nullptr);
}

struct Written
{
    // Each entry is the exact bytes of one added video sample, compared byte for byte on
    // read-back.
    std::vector<std::vector<uint8_t>> frames; // video samples in order
    // Concatenation of every sound block in write order; ffmpeg's s16le decode of the file must
    // equal it.
    std::vector<uint8_t> sound;               // all sound bytes
    // Sound duration in 48 kHz sample frames, 1920 per video frame; 12 frames give 23040.
    long soundFrames = 0;
};

// Writes frames of the DV fixture (each frame twice over, with sound after every frame) into
// path, with a timecode track.
Written WriteMovie(const std::string &path, int frameCount)
{
    // The fixture is opened read-only as the source of real DV frames; its first video track
    // supplies every sample.
    Written w;
    Movie source = nullptr;
    EXPECT_EQ(OpenMoviePath(Fixture("media_dvc.mov"), &source), noErr);
    Media sourceVideo = GetTrackMedia(GetMovieIndTrackType(source, 1, VideoMediaType,
                                                           movieTrackMediaType));

    unsigned char name[256];
    ToPascal(path, name);
    FSSpec spec;
    FSMakeFSSpec(0, 0, name, &spec);
    short ref = 0;
    Movie movie = nullptr;
    // createMovieFileDeleteCurFile replaces whatever is already at the path, which the round-trip
    // test relies on after writing stale bytes there.
    EXPECT_EQ(CreateMovieFile(&spec, lc::FourCC("TVOD"), smCurrentScript,
                              createMovieFileDeleteCurFile, &ref, &movie),
              noErr);
    SetMovieTimeScale(movie, 2500);

    // The sound track is created before the video track, so sound is stream 0 and video stream 1
    // in ffprobe's numbering (ExpectProbeAgrees probes stream 1 for video).
    Track sound = NewMovieTrack(movie, 0, 0, 256);
    Media soundMedia = NewTrackMedia(sound, SoundMediaType, 48000, nullptr, 0);
    EXPECT_EQ(BeginMediaEdits(soundMedia), noErr);
    Track video = NewMovieTrack(movie, FixRatio(720, 1), FixRatio(576, 1), 0);
    Media videoMedia = NewTrackMedia(video, VideoMediaType, 2500, nullptr, 0);
    EXPECT_EQ(BeginMediaEdits(videoMedia), noErr);

    SoundDescriptionHandle sd = SowtDescription();
    Handle frame = NewHandle(4);
    Handle desc = NewHandle(4);
    Handle block = NewHandle(4 * 1920);
    for (int i = 0; i < frameCount; ++i) {
        long size = 0;
        // Source times step by 1001 and wrap after 30 frames, so frames repeat once frameCount
        // exceeds 30; desc receives the source's sample description and is passed straight to the
        // new video sample.
        EXPECT_EQ(GetMediaSample(sourceVideo, frame, 0, &size, TimeValue(i % 30 * 1001), nullptr,
                                 nullptr, reinterpret_cast<SampleDescriptionHandle>(desc), nullptr,
                                 1, nullptr, nullptr),
                  noErr);
        // Each video sample lasts 100 units at 2500 per second, that is 1/25 s.
        EXPECT_EQ(AddMediaSample(videoMedia, frame, 0, size, 100,
                                 reinterpret_cast<SampleDescriptionHandle>(desc), 1, 0, nullptr),
                  noErr);
        w.frames.emplace_back(*frame, *frame + size);
        // The sound pattern depends on both the byte index and the frame number, so misplaced or
        // reordered blocks fail the byte comparisons.
        for (int k = 0; k < 4 * 1920; ++k) {
            (*block)[k] = char(k * 7 + i);
        }
        // 7680 bytes as 1920 sample frames of 4 bytes with duration 1 each: 1920 / 48000 s equals
        // one 1/25 s video frame, so sound and video stay equal in length.
        EXPECT_EQ(AddMediaSample(soundMedia, block, 0, 4 * 1920, 1,
                                 reinterpret_cast<SampleDescriptionHandle>(sd), 1920, 0, nullptr),
                  noErr);
        w.sound.insert(w.sound.end(), *block, *block + 4 * 1920);
        w.soundFrames += 1920;
    }
    EXPECT_EQ(EndMediaEdits(videoMedia), noErr);
    // The edit length is the media duration (100 per frame); the sound insert below gives its
    // length in 48 kHz units instead, and both come to 0.48 s for 12 frames.
    EXPECT_EQ(InsertMediaIntoTrack(video, 0, 0, GetMediaDuration(videoMedia), FixedOne), noErr);
    EXPECT_EQ(EndMediaEdits(soundMedia), noErr);
    EXPECT_EQ(InsertMediaIntoTrack(sound, 0, 0, TimeValue(w.soundFrames), FixedOne), noErr);
    TimeCodeRecord tc;
    tc.hours = 1;
    tc.minutes = 2;
    tc.seconds = 3;
    tc.frames = 4;
    // The timecode is added after both tracks are in place, since AddTimecode sizes its one sample
    // from the movie duration.
    EXPECT_EQ(AddTimecode(movie, video, tc), noErr);
    short resId = 0;
    // The movie resource must be added before the file is closed, or nothing refers to the written
    // samples.
    EXPECT_EQ(AddMovieResource(movie, ref, &resId, name), noErr);
    EXPECT_EQ(CloseMovieFile(ref), noErr);
    DisposeMovie(movie);
    DisposeMovie(source);
    DisposeHandle(frame);
    DisposeHandle(desc);
    DisposeHandle(block);
    DisposeHandle(reinterpret_cast<Handle>(sd));
    return w;
}

// ffprobe's stderr may report the timecode stream as having no codec; that one line is cut out,
// and any other warning or any ffmpeg decode error fails the test.
void ExpectCleanInFfmpeg(const std::string &path)
{
    std::string out, err;
    EXPECT_EQ(RunProgram({"ffprobe", "-v", "warning", "-show_streams", path}, &out, &err), 0);
    // ffprobe names the timecode stream as having no codec, for its own files as well.
    size_t tmcd = err.find("Unsupported codec with id 0 for input stream 2\n");
    // Only the first occurrence is removed, so a second copy of the line still counts as a
    // warning.
    if (tmcd != std::string::npos) {
        err.erase(tmcd, std::strlen("Unsupported codec with id 0 for input stream 2\n"));
    }
    EXPECT_EQ(err, "") << "ffprobe";
    EXPECT_EQ(RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "null", "-"},
                         &out, &err),
              0);
    EXPECT_EQ(err, "") << "ffmpeg";
}

void ExpectReadsBack(const std::string &path, const Written &w)
{
    Movie movie = nullptr;
    // ASSERT stops this helper, not the calling test, which goes on to the other checks.
    ASSERT_EQ(OpenMoviePath(path, &movie), noErr);
    EXPECT_EQ(GetMovieTimeScale(movie), 2500);
    // 100 movie units per frame; 12 frames must give 1200.
    EXPECT_EQ(GetMovieDuration(movie), TimeValue(100 * w.frames.size()));
    Track video = GetMovieIndTrackType(movie, 1, VisualMediaCharacteristic,
                                       movieTrackCharacteristic);
    Track sound = GetMovieIndTrackType(movie, 1, AudioMediaCharacteristic,
                                       movieTrackCharacteristic);
    // Tracks are found by characteristic for video and sound but by media type for timecode, since
    // the timecode track is disabled and has no visual or audio characteristic.
    Track tc = GetMovieIndTrackType(movie, 1, TimeCodeMediaType, movieTrackMediaType);
    ASSERT_TRUE(video && sound && tc);
    EXPECT_FALSE(GetTrackEnabled(tc));
    EXPECT_TRUE(GetTrackEnabled(video));
    EXPECT_EQ(GetTrackReference(video, TimeCodeMediaType, 1), tc);

    Media vm = GetTrackMedia(video);
    EXPECT_EQ(GetMediaTimeScale(vm), 2500);
    EXPECT_EQ(GetMediaSampleCount(vm), long(w.frames.size()));
    EXPECT_EQ(GetMediaSampleDescriptionCount(vm), 1); // one description, reused
    // One handle is reused for every read; the reader resizes it to each sample.
    Handle data = NewHandle(0);
    for (size_t i = 0; i < w.frames.size(); ++i) {
        long size = 0;
        TimeValue duration = 0;
        // Sample i is read at media time 100 × i, the start of the i-th sample written.
        ASSERT_EQ(GetMediaSample(vm, data, 0, &size, TimeValue(100 * i), nullptr, &duration,
                                 nullptr, nullptr, 1, nullptr, nullptr),
                  noErr);
        EXPECT_EQ(duration, 100);
        ASSERT_EQ(size_t(size), w.frames[i].size());
        EXPECT_EQ(std::memcmp(*data, w.frames[i].data(), size_t(size)), 0) << i;
    }
    Media sm = GetTrackMedia(sound);
    EXPECT_EQ(GetMediaTimeScale(sm), 48000);
    EXPECT_EQ(GetMediaDuration(sm), w.soundFrames);
    long size = 0, count = 0;
    SoundDescriptionHandle sd = reinterpret_cast<SoundDescriptionHandle>(NewHandle(4));
    // Asking for all sound frames at once makes the reader join every chunk; count and size must
    // cover the whole written sound (23040 frames, 92160 bytes for 12 frames).
    ASSERT_EQ(GetMediaSample(sm, data, 0, &size, 0, nullptr, nullptr,
                             reinterpret_cast<SampleDescriptionHandle>(sd), nullptr,
                             w.soundFrames, &count, nullptr),
              noErr);
    EXPECT_EQ(count, w.soundFrames); // across every chunk
    ASSERT_EQ(size_t(size), w.sound.size());
    EXPECT_EQ(std::memcmp(*data, w.sound.data(), w.sound.size()), 0);
    EXPECT_EQ((**sd).dataFormat, lc::FourCC("sowt"));
    EXPECT_EQ((**sd).sampleRate, 48000u << 16);
    DisposeHandle(reinterpret_cast<Handle>(sd));
    DisposeHandle(data);
    DisposeMovie(movie);
}

void ExpectProbeAgrees(const std::string &path, const Written &w)
{
    // Stream 1 is the video, since the sound track was created first.
    auto video = ProbePackets(path, 1);
    ASSERT_EQ(video.size(), w.frames.size());
    auto bytes = FileBytes(path);
    for (size_t i = 0; i < video.size(); ++i) {
        // pts is in the 2500 time scale, so packet i starts at 100 × i.
        EXPECT_EQ(video[i].pts, int64_t(100 * i));
        ASSERT_EQ(size_t(video[i].size), w.frames[i].size());
        // pos is a file offset, so the probed packet must sit at exactly the bytes WriteMovie
        // stored for that frame.
        EXPECT_EQ(std::memcmp(bytes.data() + video[i].pos, w.frames[i].data(), w.frames[i].size()),
                  0);
    }
    std::string pcm;
    // 'sowt' is signed 16-bit little-endian, so decoding to s16le must give the written bytes
    // unchanged.
    RunProgram({"ffmpeg", "-v", "error", "-i", path, "-map", "0:a:0", "-f", "s16le", "-"}, &pcm);
    ASSERT_EQ(pcm.size(), w.sound.size());
    EXPECT_EQ(std::memcmp(pcm.data(), w.sound.data(), pcm.size()), 0);
    std::string tc;
    RunProgram({"ffprobe", "-v", "error", "-show_entries", "stream_tags=timecode", "-of",
                "csv=p=0", path},
               &tc);
    // The timecode stored by AddTimecode must come back in ffprobe's stream tags as the record
    // WriteMovie passed.
    EXPECT_NE(tc.find("01:02:03:04"), std::string::npos) << tc;
}

TEST(MovieWriter, RoundTripThroughOurReaderAndFfmpeg)
{
    std::string path = ScratchDir() + "newmovie.mov";
    // 26 stale bytes at the path check that creating the movie replaces the old file rather than
    // writing over part of it.
    ASSERT_TRUE(lc::WriteWholeFile(path.c_str(), "stale content that must go", 26).ok());
    Written w = WriteMovie(path, 12);
    ExpectReadsBack(path, w);
    ExpectProbeAgrees(path, w);
    ExpectCleanInFfmpeg(path);
}

TEST(MovieWriter, SixtyFourBitChunkOffsets)
{
    // A threshold of 0 makes every chunk offset 64-bit; it is set back to UINT32_MAX straight
    // after writing so later tests write 32-bit offsets again.
    lc::media::SetChunkOffset64Threshold(0);
    std::string path = ScratchDir() + "newmovie.mov";
    Written w = WriteMovie(path, 6);
    lc::media::SetChunkOffset64Threshold(UINT32_MAX);
    auto bytes = FileBytes(path);
    std::string all(bytes.begin(), bytes.end());
    // The byte scan must find the 64-bit offset table and no 32-bit one.
    EXPECT_NE(all.find("co64"), std::string::npos);
    EXPECT_EQ(all.find("stco"), std::string::npos);
    ExpectReadsBack(path, w);
    ExpectProbeAgrees(path, w);
    ExpectCleanInFfmpeg(path);
}

// A movie file at path with one 2 x 2 'raw ' video track and its description.
struct RawMovie
{
    // ref and movie come from CreateMovieFile; desc is owned by the caller, who disposes it.
    short ref = 0;
    Movie movie = nullptr;
    Track track = nullptr;
    Media media = nullptr;
    ImageDescriptionHandle desc = nullptr;
};

RawMovie CreateRawMovie(const std::string &path, TimeScale scale)
{
    RawMovie r;
    unsigned char name[256];
    ToPascal(path, name);
    FSSpec spec;
    FSMakeFSSpec(0, 0, name, &spec);
    // On failure the EXPECT only records the error; callers check movie against null before going
    // on.
    EXPECT_EQ(CreateMovieFile(&spec, 0, 0, createMovieFileDeleteCurFile, &r.ref, &r.movie), noErr);
    r.track = NewMovieTrack(r.movie, FixRatio(2, 1), FixRatio(2, 1), 0);
    r.media = NewTrackMedia(r.track, VideoMediaType, scale, nullptr, 0);
    // 86 cleared bytes with idSize matching; 2 × 2 pixels at depth 24 make each raw sample 12
    // bytes, and clutID -1 means no colour table.
    r.desc = reinterpret_cast<ImageDescriptionHandle>(NewHandleClear(86));
    (**r.desc).idSize = 86;
    (**r.desc).cType = lc::FourCC("raw ");
    (**r.desc).width = 2;
    (**r.desc).height = 2;
    (**r.desc).depth = 24;
    (**r.desc).clutID = -1;
    return r;
}

TEST(MovieWriter, NewDescriptionOnlyWhenTheBytesDiffer)
{
    std::string path = ScratchDir() + "descs.mov";
    // 600 units per second, so a 20-unit sample is 1/30 s and 600 units of movie time is one
    // second.
    auto [ref, movie, track, media, desc] = CreateRawMovie(path, 600);
    ASSERT_NE(movie, nullptr);
    // 12 zero bytes: one 2 × 2 24-bit frame.
    Handle data = NewHandleClear(12);
    auto sdesc = reinterpret_cast<SampleDescriptionHandle>(desc);
    // Adding before BeginMediaEdits is refused.
    EXPECT_NE(AddMediaSample(media, data, 0, 12, 20, sdesc, 1, 0, nullptr), noErr);
    ASSERT_EQ(BeginMediaEdits(media), noErr);
    // -1 is a sentinel, so the check below shows that the call wrote the insertion time.
    TimeValue at = -1;
    EXPECT_EQ(AddMediaSample(media, data, 0, 12, 20, sdesc, 1, 0, &at), noErr);
    EXPECT_EQ(at, 0);
    // The data size is each sample's own: it makes no new description (JPEG frames of every
    // size share one).
    (**desc).dataSize = 12;
    // Same description bytes apart from dataSize, so the sample reuses description 1 and starts at
    // 20 after the first.
    EXPECT_EQ(AddMediaSample(media, data, 0, 12, 20, sdesc, 1, 0, &at), noErr);
    EXPECT_EQ(at, 20);
    EXPECT_EQ(GetMediaSampleDescriptionCount(media), 1);
    (**desc).spatialQuality = codecHighQuality;
    // Changing spatialQuality changes the description bytes, so a second description is added.
    EXPECT_EQ(AddMediaSample(media, data, 0, 12, 20, sdesc, 1, 0, nullptr), noErr);
    EXPECT_EQ(GetMediaSampleDescriptionCount(media), 2);
    // Bytes beyond the handle are refused.
    EXPECT_EQ(AddMediaSample(media, data, 4, 12, 20, sdesc, 1, 0, nullptr), paramErr);
    // Three samples of 20 give a media duration of 60.
    EndMediaEdits(media);
    // Edits in movie time: the media plays from 1 s, after an empty second.
    EXPECT_EQ(InsertMediaIntoTrack(track, 600, 0, 60, FixedOne), noErr);
    // Media time 0 to 61 runs past the 60 units of media, so the insert is refused.
    EXPECT_EQ(InsertMediaIntoTrack(track, 0, 0, 61, FixedOne), invalidTime);
    // Only a rate of one is accepted.
    EXPECT_EQ(InsertMediaIntoTrack(track, 0, 0, 60, FixedOne / 2), paramErr);
    // The empty second (600) plus the 60-unit edit gives 660.
    EXPECT_EQ(GetTrackDuration(track), 660);
    // Track time 599 falls in the empty edit, which maps to media time -1; 630 is 30 units into
    // the edit starting at 600, so media time 30.
    EXPECT_EQ(TrackTimeToMediaTime(599, track), -1);
    EXPECT_EQ(TrackTimeToMediaTime(630, track), 30);
    ASSERT_EQ(AddMovieResource(movie, ref, nullptr, nullptr), noErr);
    CloseMovieFile(ref);
    DisposeMovie(movie);
    DisposeHandle(data);
    DisposeHandle(reinterpret_cast<Handle>(desc));

    Movie back = nullptr;
    ASSERT_EQ(OpenMoviePath(path, &back), noErr);
    Track t = GetMovieIndTrack(back, 1);
    Media m = GetTrackMedia(t);
    EXPECT_EQ(GetMediaSampleDescriptionCount(m), 2);
    long index = 0;
    // Media time 45 is inside the third sample (40 to 60), which uses the second description;
    // indexes count from 1.
    ASSERT_EQ(GetMediaSample(m, nullptr, 0, nullptr, 45, nullptr, nullptr, nullptr, &index, 1,
                             nullptr, nullptr),
              noErr);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(TrackTimeToMediaTime(630, t), 30);
    EXPECT_EQ(GetMovieDuration(back), 660);
    DisposeMovie(back);
}

TEST(MovieWriter, CreateInMissingFolderFails)
{
    unsigned char name[256];
    ToPascal(ScratchDir() + "no/such/folder/newmovie.mov", name);
    FSSpec spec;
    // FSMakeFSSpec fails already, so CreateMovieFile gets an spec that was never filled in; it
    // must fail the same way and leave movie null.
    EXPECT_EQ(FSMakeFSSpec(0, 0, name, &spec), fnfErr);
    short ref = 0;
    Movie movie = nullptr;
    EXPECT_EQ(CreateMovieFile(&spec, 0, 0, createMovieFileDeleteCurFile, &ref, &movie), fnfErr);
    EXPECT_EQ(movie, nullptr);
}

} // namespace

namespace {

// Media data beyond 4 GB: the media data atom gets a 64-bit size and chunks 64-bit offsets.
// The gap is a hole in a sparse file, so no 4 GB are written.
TEST(MovieWriterLarge, DataBeyondFourGigabytes)
{
    // A 25-unit scale with samples of duration 1, so the two samples sit at media times 0 and 1.
    std::string path = ScratchDir() + "large.mov";
    auto [ref, movie, track, media, desc] = CreateRawMovie(path, 25);
    ASSERT_NE(movie, nullptr);
    Handle data = NewHandle(12);
    BeginMediaEdits(media);
    std::memset(*data, 0x11, 12);
    ASSERT_EQ(AddMediaSample(media, data, 0, 12, 1, reinterpret_cast<SampleDescriptionHandle>(desc),
                             1, 0, nullptr),
              noErr);
    // Moving the append position forward leaves a hole, so the second sample lands past 5 GiB
    // without that data being written.
    movie->appendAt += int64_t(5) << 30; // as if 5 GB of samples had been written
    std::memset(*data, 0x22, 12);
    ASSERT_EQ(AddMediaSample(media, data, 0, 12, 1, reinterpret_cast<SampleDescriptionHandle>(desc),
                             1, 0, nullptr),
              noErr);
    EndMediaEdits(media);
    InsertMediaIntoTrack(track, 0, 0, 2, FixedOne);
    ASSERT_EQ(AddMovieResource(movie, ref, nullptr, nullptr), noErr);
    CloseMovieFile(ref);
    DisposeMovie(movie);
    DisposeHandle(data);
    DisposeHandle(reinterpret_cast<Handle>(desc));

    Movie back = nullptr;
    ASSERT_EQ(OpenMoviePath(path, &back), noErr);
    Media m = GetTrackMedia(GetMovieIndTrack(back, 1));
    Handle out = NewHandle(0);
    long size = 0;
    // Media time 1 selects the second sample, whose bytes are all 0x22, proving its offset was
    // stored and read back as 64-bit.
    ASSERT_EQ(GetMediaSample(m, out, 0, &size, 1, nullptr, nullptr, nullptr, nullptr, 1, nullptr,
                             nullptr),
              noErr);
    ASSERT_EQ(size, 12);
    EXPECT_EQ(uint8_t((*out)[0]), 0x22);
    DisposeHandle(out);
    DisposeMovie(back);
    auto packets = ProbePackets(path, 0);
    ASSERT_EQ(packets.size(), 2u);
    // The probed file offset of the second packet must also be past 5 GiB.
    EXPECT_GT(packets[1].pos, int64_t(5) << 30);
    // The sparse file is deleted so the large file does not stay in the scratch folder.
    lc::DeletePath(path.c_str());
}

} // namespace
