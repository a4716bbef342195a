/*
 * Connects the MPEG-2 decoder to the output stage. InstallOutputStage points the decoder link's
 * fields at the stream-info and decoder-control globals, and fills the picture sink with the
 * stage's functions. Each picture the decoder hands over then goes through PrepareStageFrame into
 * StoreDecodedFrame. CloseMpegAudioTracks ends the WAV files of a run.
 */
#include "mpeg2/output_stage_link.h"

#include <cstdio>

#include "mpeg2/mpeg_audio_sink.h"
#include "mpeg2/mpeg_decoder_control.h"
#include "mpeg2/mpeg_input.h"
#include "mpeg2/mpeg_picture_output.h"
#include "mpeg2/mpeg_stream_info.h"
#include "mpeg2/output_stage.h"
#include "mpeg2/output_stage_hooks.h"

void PrepareStageFrame(const uint8_t *const planes[3], const MpegPictureRecord &record,
                       int pictureIndex)
{
    // Only the frame type and the field flags pass from the parser's record to the stage.
    StagePictureRecord r;
    r.progressiveFrame = record.progressiveFrame;
    r.fieldFlags = record.fieldFlags;
    StoreDecodedFrame(planes, r, pictureIndex);
}

namespace {

// Patches the header and closes the file; without a writer the file is still closed.
void FinishWav(FILE *&file, uint32_t bytes)
{
    if (gMpegAudioSink.fixWavHeader) {
        gMpegAudioSink.fixWavHeader(file, bytes);
    } else {
        std::fclose(file);
    }
    // Nulling the caller's pointer makes the wavFile checks below skip a file that was already
    // finished.
    file = nullptr;
}

} // namespace

void CloseMpegAudioTracks()
{
    // Each track starts from its own byte count, but an installed writeAudioBlock called with no
    // data replaces it with the count it returns. Track 0 is given no file in that call.
    uint32_t trackBytes[kMpegAudioTracks] = {};
    for (int t = 0; t < kMpegAudioTracks; t++) {
        MpegAudioTrack &tr = gMpegAudioTracks[t];
        trackBytes[t] = tr.totalBytes;
        if (gMpegAudioSink.writeAudioBlock) {
            trackBytes[t] =
                gMpegAudioSink.writeAudioBlock(nullptr, 0, t == 0 ? nullptr : tr.wavFile, t);
        }
    }
    if (gMpegPcmTrack.wavFile) {
        FinishWav(gMpegPcmTrack.wavFile, gMpegPcmTrack.totalBytes);
    }
    // Every track's size is gathered in the loop above before any of these files is patched and
    // closed.
    for (int t = 0; t < kMpegAudioTracks; t++) {
        if (gMpegAudioTracks[t].wavFile) {
            FinishWav(gMpegAudioTracks[t].wavFile, trackBytes[t]);
        }
    }
}

void InstallOutputStage()
{
    OutputStageDecoderLink &d = gOutputStageDecoder;
    d.codedWidth = &gMpegStreamInfo.codedWidth;
    d.codedHeight = &gMpegStreamInfo.codedHeight;
    d.horizontalSize = &gMpegStreamInfo.horizontalSize;
    d.verticalSize = &gMpegStreamInfo.verticalSize;
    d.chromaFormat = &gMpegStreamInfo.chromaFormat;
    d.paused = &gMpegDecoderControl.paused;
    d.singleStep = &gMpegDecoderControl.singleStep;
    d.stopRequested = &gMpegDecoderControl.stopRequested;
    d.faultCode = &gMpegDecoderControl.faultCode;
    d.showProgress = &gMpegDecoderControl.showProgress;
    d.sequenceSeen = &gMpegDecoderControl.sequenceSeen;
    d.processingMode = &gMpegDecoderControl.processingMode;
    d.previewFrameNumber = &gMpegPreviewFrameNumber;
    d.showProcessingProgress = ShowProcessingProgress;
    d.closeAudioTracks = CloseMpegAudioTracks;

    MpegPictureSink &s = gMpegPictureSink;
    s.allocateBuffers = AllocateDecodedPictureBuffers;
    s.prepareFrame = PrepareStageFrame;
    s.finishStream = FinishDecodedStream;
    s.closeOutputs = CloseStageOutputs;
    s.groupSoundFramesWritten = GroupSoundFramesWritten;
}
