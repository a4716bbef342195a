extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "platform/media/internal/movie_model.h"
#include "platform/sys/bytes.h"

// Importers for files that are not QuickTime movies: raw DV and DV AVI files (either kind, with
// their sound; demultiplexed by libavformat, a Type 2 file's tables taken from its index), AIFF
// sound and JPEG pictures. Each builds the same model a movie file gives, with the samples left in
// the file wherever the bytes allow.

namespace lc::media {
namespace {

constexpr uint32_t kMaxChunkFrames = 1u << 20;
constexpr int64_t kMaxJpegScan = int64_t(16) << 20; // markers before the frame header
constexpr TimeScale kPictureScale = 600;

OSErr Fail(std::string *why, OSErr code, const char *what)
{
    if (why && why->empty()) {
        *why = what;
    }
    return code;
}

std::vector<uint8_t> SoundDescriptionBytes(OSType format, int channels, int bits, uint32_t rate)
{
    auto h = reinterpret_cast<SoundDescriptionHandle>(NewHandleClear(36));
    if (!h) {
        return {};
    }
    (**h).descSize = 36;
    (**h).dataFormat = format;
    (**h).dataRefIndex = 1;
    (**h).numChannels = int16_t(channels);
    (**h).sampleSize = int16_t(bits);
    (**h).sampleRate = rate << 16;
    auto bytes = DescriptionToFile(SoundMediaType, reinterpret_cast<SampleDescriptionHandle>(h));
    DisposeHandle(reinterpret_cast<Handle>(h));
    return bytes;
}

std::vector<uint8_t> ImageDescriptionBytes(OSType codec, int width, int height, int32_t dataSize,
                                           const char *name)
{
    auto h = reinterpret_cast<ImageDescriptionHandle>(NewHandleClear(86));
    if (!h) {
        return {};
    }
    ImageDescription &d = **h;
    d.idSize = 86;
    d.cType = codec;
    d.dataRefIndex = 1;
    d.vendor = FourCC("appl");
    d.spatialQuality = 0x200;
    d.width = int16_t(width);
    d.height = int16_t(height);
    d.hRes = 72 << 16;
    d.vRes = 72 << 16;
    d.dataSize = dataSize;
    d.frameCount = 1;
    size_t n = std::min<size_t>(std::strlen(name), 31);
    d.name[0] = char(n);
    std::memcpy(d.name + 1, name, n);
    d.depth = 24;
    d.clutID = -1;
    auto bytes = DescriptionToFile(VideoMediaType, reinterpret_cast<SampleDescriptionHandle>(h));
    DisposeHandle(reinterpret_cast<Handle>(h));
    return bytes;
}

MediaRecord *AddTrack(MovieRecord *movie, OSType type, TimeScale scale, int width, int height)
{
    TrackRecord *t = NewTrackFor(movie, width << 16, height << 16,
                                 short(type == SoundMediaType ? 0x100 : 0));
    return t ? NewMediaFor(t, type, scale) : nullptr;
}

// Appends sound frames at offset of data file `data`, extending the last chunk when they follow.
void AddFrames(MediaRecord *m, uint8_t data, int64_t offset, uint32_t frames)
{
    const FrameLayout &l = m->layouts[0];
    if (!m->chunks.empty()) {
        ChunkEntry &c = m->chunks.back();
        if (c.data == data && c.offset + int64_t(c.frames) * l.bytesPerPacket == offset
            && c.frames + frames <= kMaxChunkFrames) {
            c.frames += frames;
            m->frameCount += frames;
            return;
        }
    }
    m->chunks.push_back({offset, m->frameCount, frames, 0, data});
    m->frameCount += frames;
}

// Every track plays its whole media from time 0.
void FinishMovie(MovieRecord *movie)
{
    for (auto &t : movie->tracks) {
        Edit e;
        e.mediaTime = 0;
        e.duration = ScaleTime(t->media->Duration(), movie->timeScale, t->media->timeScale);
        if (e.duration > 0) {
            t->edits.push_back(e);
        }
    }
}

// ---- AIFF ------------------------------------------------------------------------------------

double Extended80(const uint8_t *p)
{
    int exponent = ((p[0] & 0x7f) << 8) | p[1];
    uint64_t mantissa = 0;
    for (int i = 0; i < 8; ++i) {
        mantissa = (mantissa << 8) | p[2 + i];
    }
    if (exponent == 0 && mantissa == 0) {
        return 0;
    }
    double v = std::ldexp(double(mantissa), exponent - 16383 - 63);
    return (p[0] & 0x80) ? -v : v;
}

OSErr ImportAiff(const std::shared_ptr<DataFile> &file, int64_t fileSize, bool aifc, Movie *out,
                 std::string *why)
{
    int channels = 0, bits = 0;
    uint32_t frames = 0;
    double rate = 0;
    OSType format = FourCC("twos");
    int64_t dataAt = -1, dataBytes = 0;
    int64_t pos = 12;
    while (fileSize - pos >= 8) {
        uint8_t h[8];
        if (!file->ReadAt(pos, h, 8)) {
            return Fail(why, ioErr, "cannot read AIFF chunk");
        }
        uint32_t type = LoadU32be(h); // chunk id, then its size
        int64_t size = LoadU32be(h + 4);
        int64_t body = pos + 8;
        int64_t avail = fileSize - body;
        if (type == FourCC("COMM")) {
            uint8_t c[22] = {};
            size_t n = size_t(std::min<int64_t>(22, std::min(size, avail)));
            if (size < 18 || avail < 18 || !file->ReadAt(body, c, n)) {
                return Fail(why, badFormat, "truncated AIFF COMM chunk");
            }
            channels = int16_t(LoadU16be(c));
            frames = LoadU32be(c + 2);
            bits = int16_t(LoadU16be(c + 6));
            rate = Extended80(c + 8);
            if (aifc) {
                if (size < 22 || avail < 22) {
                    return Fail(why, badFormat, "truncated AIFC COMM chunk");
                }
                OSType compression = LoadU32be(c + 18);
                if (compression == FourCC("sowt")) {
                    format = FourCC("sowt");
                } else if (compression != FourCC("NONE") && compression != FourCC("twos")) {
                    return Fail(why, badFormat, "compressed AIFC sound");
                }
            }
        } else if (type == FourCC("SSND")) {
            uint8_t s[8];
            if (size < 8 || avail < 8 || !file->ReadAt(body, s, 8)) {
                return Fail(why, badFormat, "truncated AIFF SSND chunk");
            }
            int64_t offset = LoadU32be(s);
            dataAt = body + 8 + offset;
            dataBytes = std::min(size, avail) - 8 - offset;
        }
        pos = body + size + (size & 1);
    }
    if (channels < 1 || channels > 16 || bits < 8 || bits > 32 || !(rate >= 1 && rate <= 768000)
        || dataAt < 0 || dataBytes <= 0) {
        return Fail(why, badFormat, "AIFF file without usable sound");
    }
    uint32_t frameBytes = uint32_t(channels * ((bits + 7) / 8));
    int64_t held = dataBytes / frameBytes;
    int64_t total = std::min<int64_t>(frames, held);
    if (total <= 0 || total > INT32_MAX) {
        return Fail(why, badFormat, "AIFF file without usable sound");
    }
    auto movie = std::make_unique<MovieRecord>();
    MediaRecord *m = AddTrack(movie.get(), SoundMediaType, TimeScale(std::lround(rate)), 0, 0);
    m->files.push_back(file);
    m->descriptions.push_back(SoundDescriptionBytes(format, channels, bits, uint32_t(std::lround(rate))));
    m->layouts.push_back({frameBytes, 1});
    for (int64_t at = 0; at < total; at += kMaxChunkFrames) {
        uint32_t n = uint32_t(std::min<int64_t>(kMaxChunkFrames, total - at));
        m->chunks.push_back({dataAt + at * frameBytes, at, n, 0, 0});
    }
    m->frameCount = total;
    FinishMovie(movie.get());
    *out = movie.release();
    return noErr;
}

// ---- JPEG ------------------------------------------------------------------------------------

OSErr ImportJpeg(const std::shared_ptr<DataFile> &file, int64_t fileSize, Movie *out,
                 std::string *why)
{
    // Walk the markers to the frame header for the picture's size.
    int64_t pos = 2;
    int width = 0, height = 0;
    int64_t limit = std::min(fileSize, kMaxJpegScan);
    while (limit - pos >= 4) {
        uint8_t m[4];
        if (!file->ReadAt(pos, m, 4)) {
            return Fail(why, ioErr, "cannot read JPEG marker");
        }
        if (m[0] != 0xff) {
            return Fail(why, badFormat, "bad JPEG marker");
        }
        if (m[1] == 0xff) {
            ++pos; // fill byte
            continue;
        }
        int64_t length = LoadU16be(m + 2);
        bool frameHeader = m[1] >= 0xc0 && m[1] <= 0xcf && m[1] != 0xc4 && m[1] != 0xc8
                           && m[1] != 0xcc;
        if (frameHeader) {
            uint8_t f[5];
            if (length < 7 || limit - pos < 9 || !file->ReadAt(pos + 4, f, 5)) {
                return Fail(why, badFormat, "truncated JPEG frame header");
            }
            height = LoadU16be(f + 1);
            width = LoadU16be(f + 3);
            break;
        }
        if (m[1] == 0xda || m[1] == 0xd9 || length < 2) {
            break;
        }
        pos += 2 + length;
    }
    if (width < 1 || height < 1 || width > 32767 || height > 32767 || fileSize > INT32_MAX) {
        return Fail(why, badFormat, "JPEG picture without a usable frame header");
    }
    auto movie = std::make_unique<MovieRecord>();
    MediaRecord *m = AddTrack(movie.get(), VideoMediaType, kPictureScale, width, height);
    m->files.push_back(file);
    m->descriptions.push_back(ImageDescriptionBytes(FourCC("jpeg"), width, height,
                                                    int32_t(fileSize), "Photo - JPEG"));
    SampleEntry s;
    s.offset = 0;
    s.size = uint32_t(fileSize);
    s.duration = kPictureScale;
    m->samples.push_back(s);
    FinishMovie(movie.get());
    *out = movie.release();
    return noErr;
}

// ---- DV, raw and in AVI ------------------------------------------------------------------------

struct DvKind
{
    OSType codec;
    const char *name;
};

DvKind DvKindFor(int frameBytes, int height)
{
    switch (frameBytes) {
    case 120000:
        return {FourCC("dvc "), "DV - NTSC"};
    case 144000:
        return {FourCC("dvcp"), "DV - PAL"};
    case 240000:
        return height >= 700 ? DvKind{FourCC("dvhp"), "DVCPRO HD 720p60"}
                             : DvKind{FourCC("dv5n"), "DVCPRO50 - NTSC"};
    case 288000:
        return {FourCC("dv5p"), "DVCPRO50 - PAL"};
    case 480000:
        return height == 720 ? DvKind{FourCC("dvhp"), "DVCPRO HD 720p60"}
                             : DvKind{FourCC("dvh6"), "DVCPRO HD 1080i60"};
    case 576000:
        return {FourCC("dvh5"), "DVCPRO HD 1080i50"};
    default:
        return {0, ""};
    }
}

struct FormatContext
{
    AVFormatContext *ctx = nullptr;
    ~FormatContext() { avformat_close_input(&ctx); }
};

struct Packet
{
    AVPacket *pkt = av_packet_alloc();
    ~Packet() { av_packet_free(&pkt); }
};

std::atomic<AviTables> g_aviTables{AviTables::IndexOrScan};

// Opens (or opens again) the demultiplexer on path and finds its streams.
OSErr OpenDemuxer(const std::string &path, FormatContext *f, std::string *why)
{
    avformat_close_input(&f->ctx);
    if (avformat_open_input(&f->ctx, path.c_str(), nullptr, nullptr) < 0) {
        return Fail(why, badFormat, "not a movie the importers know");
    }
    if (avformat_find_stream_info(f->ctx, nullptr) < 0) {
        return Fail(why, badFormat, "no streams found");
    }
    return noErr;
}

// Whether the file holds a packet's bytes at offset. Head and tail are compared: DV headers
// repeat from frame to frame, the tail not.
bool FileHolds(const DataFile &file, int64_t offset, const AVPacket *pkt,
               std::vector<uint8_t> *check)
{
    size_t probe = std::min<size_t>(size_t(pkt->size), 128);
    size_t tail = size_t(pkt->size) - probe;
    check->resize(2 * probe);
    return file.ReadAt(offset, check->data(), probe)
           && file.ReadAt(offset + int64_t(tail), check->data() + probe, probe)
           && std::memcmp(check->data(), pkt->data, probe) == 0
           && std::memcmp(check->data() + probe, pkt->data + tail, probe) == 0;
}

// The tracks being built and what the frames found so far tell.
struct DvTables
{
    MediaRecord *vm = nullptr;
    MediaRecord *am = nullptr; // null: no sound stream
    int video = -1, audio = -1;
    TimeValue frameDuration = 0;
    int frameBytes = 0; // bytes of the first frame
};

// Every packet read: frames stay in the file where its bytes are the packet's, else they are
// copied to a scratch file with all of the sound. Raw DV, AVI files without a usable index and
// Type 1 AVI files (whose sound the demultiplexer takes out of the DV frames) are read so.
OSErr TablesFromPackets(AVFormatContext *ctx, const std::shared_ptr<DataFile> &file, DvTables *t,
                        std::string *why)
{
    MediaRecord *vm = t->vm, *am = t->am;
    std::shared_ptr<DataFile> scratch;
    int64_t scratchEnd = 0;
    auto needScratch = [&](MediaRecord *m) -> uint8_t {
        if (!scratch) {
            scratch = DataFile::Temporary();
        }
        for (uint8_t i = 0; i < m->files.size(); ++i) {
            if (m->files[i] == scratch) {
                return i;
            }
        }
        m->files.push_back(scratch);
        return uint8_t(m->files.size() - 1);
    };

    Packet packet;
    std::vector<uint8_t> check;
    int64_t posDelta = -1; // packet data = file bytes at pos + delta
    OSErr err = noErr;
    while (av_read_frame(ctx, packet.pkt) >= 0) {
        AVPacket *pkt = packet.pkt;
        if (pkt->stream_index == t->video && pkt->size > 0) {
            if (t->frameBytes == 0) {
                t->frameBytes = pkt->size;
            }
            if (vm->samples.size() >= size_t(kMaxSamples)
                || int64_t(vm->samples.size() + 1) * t->frameDuration > INT32_MAX) {
                av_packet_unref(pkt);
                break;
            }
            int64_t at = -1;
            for (int64_t delta : {posDelta, int64_t(0), int64_t(8)}) {
                if (delta >= 0 && pkt->pos >= 0
                    && FileHolds(*file, pkt->pos + delta, pkt, &check)) {
                    at = pkt->pos + delta;
                    posDelta = delta;
                    break;
                }
            }
            SampleEntry s;
            s.size = uint32_t(pkt->size);
            s.time = TimeValue(int64_t(vm->samples.size()) * t->frameDuration);
            s.duration = t->frameDuration;
            if (at >= 0) {
                s.offset = at;
            } else {
                s.data = needScratch(vm);
                if (!scratch || !scratch->WriteAt(scratchEnd, pkt->data, size_t(pkt->size), &err)) {
                    av_packet_unref(pkt);
                    return Fail(why, err != noErr ? err : OSErr(ioErr), "cannot keep DV frames");
                }
                s.offset = scratchEnd;
                scratchEnd += pkt->size;
            }
            vm->samples.push_back(s);
        } else if (am && pkt->stream_index == t->audio && pkt->size > 0) {
            uint32_t bytesPerFrame = am->layouts[0].bytesPerPacket;
            uint32_t frames = uint32_t(pkt->size) / bytesPerFrame;
            if (frames > 0 && am->frameCount + frames <= INT32_MAX) {
                uint8_t data = needScratch(am);
                if (!scratch
                    || !scratch->WriteAt(scratchEnd, pkt->data, size_t(frames) * bytesPerFrame,
                                         &err)) {
                    av_packet_unref(pkt);
                    return Fail(why, err != noErr ? err : OSErr(ioErr), "cannot keep DV sound");
                }
                AddFrames(am, data, scratchEnd, frames);
                scratchEnd += int64_t(frames) * bytesPerFrame;
            }
        }
        av_packet_unref(pkt);
    }
    return noErr;
}

// A data chunk of an AVI stream as its index gives it.
struct IndexedChunk
{
    int64_t at = 0;   // the chunk's header; its data follow
    int64_t size = 0; // bytes of data
};

constexpr int64_t kChunkHeader = 8;     // id and size
constexpr int kMaxGapChunks = 256;      // chunks stepped over between two indexed ones
constexpr int kMaxPacketsToFrame = 256; // packets read to meet a frame

// A stream's index, when every entry lies inside the file and after the one before (entries in
// file order, as reading the file meets them); else empty.
std::vector<IndexedChunk> StreamIndex(AVStream *s, int64_t fileSize, int64_t cap)
{
    int n = avformat_index_get_entries_count(s);
    if (n <= 0 || n > cap) {
        return {};
    }
    std::vector<IndexedChunk> out;
    out.reserve(size_t(n));
    int64_t end = 0;
    for (int i = 0; i < n; ++i) {
        const AVIndexEntry *e = avformat_index_get_entry(s, i);
        if (!e || e->pos < end || e->size < 0 || e->pos > fileSize - kChunkHeader - e->size) {
            return {};
        }
        out.push_back({e->pos, e->size});
        end = e->pos + kChunkHeader + e->size;
    }
    return out;
}

// Whether id names a data chunk of stream n: two digits, then "dc" or "db" (video) or "wb".
bool IsDataChunk(uint32_t id, int n, bool video)
{
    uint32_t digits = uint32_t('0' + n / 10) << 24 | uint32_t('0' + n % 10) << 16;
    uint32_t kind = id & 0xffff;
    bool kindOk =
        video ? kind == ('d' << 8 | 'c') || kind == ('d' << 8 | 'b') : kind == ('w' << 8 | 'b');
    return (id & 0xffff0000) == digits && kindOk;
}

// Whether the chunk at c has the id of stream n's data and the index's size.
bool ChunkHeaderAgrees(const DataFile &file, const IndexedChunk &c, int n, bool video)
{
    uint8_t h[kChunkHeader];
    return file.ReadAt(c.at, h, sizeof h) && IsDataChunk(LoadU32be(h), n, video)
           && LoadU32le(h + 4) == c.size;
}

// Whether the bytes from `from` to `to`, between indexed chunks, hold no data of the two streams
// that the index leaves out: RIFF lists and 'movi' and 'rec ' lists are entered, other chunks
// stepped over, and none may run into the next indexed chunk (a pad byte aside).
bool GapHoldsNoData(const DataFile &file, int64_t from, int64_t to, const DvTables &t)
{
    int64_t p = from;
    for (int step = 0; to - p >= kChunkHeader; ++step) {
        uint8_t h[12] = {};
        size_t n = size_t(std::min<int64_t>(to - p, sizeof h));
        if (step == kMaxGapChunks || !file.ReadAt(p, h, n)) {
            return false;
        }
        ByteReader r(h, n);
        uint32_t id = r.fourcc();
        int64_t size = r.u32le();
        uint32_t listType = r.fourcc();
        if (size > 0
            && (IsDataChunk(id, t.video, true) || (t.am && IsDataChunk(id, t.audio, false)))) {
            return false;
        }
        if (n == sizeof h
            && (id == FourCC("RIFF")
                || (id == FourCC("LIST")
                    && (listType == FourCC("movi") || listType == FourCC("rec "))))) {
            p += sizeof h;
        } else {
            p += kChunkHeader + size + (size & 1);
        }
    }
    return p <= to + 1;
}

// Outcome of building the tables from the index.
enum class IndexUse {
    Built,
    Unusable,      // nothing read through the demultiplexer
    UnusableMoved, // packets were read: open the demultiplexer again before reading them all
};

// The frames and sound of a Type 2 DV AVI file from the demultiplexer's index (idx1 or OpenDML),
// without reading them: the frames and the PCM sound stay where they are in the file. The index
// is used only when it checks out against the file: every chunk inside it, in file order, none
// overlapping, no data chunk of the two streams between them left out, the first and last chunk
// headers of each stream naming the stream and the size, and the first and last frames' bytes
// the demultiplexer's packets. Counts and limits come out as reading every packet gives them.
IndexUse TablesFromIndex(AVFormatContext *ctx, const std::shared_ptr<DataFile> &file, DvTables *t)
{
    const AVStream *vs = ctx->streams[t->video];
    // Type 1 files give a video stream made from the DV frames, without a codec tag.
    if (std::strcmp(ctx->iformat->name, "avi") != 0 || vs->codecpar->codec_tag == 0 || t->video > 99
        || t->audio > 99) {
        return IndexUse::Unusable;
    }
    int64_t fileSize = file->Size();
    std::vector<IndexedChunk> frames = StreamIndex(ctx->streams[t->video], fileSize, kMaxSamples);
    if (frames.empty() || !ChunkHeaderAgrees(*file, frames.front(), t->video, true)
        || !ChunkHeaderAgrees(*file, frames.back(), t->video, true)) {
        return IndexUse::Unusable;
    }
    std::vector<IndexedChunk> sound;
    uint32_t bytesPerFrame = 0;
    if (t->am) {
        bytesPerFrame = t->am->layouts[0].bytesPerPacket;
        // Packets are cut at multiples of the block size: frames per packet equal frames per
        // chunk only when the block is one frame.
        if (ctx->streams[t->audio]->codecpar->block_align != int(bytesPerFrame)) {
            return IndexUse::Unusable;
        }
        sound = StreamIndex(ctx->streams[t->audio], fileSize, kMaxChunks);
        if (sound.empty() || !ChunkHeaderAgrees(*file, sound.front(), t->audio, false)
            || !ChunkHeaderAgrees(*file, sound.back(), t->audio, false)) {
            return IndexUse::Unusable;
        }
    }
    // Past the limits the packets cut the movie short; leave that to them.
    int64_t frameCount = 0, soundFrames = 0;
    for (const IndexedChunk &c : frames) {
        frameCount += c.size > 0;
    }
    for (const IndexedChunk &c : sound) {
        soundFrames += c.size / bytesPerFrame;
    }
    if (frameCount == 0 || frameCount > kMaxSamples || frameCount * t->frameDuration > INT32_MAX
        || soundFrames > INT32_MAX) {
        return IndexUse::Unusable;
    }
    // Both streams' chunks in file order: none overlaps another, and what lies between them,
    // before the first and after the last holds none of their data.
    std::vector<IndexedChunk> all(frames);
    all.insert(all.end(), sound.begin(), sound.end());
    std::sort(all.begin(), all.end(),
              [](const IndexedChunk &a, const IndexedChunk &b) { return a.at < b.at; });
    int64_t end = 0;
    for (const IndexedChunk &c : all) {
        if (c.at < end || (c.at - end > kChunkHeader && !GapHoldsNoData(*file, end, c.at, *t))) {
            return IndexUse::Unusable;
        }
        end = c.at + kChunkHeader + c.size;
    }
    if (fileSize - end > kChunkHeader && !GapHoldsNoData(*file, end, fileSize, *t)) {
        return IndexUse::Unusable;
    }
    // The demultiplexer's first and last frames are the file's bytes there.
    auto firstFrame = std::find_if(frames.begin(), frames.end(),
                                   [](const IndexedChunk &c) { return c.size > 0; });
    auto lastFrame = std::find_if(frames.rbegin(), frames.rend(),
                                  [](const IndexedChunk &c) { return c.size > 0; });
    Packet packet;
    std::vector<uint8_t> check;
    auto nextFrameIs = [&](const IndexedChunk &c) {
        for (int read = 0; read < kMaxPacketsToFrame && av_read_frame(ctx, packet.pkt) >= 0;
             ++read) {
            AVPacket *pkt = packet.pkt;
            if (pkt->stream_index == t->video && pkt->size > 0) {
                bool same = pkt->size == c.size && pkt->pos == c.at + kChunkHeader
                            && FileHolds(*file, pkt->pos, pkt, &check);
                av_packet_unref(pkt);
                return same;
            }
            av_packet_unref(pkt);
        }
        return false;
    };
    const AVIndexEntry *last =
        avformat_index_get_entry(ctx->streams[t->video], int(frames.rend() - lastFrame) - 1);
    if (!nextFrameIs(*firstFrame) || !last
        || av_seek_frame(ctx, t->video, last->timestamp, AVSEEK_FLAG_ANY) < 0
        || !nextFrameIs(*lastFrame)) {
        return IndexUse::UnusableMoved;
    }

    // The tables, the frames numbered as they come.
    t->frameBytes = int(firstFrame->size);
    for (const IndexedChunk &c : frames) {
        if (c.size > 0) {
            SampleEntry s;
            s.offset = c.at + kChunkHeader;
            s.size = uint32_t(c.size);
            s.time = TimeValue(int64_t(t->vm->samples.size()) * t->frameDuration);
            s.duration = t->frameDuration;
            t->vm->samples.push_back(s);
        }
    }
    if (t->am) {
        t->am->files.push_back(file);
        for (const IndexedChunk &c : sound) {
            uint32_t n = uint32_t(c.size / bytesPerFrame);
            if (n > 0) {
                AddFrames(t->am, 0, c.at + kChunkHeader, n);
            }
        }
    }
    return IndexUse::Built;
}

OSErr ImportWithDemuxer(const std::shared_ptr<DataFile> &file, Movie *out, std::string *why)
{
    if (file->path().empty()) {
        return Fail(why, badFormat, "no path for the demultiplexer");
    }
    FormatContext f;
    if (OSErr err = OpenDemuxer(file->path(), &f, why); err != noErr) {
        return err;
    }
    int video = -1, audio = -1;
    for (unsigned i = 0; i < f.ctx->nb_streams; ++i) {
        const AVCodecParameters *p = f.ctx->streams[i]->codecpar;
        if (video < 0 && p->codec_id == AV_CODEC_ID_DVVIDEO) {
            video = int(i);
        }
        if (audio < 0
            && (p->codec_id == AV_CODEC_ID_PCM_S16LE || p->codec_id == AV_CODEC_ID_PCM_S16BE)
            && p->ch_layout.nb_channels >= 1 && p->ch_layout.nb_channels <= 16
            && p->sample_rate >= 1 && p->sample_rate <= 768000) {
            audio = int(i);
        }
    }
    if (video < 0) {
        return Fail(why, badFormat, "no DV video");
    }
    const AVStream *vs = f.ctx->streams[video];
    AVRational rate = vs->r_frame_rate.num > 0 && vs->r_frame_rate.den > 0 ? vs->r_frame_rate
                                                                           : vs->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0 || rate.num > 1000000 || rate.den > 100000) {
        return Fail(why, badFormat, "DV video without a frame rate");
    }
    // Whole-number rates get a scale of 100 units a frame (25 frames/s: 2500 and 100).
    int k = rate.den == 1 ? 100 : 1;
    TimeScale scale = TimeScale(int64_t(rate.num) * k);

