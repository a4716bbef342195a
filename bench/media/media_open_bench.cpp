// Time and bytes read to open a DV AVI file as a movie (OpenMovieFile, NewMovieFromFile), as the
// movie object opens a source and a reopened result, beside the time ffprobe takes to list the
// same file's streams. Bytes and reads are this process's (/proc/self/io), page cache warm.
// Usage: media_open_bench [movie.avi]; without a movie it makes a 5-minute PAL DV AVI with ffmpeg
// (20 s of moving pictures and a tone, copied 15 times over).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench_run.h"
#include "platform/media/movies.h"

namespace {

constexpr int kRounds = 5;

// Bytes read and read calls of this process so far.
void ReadCounts(long long *bytes, long long *calls)
{
    *bytes = *calls = 0;
    FILE *f = std::fopen("/proc/self/io", "r");
    if (!f) {
        return;
    }
    char line[128];
    while (std::fgets(line, sizeof line, f)) {
        std::sscanf(line, "rchar: %lld", bytes);
        std::sscanf(line, "syscr: %lld", calls);
    }
    std::fclose(f);
}

bool MakeSource(const std::string &path)
{
    std::string part = path + ".20s.avi";
    bool made = Run({"ffmpeg",
                     "-nostdin",
                     "-v",
                     "error",
                     "-y",
                     "-f",
                     "lavfi",
                     "-i",
                     "testsrc2=size=720x576:rate=25",
                     "-f",
                     "lavfi",
                     "-i",
                     "sine=frequency=440:sample_rate=48000",
                     "-t",
                     "20",
                     "-ac",
                     "2",
                     "-c:v",
                     "dvvideo",
                     "-pix_fmt",
                     "yuv420p",
                     "-c:a",
                     "pcm_s16le",
                     part})
                    == 0
                && Run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-stream_loop", "14", "-i", part,
                        "-c", "copy", path})
                       == 0;
    unlink(part.c_str());
    return made;
}

} // namespace

int main(int argc, char **argv)
{
    std::string path;
    if (argc > 1) {
        path = argv[1];
    } else {
        path = TempPath("media_open_bench_pal_dv_5min.avi");
        if (access(path.c_str(), R_OK) != 0 && !MakeSource(path)) {
            std::fprintf(stderr, "could not make %s with ffmpeg\n", path.c_str());
            return 1;
        }
    }
    unsigned char name[256];
    name[0] = uint8_t(std::min<size_t>(path.size(), 255));
    std::memcpy(name + 1, path.data(), name[0]);
    FSSpec spec;
    FSMakeFSSpec(0, 0, name, &spec);

    std::vector<double> times;
    long long bytes = 0, calls = 0;
    long frames = 0;
    for (int round = 0; round < kRounds; ++round) {
        long long bytes0, calls0, bytes1, calls1;
        ReadCounts(&bytes0, &calls0);
        auto start = std::chrono::steady_clock::now();
        short ref = 0;
        Movie movie = nullptr;
        if (OpenMovieFile(&spec, &ref, fsRdPerm) != noErr
            || NewMovieFromFile(&movie, ref, nullptr, nullptr, newMovieActive, nullptr) != noErr) {
            std::fprintf(stderr, "cannot open %s (%d)\n", path.c_str(), GetMoviesError());
            return 1;
        }
        CloseMovieFile(ref);
        times.push_back(Seconds(start));
        ReadCounts(&bytes1, &calls1);
        bytes = bytes1 - bytes0;
        calls = calls1 - calls0;
        frames = GetMediaSampleCount(GetTrackMedia(
            GetMovieIndTrackType(movie, 1, VisualMediaCharacteristic, movieTrackCharacteristic)));
        DisposeMovie(movie);
    }
    std::sort(times.begin(), times.end());

    std::vector<double> probe;
    for (int round = 0; round < kRounds; ++round) {
        auto start = std::chrono::steady_clock::now();
        if (Run({"ffprobe", "-v", "error", "-show_streams", "-o", "/dev/null", path}) != 0) {
            break;
        }
        probe.push_back(Seconds(start));
    }
    std::sort(probe.begin(), probe.end());

    std::printf("%s: %ld frames\n", path.c_str(), frames);
    std::printf("open as a movie: %.4f s (median of %d), %lld bytes in %lld reads\n",
                times[times.size() / 2], kRounds, bytes, calls);
    if (!probe.empty()) {
        std::printf("ffprobe -show_streams: %.4f s (median of %zu)\n", probe[probe.size() / 2],
                    probe.size());
    }
    return 0;
}
