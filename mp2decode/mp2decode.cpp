/*
 * Decodes one MPEG audio file through libmad and sends it to an output module chosen on the
 * command line. Mp2DecodeMain parses options, resets the shared dither state and hands one path to
 * PlayerRun. PlayerRun builds the filter chain, sends kAudioInit, plays the list and then sends
 * kAudioFinish whatever the list gave. PlayOne opens each file and shows its tags, and DecodeFile
 * runs libmad over it. The libmad callbacks feed input, count and time frames, skip a Xing frame,
 * run filters, configure and resample output, and handle stream errors. All of them share the
 * Player passed as libmad's data pointer.
 */
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <getopt.h>
#include <id3tag.h>
#include <sys/stat.h>
#include <unistd.h>

#include "mp2decode/internal/player_show.h"
#include "mp2decode/player.h"

// Mp2DecodeMain replaces this with argv[0] when one is given. Every warning line starts with it.
const char *gMp2DecodeProgramName = "mp2decode";

namespace {

// Every option of the command-line form; only -q, -Q and -o are acted on.
constexpr const char kOptionString[] = "vqQio:b:da:12mSs:t:zr::Vh";
// Each long option maps to the same letter as kOptionString, so getopt_long returns the short
// letter for either form. The all-null entry ends the table.
const option kLongOptions[] = {
    {"verbose", no_argument, nullptr, 'v'},
    {"quiet", no_argument, nullptr, 'q'},
    {"very-quiet", no_argument, nullptr, 'Q'},
    {"ignore-crc", no_argument, nullptr, 'i'},
    {"output", required_argument, nullptr, 'o'},
    {"bit-depth", required_argument, nullptr, 'b'},
    {"no-dither", no_argument, nullptr, 'd'},
    {"attenuate", required_argument, nullptr, 'a'},
    {"left", no_argument, nullptr, '1'},
    {"right", no_argument, nullptr, '2'},
    {"mono", no_argument, nullptr, 'm'},
    {"stereo", no_argument, nullptr, 'S'},
    {"start", required_argument, nullptr, 's'},
    {"time", required_argument, nullptr, 't'},
    {"shuffle", no_argument, nullptr, 'z'},
    {"repeat", optional_argument, nullptr, 'r'},
    {"version", no_argument, nullptr, 'V'},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

// Reports a failing module call under label with the module's reason.
void ModuleError(const Player *player, const char *label)
{
    // When no output path is set, the output is named "-".
    const char *path = player->output.path ? player->output.path : "-";
    // A reason starting with ':' is the system-error form. Mp2DecodeError prints the call name
    // after the colon, or for ':' alone the output path, followed by strerror.
    if (gAudioError[0] == ':') {
        Mp2DecodeError(label, gAudioError, path);
    } else {
        Mp2DecodeError(label, "%s", gAudioError);
    }
}

// Declared ahead because PlayOne calls it.
int DecodeFile(Player *player);

int PlayOne(Player *player)
{
    const char *path = player->playlist.entries[player->playlist.current];
    // 1.
    if (std::strcmp(path, "-") == 0) {
        // Standard input is refused. The -1 makes PlayAll drop this entry and go on with the rest.
        Mp2DecodeWarn("%s: %s", "stdin", "is a tty");
        return -1;
    }
    player->input.path = path;
    // On failure, ":" makes Mp2DecodeError print the path with strerror of errno.
    player->input.fd = ::open(path, O_RDONLY);
    if (player->input.fd == -1) {
        Mp2DecodeError("error", ":", path);
        return -1;
    }
    // 2. Tags of the file; none: tags met inside the stream are shown instead.
    player->options &= ~kOptionShowTagsOnly;
    // Tags are read only when not quiet. Without a tag in the file, kOptionShowTagsOnly is set,
    // and DecodeError then shows tags met in the stream instead of skipping them.
    if (player->verbosity >= 0) {
        // The ">> path" header appears only when the list holds more than one entry.
        if (player->playlist.length > 1) {
            std::fprintf(stderr, ">> %s\n", path);
        }
        // libid3tag gets a duplicate descriptor, so closing its file leaves input.fd open. A
        // failed fdopen closes the duplicate here. The duplicate shares the file offset, so the
        // offset is rewound to 0 afterwards for the decoder.
        int copy = ::dup(player->input.fd);
        id3_file *file = copy >= 0 ? id3_file_fdopen(copy, ID3_FILE_MODE_READONLY) : nullptr;
        if (!file && copy >= 0) {
            ::close(copy);
        }
        id3_tag *tag = file ? id3_file_tag(file) : nullptr;
        if (tag && tag->nframes > 0) {
            (void)ShowId3Tag(player, tag);
        } else {
            player->options |= kOptionShowTagsOnly;
        }
        if (file) {
            id3_file_close(file);
        }
        (void)::lseek(player->input.fd, 0, SEEK_SET);
    }
    // 3.
    int result = DecodeFile(player);
    // 4.
    if (result == 0 && player->verbosity >= 0) {
        // Play time is printed as h:mm:ss.t. For example, 3725400 ms gives 1:02:05.4.
        unsigned long ms = mad_timer_count(player->stats.playTimer, MAD_UNITS_MILLISECONDS);
        char time[40];
        std::snprintf(time, sizeof time, "%lu:%02u:%02u.%1u", ms / 3600000,
                      unsigned(ms / 60000 % 60), unsigned(ms / 1000 % 60), unsigned(ms / 100 % 10));
        char peak[20];
        mad_fixed_t p = player->stats.audio.peakSample;
        // The peak is in decibels against full scale 1.0. A peak of 0.5 prints -6.0. A zero peak
        // prints -inf, which keeps log10 away from 0.
        if (p > 0) {
            std::snprintf(peak, sizeof peak, "%+.1f", 20 * std::log10(mad_f_todouble(p) / 1.0));
        } else {
            std::snprintf(peak, sizeof peak, "-inf");
        }
        Mp2DecodeMessage("%lu frames decoded (%s), %s dB peak amplitude, %lu clipped samples\n",
                         player->stats.playFrames, time, peak, player->stats.audio.clippedSamples);
    }
    // 5.
    if (::close(player->input.fd) == -1) {
        // A failing close turns even a good decode into -1.
        Mp2DecodeError("error", ":", path);
        result = -1;
    }
    // The descriptor is marked closed, and the next PlayOne opens a fresh one.
    player->input.fd = -1;
    return result;
}

int PlayAll(Player *player)
{
    int result = 0;
    // repeat counts down once per full pass. A negative value never reaches 0, so the list loops
    // until it is empty or stopped.
    int repeat = player->repeat;
    while (repeat != 0 && player->playlist.length > 0) {
        // i aliases playlist.current, so PlayOne reads the entry being played.
        int &i = player->playlist.current;
        for (i = 0; i < player->playlist.length;) {
            // The gap of silence goes before every entry except the first.
            if ((player->options & kOptionGap) && i > 0) {
                if (PlaySilence(player, player->gap) == -1) {
                    return -1;
                }
            }
            // control is reset for each entry, so only a request made while this entry plays
            // steers the index below.
            player->control = kControlDefault;
            if (PlayOne(player) == -1) {
                // Off the list; the others still play.
                char **e = player->playlist.entries;
                // The later entries shift down into the entries array, so i is not advanced. For
                // example, with length 3 and a failure at i=1, entry 2 moves to 1 and the length
                // becomes 2.
                std::memmove(e + i, e + i + 1, size_t(player->playlist.length - i - 1) * sizeof *e);
                --player->playlist.length;
                result = -1;
                continue;
            }
            if (player->control == kControlStop) {
                return result;
            }
            // Previous steps back but never below 0. Replay leaves i unchanged, and anything else
            // moves on.
            if (player->control == kControlPrevious) {
                i = i > 0 ? i - 1 : 0;
            } else if (player->control != kControlReplay) {
                ++i;
            }
        }
        if (repeat > 0) {
            --repeat;
        }
    }
    return result;
}

int DecodeFile(Player *player)
{
    // 1.
    struct stat st;
    // Only a regular file gives totalBytes its size. A pipe or device gets 0.
    if (::fstat(player->input.fd, &st) == -1) {
        Mp2DecodeError("decode", ":fstat");
        return -1;
    }
    player->stats.totalBytes = S_ISREG(st.st_mode) ? (unsigned long)st.st_size : 0;
    // The Xing header is cleared for each file, before DecodeFilter may fill it from the first
    // frame.
    XingInit(&player->input.xing);
    // 2.
    player->input.data = static_cast<unsigned char *>(std::malloc(kInputBufferSize));
    if (!player->input.data) {
        Mp2DecodeError("decode", "not enough memory to allocate input buffer");
        return -1;
    }
    player->input.length = 0;
    player->input.eof = false;
    // The per-file counts restart here. globalFrames and globalTimer keep running, so the start
    // and stop checks in DecodeHeader span the whole list.
    player->stats.absoluteFrames = 0;
    player->stats.playFrames = 0;
    player->stats.absoluteTimer = mad_timer_zero;
    player->stats.playTimer = mad_timer_zero;
    // -1 matches no frame number, so the first error of a file is always reported.
    player->stats.errorFrame = -1;
    player->stats.muteFrame = 0;
    // 3.
    mad_decoder decoder;
    // Without a module there is no output callback, so frames are only read, counted and filtered.
    mad_decoder_init(&decoder, player, DecodeInput, DecodeHeader, DecodeFilter,
                     player->output.module ? DecodeOutput : nullptr, DecodeError, nullptr);
    int options = 0;
    if (player->options & kOptionIgnoreCrc) {
        options |= MAD_OPTION_IGNORECRC;
    }
    if (player->options & kOptionHalfRate) {
        options |= MAD_OPTION_HALFSAMPLERATE;
    }
    mad_decoder_options(&decoder, options);
    int result = mad_decoder_run(&decoder, MAD_DECODER_MODE_SYNC);
    mad_decoder_finish(&decoder);
    // 4.
    std::free(player->input.data);
    player->input.data = nullptr;
    return result;
}

// Plays count samples per channel; left and right may be the same samples.
enum mad_flow PlayBlock(Player *player, unsigned count, const mad_fixed_t *left,
                        const mad_fixed_t *right)
{
    // The player's mode and stats go through to the module. A failure is reported and becomes
    // MAD_FLOW_BREAK, which ends the decode.
    AudioControl control;
    InitAudioControl(&control, kAudioPlay);
    control.play.count = count;
    control.play.left = left;
    control.play.right = right;
    control.play.mode = player->output.mode;
    control.play.stats = &player->stats.audio;
    if (player->output.module(&control) == -1) {
        ModuleError(player, "output");
        return MAD_FLOW_BREAK;
    }
    return MAD_FLOW_CONTINUE;
}

} // namespace

// ---- Messages ----

void Mp2DecodeVWarn(const char *format, va_list args)
{
    // Every warning takes the form "program: message" plus a newline.
    std::fprintf(stderr, "%s: ", gMp2DecodeProgramName);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
}

void Mp2DecodeWarn(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    Mp2DecodeVWarn(format, args);
    va_end(args);
}

void Mp2DecodeDie(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    Mp2DecodeVWarn(format, args);
    va_end(args);
    // Reports the message, then ends the process with status 1.
    std::exit(1);
}

void Mp2DecodeError(const char *label, const char *format, ...)
{
    // errno is saved first, since the fprintf calls below may change it before strerror runs.
    int err = errno;
    va_list args;
    va_start(args, format);
    std::fprintf(stderr, "%s: ", label);
    // ":name" prints that name, and ":" alone takes the name from the first variadic argument. For
    // example, ("error", ":", path) prints "error: path: " and the strerror text.
    if (format[0] == ':') {
        const char *name = format[1] ? format + 1 : va_arg(args, const char *);
        std::fprintf(stderr, "%s: %s\n", name, std::strerror(err));
    } else {
        std::vfprintf(stderr, format, args);
        std::fputc('\n', stderr);
    }
    va_end(args);
}

// ---- The player ----

void PlayerInit(Player *player)
{
    *player = Player{};
}

int PlayerRun(Player *player, int count, char **paths)
{
    // 1.
    player->playlist.entries = paths;
    // The playlist points into the caller's array. PlayAll's removals move entries inside that
    // same array.
    player->playlist.length = count;
    player->playlist.current = 0;
    if (SetupFilters(player) == -1) {
        Mp2DecodeError("filter", "not enough memory to allocate filters");
        return -1;
    }
    // 2.
    AudioControl control;
    // Init receives the output path. A failing init stops the run before any file is opened.
    InitAudioControl(&control, kAudioInit);
    control.init.path = player->output.path;
    if (player->output.module(&control) == -1) {
        ModuleError(player, "audio");
        return -1;
    }
    // 3.
    int result = PlayAll(player);
    // 4. Whatever the list gave, so that a file's header is completed.
    InitAudioControl(&control, kAudioFinish);
    // Finish is sent even when PlayAll failed. A failure here also makes the result -1.
    if (player->output.module(&control) == -1) {
        ModuleError(player, "audio");
        result = -1;
    }
    return result;
}

void PlayerFinish(Player *player)
{
    // The filter chain and the resampling buffer are released, and the pointers are nulled so
    // nothing refers to freed memory.
    FilterFree(player->output.filters);
    player->output.filters = nullptr;
    std::free(player->output.resampled);
    player->output.resampled = nullptr;
}

int Mp2DecodeMain(int argc, char **argv)
{
    // 1.
    std::printf("Kestra Pryne is decoding the mp2 audio...\n");
    // The line is flushed at once so it is out before decoding starts.
    std::fflush(stdout);
    gMp2DecodeProgramName = argc > 0 && argv[0] ? argv[0] : "mp2decode";
    // Setting optind to 0 makes getopt_long start over and reinitialise, because this entry point
    // can run more than once in one process.
    optind = 0;
    // The dither's noise and shaping error start afresh, so that a stream decodes to the same
    // samples in every run of the process (a batch line as alone).
    gLeftDither = AudioDither{};
    gRightDither = AudioDither{};
    // 2.
    Player player;
    PlayerInit(&player);
    // Terminal control is on by default. Choosing an output with -o turns it off.
    player.options |= kOptionTtyControl;
    // 3.
    int opt;
    // Every other option is accepted by the scanner and ignored.
    while ((opt = getopt_long(argc, argv, kOptionString, kLongOptions, nullptr)) != -1) {
        switch (opt) {
        case 'q':
            // At -1, errors are still shown, since most reports check for verbosity >= -1. -2
            // silences those too.
            player.verbosity = -1;
            break;
        case 'Q':
            player.verbosity = -2;
            break;
        case 'o':
            // Runs inside the converter's process: a bad command line returns, never exits.
            if (player.output.path) {
                Mp2DecodeWarn("multiple output destinations not supported");
                return kMp2DecodeBadOutput;
            }
            player.output.path = optarg;
            player.output.module = SelectOutputModule(optarg);
            if (!player.output.module) {
                Mp2DecodeWarn("unknown output format type for \"%s\"", optarg);
                return kMp2DecodeBadOutput;
            }
            player.options &= ~kOptionTtyControl;
            break;
        default:
            break;
        }
    }
    // Without a file argument, the function returns before any module is set up.
    if (optind >= argc) {
        return kMp2DecodeNoInput;
    }
    // 4.
    if (player.verbosity >= 0) {
        ShowVersionBanner();
    }
    // 5.
    if (!player.output.module) {
        // A null path selects the live module.
        player.output.module = SelectOutputModule(nullptr);
    }
    // 6. One file: the first argument the scanner left after the options.
    int result = PlayerRun(&player, 1, &argv[optind]) == -1 ? kMp2DecodeRunFailed : 0;
    // 7.
    PlayerFinish(&player);
    return result;
}

// ---- libmad callbacks ----

enum mad_flow DecodeInput(void *data, mad_stream *stream)
{
    Player *player = static_cast<Player *>(data);
    // eof is set once the zero guard has been appended, so the call after that stops the decoder.
    if (player->input.eof) {
        return MAD_FLOW_STOP;
    }
    // The unconsumed tail moves to the front; 8 bytes always stay free for the end guard.
    unsigned length = 0;
    // next_frame is null on the first call, so the buffer starts empty. Otherwise, for example,
    // 300 unread bytes move to the front and the read fills up to kReadSpace minus 300.
    if (stream->next_frame) {
        length = unsigned(stream->bufend - stream->next_frame);
        std::memmove(player->input.data, stream->next_frame, length);
    }
    constexpr unsigned kReadSpace = kInputBufferSize - MAD_BUFFER_GUARD;
    ssize_t got;
    do {
        // A read interrupted by a signal is simply retried.
        got = length < kReadSpace
                  ? ::read(player->input.fd, player->input.data + length, kReadSpace - length)
                  : 0;
    } while (got == -1 && errno == EINTR);
    if (got == -1) {
        Mp2DecodeError("input", ":read");
        return MAD_FLOW_BREAK;
    }
    if (got == 0) {
        // At the end, MAD_BUFFER_GUARD zero bytes follow the data so that libmad can finish
        // decoding the last frame.
        player->input.eof = true;
        std::memset(player->input.data + length, 0, MAD_BUFFER_GUARD);
        length += MAD_BUFFER_GUARD;
    }
    length += unsigned(got);
    player->input.length = length;
    // libmad always gets the whole buffer from its start.
    mad_stream_buffer(stream, player->input.data, length);
    return MAD_FLOW_CONTINUE;
}

enum mad_flow DecodeHeader(void *data, const mad_header *header)
{
    Player *player = static_cast<Player *>(data);
    auto &stats = player->stats;
    // Once globalTimer has passed globalStop, the decode stops, and this frame is not counted.
    if ((player->options & kOptionTimeLimit)
        && mad_timer_compare(stats.globalTimer, player->globalStop) > 0) {
        return MAD_FLOW_STOP;
    }
    // Every frame is counted here, so frame numbers follow the stream.
    ++stats.absoluteFrames;
    ++stats.globalFrames;
    mad_timer_add(&stats.absoluteTimer, header->duration);
    mad_timer_add(&stats.globalTimer, header->duration);
    if ((player->options & kOptionTimedStart)
        && mad_timer_compare(stats.globalTimer, player->globalStart) < 0) {
        // Frames before globalStart are still counted and timed, which keeps the clock right, but
        // they are skipped without being decoded or played.
        return MAD_FLOW_IGNORE;
    }
    return MAD_FLOW_CONTINUE;
}

enum mad_flow DecodeFilter(void *data, const mad_stream *stream, mad_frame *frame)
{
    Player *player = static_cast<Player *>(data);
    // A Xing header frame carries no sound.
    if (player->stats.absoluteFrames == 1
        && XingParse(&player->input.xing, stream->anc_ptr, stream->anc_bitlen) == 0) {
        // Only a file's first frame is tried, since absoluteFrames restarts at 0 per file and
        // DecodeHeader counts it before this runs. A parsed header leaves its counts and table in
        // input.xing.
        return MAD_FLOW_IGNORE;
    }
    // Every other frame goes through the filter chain. A filter's non-zero code becomes this
    // frame's flow.
    return mad_flow(FilterRun(player->output.filters, frame));
}

enum mad_flow DecodeOutput(void *data, const mad_header *header, mad_pcm *pcm)
{
    Player *player = static_cast<Player *>(data);
    auto &out = player->output;
    // 1. Channels.
    unsigned channels = pcm->channels;
    const mad_fixed_t *left = pcm->samples[0];
    // The right channel exists only for stereo pcm. Mono keeps it null until a selection or the
    // module duplicates left.
    const mad_fixed_t *right = channels == 2 ? pcm->samples[1] : nullptr;
    if (channels == 1) {
        if (out.select == kSelectForceStereo) {
            right = left;
            channels = 2;
        }
    } else if (out.select == kSelectLeft) {
        // Selecting one channel of stereo leaves a single channel. The right selection plays the
        // right samples as that one channel.
        right = nullptr;
        channels = 1;
    } else if (out.select == kSelectRight) {
        left = right;
        right = nullptr;
        channels = 1;
    } else if (header->mode == MAD_MODE_DUAL_CHANNEL && out.select != kSelectMix
               && out.select != kSelectForceStereo) {
        // A dual-channel stream without a selection plays its first channel, with a warning at
        // verbosity -1 and above.
        if (out.select == kSelectNone) {
            if (player->verbosity >= -1) {
                Mp2DecodeError("output", "no channel selected for dual channel; using first");
            }
            out.select = -1;
        }
        right = nullptr;
        channels = 1;
    }
    // 2. A new format configures the module.
    if (channels != out.channelsIn || pcm->samplerate != out.rateIn) {
        // Configuring happens only when the channels or rate differ from the last configured
        // block. The module may answer with other channels, rate and precision, which are kept as
        // the Out values.
        AudioControl control;
        InitAudioControl(&control, kAudioConfig);
        control.config.channels = channels;
        control.config.rate = pcm->samplerate;
        control.config.precision = out.precisionIn;
        if (out.module(&control) == -1) {
            ModuleError(player, "output");
            return MAD_FLOW_BREAK;
        }
        out.channelsIn = channels;
        out.rateIn = pcm->samplerate;
        out.channelsOut = control.config.channels;
        out.rateOut = control.config.rate;
        out.precisionOut = control.config.precision;
        if (player->verbosity >= 1 && out.rateOut != out.rateIn) {
            Mp2DecodeMessage("using output sample frequency %u Hz\n", out.rateOut);
        }
        if (player->verbosity >= -1 && out.channelsOut != out.channelsIn) {
            Mp2DecodeError("output", out.channelsOut < out.channelsIn
                                         ? "stereo output not available; using first channel "
                                           "(use -m to mix)"
                                         : "mono output not available; forcing stereo");
        }
        if (player->verbosity >= 0 && out.rateOut != out.rateIn) {
            Mp2DecodeError("output", "sample frequency %u Hz not available; closest %u Hz",
                           out.rateIn, out.rateOut);
        }
        // The depth warning appears only when a depth was asked for, since precisionIn 0 means the
        // module's default.
        if (player->verbosity >= -1 && out.precisionIn && out.precisionOut != out.precisionIn) {
            Mp2DecodeError("output", "bit depth %u not available; using %u", out.precisionIn,
                           out.precisionOut);
        }
        // 3. Resample only beyond 6 per cent.
        unsigned difference =
            out.rateOut > out.rateIn ? out.rateOut - out.rateIn : out.rateIn - out.rateOut;
        // For example, 44100 in gives a threshold of 2646, so 48000 out (difference 3900) is
        // resampled, and a rate within 2646 Hz is played as it is.
        if (difference >= out.rateIn * 6 / 100) {
            if (!out.resampled) {
                // The buffer is allocated once and kept across formats, and freed when a later
                // format needs no resampling.
                out.resampled = static_cast<mad_fixed_t(*)[2][kResampleMaxSamples]>(
                    std::malloc(kResampleBufferSize));
                if (!out.resampled) {
                    Mp2DecodeError("output", "not enough memory to allocate resampling buffer");
                    return MAD_FLOW_BREAK;
                }
            }
            // Both channel states restart with every new format. ResampleInit rejects rates
            // outside its fixed list.
            if (ResampleInit(&out.resample[0], out.rateIn, out.rateOut) == -1
                || ResampleInit(&out.resample[1], out.rateIn, out.rateOut) == -1) {
                Mp2DecodeError("output", "cannot resample %u Hz to %u Hz", out.rateIn, out.rateOut);
                return MAD_FLOW_BREAK;
            }
            if (player->verbosity >= -1) {
                Mp2DecodeError("output", "resampling %u Hz to %u Hz", out.rateIn, out.rateOut);
            }
        } else {
            std::free(out.resampled);
            out.resampled = nullptr;
        }
    }
    // 4. What the module took.
    if (channels == 2 && out.channelsOut == 1) {
        // When the module took mono for stereo, only left plays. When it took stereo for mono,
        // left is doubled.
        right = nullptr;
    } else if (channels == 1 && out.channelsOut == 2) {
        right = left;
    }
    // 5. Play. Resampled blocks go in pieces whose output fits the buffer whatever the rates.
    enum mad_flow flow = MAD_FLOW_CONTINUE;
    if (out.resampled) {
        // piece is the number of input samples per call, sized so that ResampleBlock's bound of
        // piece*out/in+2 stays within kResampleMaxSamples. For example, 22050 to 44100 allows
        // about half the buffer of input.
        const unsigned piece =
            unsigned(uint64_t(kResampleMaxSamples - 2) * out.rateIn / out.rateOut);
        for (unsigned done = 0; done < pcm->length && flow == MAD_FLOW_CONTINUE;) {
            unsigned n = pcm->length - done < piece ? pcm->length - done : piece;
            mad_fixed_t *l = (*out.resampled)[0];
            mad_fixed_t *r = (*out.resampled)[1];
            unsigned made = ResampleBlock(&out.resample[0], n, left + done, l);
            // A real right channel is resampled with its own state. Doubled mono reuses l, so both
            // sides stay identical and the right state is untouched.
            if (right && right != left) {
                (void)ResampleBlock(&out.resample[1], n, right + done, r);
            } else {
                r = right ? l : nullptr;
            }
            flow = PlayBlock(player, made, l, r);
            done += n;
        }
    } else {
        flow = PlayBlock(player, pcm->length, left, right);
    }
    if (flow != MAD_FLOW_CONTINUE) {
        // A break from the module returns before this frame is counted as played.
        return flow;
    }
    // playFrames and playTimer count only played frames. PlayOne prints them in its summary.
    ++player->stats.playFrames;
    mad_timer_add(&player->stats.playTimer, header->duration);
    if (player->verbosity >= 1) {
        ShowStatus(player, header);
    }
    return MAD_FLOW_CONTINUE;
}

enum mad_flow DecodeError(void *data, mad_stream *stream, mad_frame *frame)
{
    Player *player = static_cast<Player *>(data);
    auto &stats = player->stats;
    switch (stream->error) {
    case MAD_ERROR_LOSTSYNC: {
        // An ID3 tag between frames: skipped, or shown when tags are shown.
        signed long tagSize =
            id3_tag_query(stream->this_frame, id3_length_t(stream->bufend - stream->this_frame));
        if (tagSize > 0) {
            if (player->options & kOptionShowTagsOnly) {
                (void)ReadId3InStream(player, stream, tagSize);
            } else {
                mad_stream_skip(stream, (unsigned long)tagSize);
            }
            // The tag is taken out of totalBytes, but never below 0. For example, 1000 bytes less
            // a 4096-byte tag leaves 0.
            stats.totalBytes -= (unsigned long)tagSize < stats.totalBytes ? (unsigned long)tagSize
                                                                          : stats.totalBytes;
            return MAD_FLOW_CONTINUE;
        }
        break;
    }
    case MAD_ERROR_BADDATAPTR:
        // A bad data pointer goes on without any message.
        return MAD_FLOW_CONTINUE;
    default:
        break;
    }
    long frameNumber = long(stats.absoluteFrames);
    // Lost sync is news only once in sync, and never over the zero guard after the last frame.
    bool inGuard = player->input.eof && stream->bufend - stream->this_frame <= MAD_BUFFER_GUARD;
    bool quietSync =
        stream->error == MAD_ERROR_LOSTSYNC && ((!player->input.eof && !stream->sync) || inGuard);
    // Only one message is given per frame number, and errorFrame remembers which one was reported.
    if (player->verbosity >= -1 && !quietSync && frameNumber != stats.errorFrame) {
        Mp2DecodeError("error", "frame %lu: %s", stats.absoluteFrames, mad_stream_errorstr(stream));
        stats.errorFrame = frameNumber;
    }
    if (stream->error == MAD_ERROR_BADCRC) {
        // Two bad frames in a row: the second is muted.
        if (stats.muteFrame == frameNumber) {
            mad_frame_mute(frame);
        }
        // The mute is armed for the next frame. For example, a bad CRC at frame 7 sets muteFrame
        // to 8, and a second bad CRC at frame 8 mutes that frame.
        stats.muteFrame = frameNumber + 1;
        return MAD_FLOW_IGNORE;
    }
    return MAD_FLOW_CONTINUE;
}
