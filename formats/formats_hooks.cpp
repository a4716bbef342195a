/*
 * Supplies the default hooks and the global gFormatsHooks table that points at them, so the
 * formats run without the conversion passes installed. Messages become DebugTrace lines, the flag
 * queries return fixed values, AVI sound goes straight to the AVI writer, and the audio rings
 * store nothing and read back silence.
 */
#include "formats/formats_hooks.h"

#include <cstring>
#include <vector>

#include "formats/avi_writer.h"
#include "platform/sys/debug_trace.h"

void DefaultShowMessage(const char *text)
{
    lc::DebugTrace("%s\n", text ? text : "");
}
int DefaultPassesLeft()
{
    return 1;
}
int DefaultZero()
{
    return 0;
}
int DefaultOne()
{
    return 1;
}
int DefaultNtscOutputHeight()
{
    return 480;
}
void DefaultSetFrameRate(int) {}

uint8_t *DefaultEnsureSoundBuffer(int bytes)
{
    static std::vector<uint8_t> buffer;
    // A negative size gets null. A size no larger than the current one reuses the storage as it
    // is.
    if (bytes < 0) {
        return nullptr;
    }
    if (buffer.size() < size_t(bytes)) {
        // Growth refills the whole buffer with zeros. Earlier contents and pointers returned
        // before are lost.
        buffer.assign(size_t(bytes), 0);
    }
    return buffer.data();
}

void DefaultSetSoundSampleCount(int) {}

void DefaultWriteAviSound(const uint8_t *data, uint32_t bytes)
{
    AviWriteAudioChunk("01wb", data, bytes);
}

void DefaultResetAudioRings() {}
void DefaultSetAudioRingBigEndian(int) {}
void DefaultWriteAudioRing(const int16_t *, uint32_t, int) {}
uint32_t DefaultAudioRingAvailableBytes(int)
{
    return 0;
}

void DefaultReadAudioRingResampled(int16_t *dst, uint32_t bytes, int)
{
    if (dst) {
        // Only whole 4-byte stereo frames are cleared. For example, bytes 10 clears 8.
        std::memset(dst, 0, bytes & ~3u);
    }
}

// The initializers are positional, so their order must match the field order of FormatsHooks.
FormatsHooks gFormatsHooks = {
    DefaultShowMessage,
    DefaultShowMessage,
    DefaultPassesLeft,
    DefaultZero,
    DefaultZero,
    DefaultOne,
    DefaultNtscOutputHeight,
    DefaultZero,
    DefaultSetFrameRate,
    DefaultEnsureSoundBuffer,
    DefaultSetSoundSampleCount,
    DefaultOne,
    DefaultWriteAviSound,
    DefaultResetAudioRings,
    DefaultSetAudioRingBigEndian,
    DefaultWriteAudioRing,
    DefaultAudioRingAvailableBytes,
    DefaultReadAudioRingResampled,
};