    auto movie = std::make_unique<MovieRecord>();
    movie->timeScale = scale;
    int width = vs->codecpar->width, height = vs->codecpar->height;
    DvTables t;
    t.video = video;
    t.audio = audio;
    t.frameDuration = TimeValue(int64_t(rate.den) * k);
    t.vm = AddTrack(movie.get(), VideoMediaType, scale, width, height);
    t.vm->files.push_back(file);
    if (audio >= 0) {
        const AVCodecParameters *p = f.ctx->streams[audio]->codecpar;
        t.am = AddTrack(movie.get(), SoundMediaType, p->sample_rate, 0, 0);
        bool little = p->codec_id == AV_CODEC_ID_PCM_S16LE;
        t.am->descriptions.push_back(SoundDescriptionBytes(FourCC(little ? "sowt" : "twos"),
                                                           p->ch_layout.nb_channels, 16,
                                                           uint32_t(p->sample_rate)));
        t.am->layouts.push_back({uint32_t(2 * p->ch_layout.nb_channels), 1});
    }

    AviTables how = g_aviTables.load(std::memory_order_relaxed);
    IndexUse use = how == AviTables::Scan ? IndexUse::Unusable : TablesFromIndex(f.ctx, file, &t);
    if (use != IndexUse::Built) {
        if (how == AviTables::IndexOnly) {
            return Fail(why, badFormat, "no usable AVI index");
        }
        if (use == IndexUse::UnusableMoved) {
            if (OSErr err = OpenDemuxer(file->path(), &f, why); err != noErr) {
                return err;
            }
        }
        if (OSErr err = TablesFromPackets(f.ctx, file, &t, why); err != noErr) {
            return err;
        }
    }
    if (t.vm->samples.empty()) {
        return Fail(why, badFormat, "no DV frames");
    }
    DvKind kind = DvKindFor(t.frameBytes, height);
    if (kind.codec == 0) {
        return Fail(why, badFormat, "DV frames of an unknown size");
    }
    t.vm->descriptions.push_back(
        ImageDescriptionBytes(kind.codec, width, height, t.frameBytes, kind.name));
    if (t.am && t.am->chunks.empty()) {
        movie->tracks.pop_back(); // a sound stream without samples
    }
    FinishMovie(movie.get());
    *out = movie.release();
    return noErr;
}

} // namespace

