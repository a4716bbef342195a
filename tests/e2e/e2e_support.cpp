/*
 * Support for end-to-end tests that run the loomcut-run runner as a child process and check what
 * it writes, using ffprobe and ffmpeg. RunnerTest::SetUp makes a temporary folder and resets the
 * options to write into it. Each RunApp call writes those options to the folder's options file,
 * then RunLoomcut starts the runner and sorts its tagged output lines into a RunnerResult. Run is
 * the one way every tool is started: Probe, the decode and md5 helpers and the sound helpers all
 * build an ffmpeg or ffprobe command line and parse its captured standard output. Picture, Psnr,
 * BestMatch and MatchFrames compare decoded frames, or their fields, within a window around each
 * frame's expected source position; FlashFrames and BeepTimes find the marks that
 * ExpectBeepsOnFlashes lines up.
 */
#include "tests/e2e/e2e_support.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/options_file.h"
#include "platform/sys/text.h"
#include "tests/support/fixture_script.h"

namespace e2e {

namespace {

// Lines of text, without their ends.
std::vector<std::string> Lines(const std::string &text)
{
    // A final piece without a newline still becomes a line, "a\n" gives one line rather than two,
    // and empty text gives none; empty lines in the middle are kept as "".
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The runner prints line breaks of a box as "\n".
std::string Unescaped(const std::string &s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // Only a backslash followed by 'n' is turned into a line break; any other backslash,
        // including a lone one at the end, is copied as it is.
        if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

bool StartsWith(const std::string &s, const char *prefix)
{
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// The md5 column of ffmpeg's framemd5 lines.
std::vector<std::string> Md5Column(const std::string &text)
{
    std::vector<std::string> sums;
    for (const std::string &line : Lines(text)) {
        if (!line.empty() && line[0] != '#') {
            // A line with no comma is kept whole, because npos + 1 wraps round to 0.
            sums.push_back(line.substr(line.rfind(',') + 1));
        }
    }
    return sums;
}

} // namespace

std::string FixtureFolder(const char *script, const char *folder)
{
    const std::string out = std::string(LC_BINARY_DIR) + "/fixtures/" + folder;
    const std::string path = std::string(LC_SOURCE_DIR) + "/tests/fixtures/" + script;
    // The script runs as "sh script out", with the .made file in the output folder as its marker.
    // On failure only a non-fatal failure is recorded, and the folder is still returned.
    if (!lc_test::MakeFixturesOnce(out, out + "/.made", path, {"sh", path, out})) {
        ADD_FAILURE() << script << " failed";
    }
    return out;
}

std::string Fixture(const char *name)
{
    // The static local means FixtureFolder runs only on the first call in each process.
    static const std::string dir = FixtureFolder("e2e_make_fixtures.sh", "e2e");
    return dir + "/" + name;
}

std::string MpegFixture(const char *name)
{
    static const std::string dir = FixtureFolder("e2e_mpeg_make_fixtures.sh", "e2e_mpeg");
    return dir + "/" + name;
}

bool Run(const std::vector<std::string> &argv, std::string *output, std::string *errors,
         const LineWatcher &onLine)
{
    // These pointers point into argv's strings, which stay alive until after execvp.
    std::vector<char *> args;
    for (const std::string &a : argv) {
        args.push_back(const_cast<char *>(a.c_str()));
    }
    args.push_back(nullptr);
    int out[2], err[2];
    if (pipe(out) != 0) {
        return false;
    }
    if (pipe(err) != 0) {
        close(out[0]);
        close(out[1]);
        return false;
    }
    pid_t pid = fork();
    if (pid == 0) {
        // In the child, the write ends become its stdout and stderr, and every pipe end is then
        // closed so only the duplicates stay open.
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(out[1]);
        close(err[0]);
        close(err[1]);
        execvp(args[0], args.data());
        // If exec fails, exit code 127 makes the parent's status check fail, so Run returns false.
        _exit(127);
    }
    // The parent closes its copies of the write ends; otherwise the reads would never see end of
    // file once the child exits.
    close(out[1]);
    close(err[1]);
    // Both streams at once, so neither pipe fills while the other is read.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string seen; // the standard output as it comes, for onLine
    // Standard output still goes to a local buffer when the caller passes no output string, so
    // onLine can see it; standard error is dropped when errors is null.
    std::string *sinks[2] = {output ? output : &seen, errors};
    size_t lineStart = 0;
    int open = 2;
    char buf[65536];
    while (open > 0 && poll(fds, 2, -1) > 0) {
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
                continue;
            }
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                if (sinks[i]) {
                    sinks[i]->append(buf, size_t(n));
                }
                // lineStart marks the first byte not yet passed to onLine, so each complete line
                // is delivered once, as soon as its newline arrives. A last line with no newline
                // is never delivered.
                for (size_t end; i == 0 && onLine
                                 && (end = sinks[0]->find('\n', lineStart)) != std::string::npos;
                     lineStart = end + 1) {
                    onLine(sinks[0]->substr(lineStart, end - lineStart));
                }
            } else {
                // A read of zero bytes (end of file) or a failed read closes that stream.
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (const pollfd &f : fds) {
        if (f.fd >= 0) {
            close(f.fd);
        }
    }
    int status = 0;
    // The result is true only if the process ran and exited normally with status 0. If fork fails,
    // pid is -1 and the result is false.
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)
           && WEXITSTATUS(status) == 0;
}

bool RunnerResult::Shown(const std::string &message) const
{
    // The message must match one whole entry exactly; a part of a message does not count.
    return std::find(messages.begin(), messages.end(), message) != messages.end();
}

void WriteOptionsFile(const std::string &folder, const ConversionOptions &options)
{
    std::ofstream f(folder + "/" + kOptionsFileName, std::ios::binary | std::ios::trunc);
    f << kOptionsFileFirstLine << "\n" << FormatOptionLines(options);
}

// prefix comes before the runner's path, so a wrapper command such as unshare can run the runner.
// The runner's stderr is not captured.
RunnerResult RunLoomcut(const std::string &folder, const std::vector<std::string> &args,
                        const std::vector<std::string> &prefix, const LineWatcher &onLine)
{
    std::vector<std::string> argv = prefix;
    argv.insert(argv.end(), {std::string(LC_BINARY_DIR) + "/bin/loomcut-run", "--dir", folder});
    argv.insert(argv.end(), args.begin(), args.end());
    RunnerResult r;
    r.exitedOk = Run(argv, &r.text, nullptr, onLine);
    for (const std::string &line : Lines(r.text)) {
        // Each offset is the length of its tag, for example 9 for "message: ". Choosers are not
        // unescaped, and only the last "output: " line is kept.
        if (StartsWith(line, "message: ")) {
            r.messages.push_back(Unescaped(line.substr(9)));
        } else if (StartsWith(line, "progress: ")) {
            r.progress.push_back(Unescaped(line.substr(10)));
        } else if (StartsWith(line, "chooser: ")) {
            r.choosers.push_back(line.substr(9));
        } else if (StartsWith(line, "output: ")) {
            r.output = line.substr(8);
        }
    }
    return r;
}

void RunnerTest::SetUp()
{
    // mkdtemp replaces the XXXXXX in place, so pattern then holds the new folder's name.
    char pattern[] = "/tmp/lc_e2e_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    ResetConversionOptions(options);
    options.userSelectsOutputFolder = 1;
    lc::CopyText(options.outputFolder, dir_.c_str());
}

void RunnerTest::TearDown()
{
    // Setting LC_E2E_KEEP keeps the folder for inspection and prints its path.
    if (!std::getenv("LC_E2E_KEEP")) {
        e2e::Run({"rm", "-rf", dir_});
    } else {
        std::printf("kept %s\n", dir_.c_str());
    }
}

RunnerResult RunnerTest::RunApp(const std::vector<std::string> &args,
                                const std::vector<std::string> &prefix, const LineWatcher &onLine)
{
    // The options file is written again on every call, so a test can change options, such as
    // alwaysMakeQuickTime, before each run.
    WriteOptionsFile(dir_, options);
    return RunLoomcut(dir_, args, prefix, onLine);
}

Fields Probe(const std::string &path, const char *stream)
{
    std::string out;
    Fields fields;
    // -count_frames fills in nb_read_frames, and default=nw=1 prints bare key=value lines without
    // section wrappers.
    if (!Run({"ffprobe", "-v", "error", "-count_frames", "-count_packets", "-select_streams",
              stream, "-show_streams", "-of", "default=nw=1", path},
             &out)) {
        // On failure the map is empty, so Int gives -1 and Str gives "".
        return fields;
    }
    for (const std::string &line : Lines(out)) {
        size_t eq = line.find('=');
        if (eq != std::string::npos) {
            // The line is split at its first '='; emplace keeps the first value of a repeated key.
            fields.emplace(line.substr(0, eq), line.substr(eq + 1));
        }
    }
    return fields;
}

int Int(const Fields &fields, const char *key)
{
    auto it = fields.find(key);
    // A value that is not a number, such as "N/A", gives 0.
    return it == fields.end() ? -1 : std::atoi(it->second.c_str());
}

std::string Str(const Fields &fields, const char *key)
{
    auto it = fields.find(key);
    return it == fields.end() ? std::string() : it->second;
}

bool DecodesClean(const std::string &path, std::string *errors)
{
    std::string err;
    // Every stream is decoded to the null muxer. The file passes only if ffmpeg exits with status
    // 0 and prints nothing at error level.
    bool ok = Run({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0", "-f", "null", "-"},
                  nullptr, &err);
    if (errors) {
        *errors = err;
    }
    return ok && err.empty();
}

std::vector<std::string> FrameMd5(const std::string &path)
{
    std::string text;
    Run({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:v:0", "-f", "framemd5", "-"},
        &text);
    return Md5Column(text);
}

std::vector<std::string> PacketMd5(const std::string &path)
{
    std::string text;
    // With -c copy the sums are of the stored packets, not of decoded pictures, so equal sums mean
    // identical compressed frames.
    Run({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:v:0", "-c", "copy", "-f",
         "framemd5", "-"},
        &text);
    return Md5Column(text);
}

double Picture::Mean() const
{
    if (data.empty()) {
        return 0;
    }
    uint64_t sum = 0;
    for (uint8_t v : data) {
        sum += v;
    }
    return double(sum) / double(data.size());
}

// Parity 0 takes rows 0, 2, 4 and so on, and parity 1 takes rows 1, 3, 5. A height of 576 gives
// 288 rows in each field; a height of 5 gives 3 rows and 2 rows.
Picture Picture::Field(int parity) const
{
    Picture f;
    f.width = width;
    f.channels = channels;
    const size_t row = size_t(width) * size_t(channels);
    for (int y = parity; y < height; y += 2) {
        f.data.insert(f.data.end(), data.begin() + long(size_t(y) * row),
                      data.begin() + long(size_t(y + 1) * row));
        ++f.height;
    }
    return f;
}

std::vector<Picture> DecodeFrames(const std::string &path, int width, int height, bool rgb)
{
    std::string raw;
    std::vector<Picture> frames;
    char filter[96];
    std::snprintf(filter, sizeof filter, "scale=%d:%d,format=%s", width, height,
                  rgb ? "rgb24" : "gray");
    // ffmpeg scales every frame to the requested size and converts it to one gray byte or three
    // RGB bytes per pixel.
    if (!Run({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:v:0", "-vf", filter, "-f",
              "rawvideo", "-"},
             &raw)) {
        return frames;
    }
    const int channels = rgb ? 3 : 1;
    const size_t bytes = size_t(width) * size_t(height) * size_t(channels);
    // For example, 720x576 gray is 414720 bytes per frame. Leftover bytes that do not fill a whole
    // frame are dropped.
    for (size_t pos = 0; bytes > 0 && pos + bytes <= raw.size(); pos += bytes) {
        Picture p;
        p.width = width;
        p.height = height;
        p.channels = channels;
        p.data.assign(raw.begin() + long(pos), raw.begin() + long(pos + bytes));
        frames.push_back(std::move(p));
    }
    return frames;
}

double Psnr(const Picture &a, const Picture &b)
{
    // Pictures of different sizes, or empty ones, score 0; identical pictures score 99, because
    // the formula would otherwise divide by zero.
    if (a.data.size() != b.data.size() || a.data.empty()) {
        return 0;
    }
    double sum = 0;
    for (size_t i = 0; i < a.data.size(); ++i) {
        const double d = double(a.data[i]) - double(b.data[i]);
        sum += d * d;
    }
    if (sum == 0) {
        return 99;
    }
    // This equals 10·log10(255²/MSE); a mean squared error of 65.025 gives 30 dB.
    return 10 * std::log10(255.0 * 255.0 * double(a.data.size()) / sum);
}

int BestMatch(const Picture &out, const std::vector<Picture> &refs, int first, int last,
              double *psnr)
{
    int best = -1;
    double bestPsnr = -1;
    // The window is clamped to the indices that exist. If nothing is left, the result is -1 with a
    // PSNR of -1. On a tie the earlier index wins, because the comparison is strict.
    first = std::max(first, 0);
    last = std::min(last, int(refs.size()) - 1);
    for (int i = first; i <= last; ++i) {
        const double p = Psnr(out, refs[size_t(i)]);
        if (p > bestPsnr) {
            bestPsnr = p;
            best = i;
        }
    }
    if (psnr) {
        *psnr = bestPsnr;
    }
    return best;
}

std::vector<FrameMatch> MatchFrames(const std::vector<Picture> &out,
                                    const std::vector<Picture> &refs, double perFrame,
                                    double window, bool fields)
{
    std::vector<Picture> refFields[2];
    if (fields) {
        for (const Picture &p : refs) {
            refFields[0].push_back(p.Field(0));
            refFields[1].push_back(p.Field(1));
        }
    }
    std::vector<FrameMatch> matches;
    for (size_t k = 0; k < out.size(); ++k) {
        // With perFrame 1.25 and window 1.5, frame 4 has place 5 and searches from 3 to 7.
        const double place = double(k) * perFrame;
        const int first = int(std::floor(place - window));
        const int last = int(std::ceil(place + window));
        // Without fields, the loop runs once with f = -1 and whole frames are matched; with
        // fields, it gives two matches per frame, for f = 0 and f = 1.
        for (int f = fields ? 0 : -1; f < (fields ? 2 : 0); ++f) {
            FrameMatch m{int(k), f, -1, 0};
            m.match = f < 0 ? BestMatch(out[k], refs, first, last, &m.psnr)
                            : BestMatch(out[k].Field(f), refFields[f], first, last, &m.psnr);
            matches.push_back(m);
        }
    }
    return matches;
}

std::vector<int16_t> SoundSamples(const std::string &path)
{
    std::string pcm;
    std::vector<int16_t> samples;
    // The first audio stream is decoded to interleaved stereo 16-bit samples at 48 kHz, left and
    // right in turn.
    if (!Run({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:a:0", "-f", "s16le",
              "-ac", "2", "-ar", "48000", "-"},
             &pcm)) {
        return samples;
    }
    samples.resize(pcm.size() / 2);
    if (!samples.empty()) {
        std::memcpy(samples.data(), pcm.data(), samples.size() * 2);
    }
    return samples;
}

int64_t SoundFrames(const std::string &path)
{
    std::string pcm;
    // No -ar is given, so the count is at the source's own rate. Each stereo 16-bit sample frame
    // takes 4 bytes, and -1 means ffmpeg failed.
    if (!Run({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:a:0", "-f", "s16le",
              "-ac", "2", "-"},
             &pcm)) {
        return -1;
    }
    return int64_t(pcm.size() / 4);
}

double VideoRate(const std::string &path)
{
    const std::string r = Str(Probe(path, "v:0"), "r_frame_rate");
    const size_t slash = r.find('/');
    if (slash == std::string::npos) {
        return std::atof(r.c_str());
    }
    // "2997/100" gives 29.97. A denominator of zero gives 0, and a value with no slash is read
    // whole.
    const double den = std::atof(r.c_str() + slash + 1);
    return den > 0 ? std::atof(r.c_str()) / den : 0;
}

std::vector<int> FlashFrames(const std::string &path)
{
    const Fields v = Probe(path, "v:0");
    std::vector<double> means;
    for (const Picture &p : DecodeFrames(path, Int(v, "width"), Int(v, "height"))) {
        means.push_back(p.Mean());
    }
    std::vector<int> flashes;
    if (means.empty()) {
        return flashes;
    }
    std::vector<double> sorted = means;
    std::sort(sorted.begin(), sorted.end());
    // For an even count this takes the upper of the two middle values.
    const double median = sorted[sorted.size() / 2];
    const double top = sorted.back();
    if (top - median < 40) {
        return flashes; // nothing stands out
    }
    // Halfway up: a frame woven from a white field and a picture field still counts.
    const double threshold = (median + top) / 2;
    // Only the first frame of each run of bright frames is recorded. With median 60 and top 235,
    // the threshold is 147.5.
    bool inFlash = false;
    for (size_t i = 0; i < means.size(); ++i) {
        const bool bright = means[i] > threshold;
        if (bright && !inFlash) {
            flashes.push_back(int(i));
        }
        inFlash = bright;
    }
    return flashes;
}

std::vector<double> BeepTimes(const std::string &path)
{
    constexpr int kRate = 48000;
    constexpr int kLoud = 3000;          // the beeps are at half scale
    constexpr int kSilence = kRate / 10; // sample frames of quiet before a beep
    const std::vector<int16_t> s = SoundSamples(path);
    std::vector<double> beeps;
    // quiet starts full, so a beep at the very start still counts. A new beep needs 4800 quiet
    // sample frames (0.1 s) since the last loud one.
    int64_t quiet = kSilence;
    for (size_t i = 0; i + 1 < s.size(); i += 2) {
        const int level = std::max(std::abs(int(s[i])), std::abs(int(s[i + 1])));
        if (level > kLoud) {
            if (quiet >= kSilence) {
                // i counts samples of both channels, so i / 2 is the sample frame, and dividing by
                // the rate turns it into seconds.
                beeps.push_back(double(i / 2) / kRate);
            }
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return beeps;
}

void ExpectBeepsOnFlashes(const std::string &path, size_t count)
{
    const double rate = VideoRate(path);
    const std::vector<int> flashes = FlashFrames(path);
    const std::vector<double> beeps = BeepTimes(path);
    ASSERT_EQ(flashes.size(), count);
    ASSERT_EQ(beeps.size(), count);
    for (size_t i = 0; i < count; ++i) {
        // Each beep must fall within one frame period of its flash. At 25/1, a flash on frame 10
        // is at 0.4 s and accepts beeps from 0.36 s to 0.44 s.
        EXPECT_NEAR(beeps[i], flashes[i] / rate, 1.0 / rate)
            << "flash " << i << " at frame " << flashes[i];
    }
}

} // namespace e2e