void SetAviTables(AviTables how)
{
    g_aviTables.store(how, std::memory_order_relaxed);
}

OSErr ImportMovie(const std::shared_ptr<DataFile> &file, Movie *out, std::string *why)
{
    int64_t size = file->Size();
    uint8_t h[12] = {};
    if (size < 12 || !file->ReadAt(0, h, 12)) {
        return Fail(why, badFormat, "file too short for a movie");
    }
    uint32_t a = LoadU32be(h), b = LoadU32be(h + 8);
    if (a == FourCC("FORM") && (b == FourCC("AIFF") || b == FourCC("AIFC"))) {
        return ImportAiff(file, size, b == FourCC("AIFC"), out, why);
    }
    if (h[0] == 0xff && h[1] == 0xd8 && h[2] == 0xff) {
        return ImportJpeg(file, size, out, why);
    }
    bool avi = a == FourCC("RIFF") && b == FourCC("AVI ");
    // A DV file starts with the header block of the first DIF sequence.
    bool dv = (h[0] & 0xe0) == 0 && (h[1] >> 4) == 0 && h[2] == 0 && size >= 120000;
    if (avi || dv) {
        return ImportWithDemuxer(file, out, why);
    }
    return Fail(why, badFormat, "not a movie the importers know");
}

} // namespace lc::media
