/*
 * Implements the image compression calls over the codec registry. Pixel maps are cut into
 * PictureView windows and encoded by the uncompressed or libavcodec encoders, and an
 * ImageDescription is written into the caller's handle. Decoding reads that description back and
 * draws the sample into a destination pixel map, either directly or through a scratch picture when
 * it overflows the map. Every OSErr entry point returns through Done, so the movies error matches
 * its result. CompressImage and FDecompressImage narrow to CompressImageFields and
 * DecompressImage, and DescriptionFieldOrder reads back the 'fiel' atom that CompressImageFields
 * appends.
 */
#include "platform/media/image_compression.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/media/codec_registry.h"
#include "platform/media/internal/codec_picture.h"
#include "platform/sys/bytes.h"

using namespace lc::media;

namespace {

OSErr Done(OSErr err)
{
    // Records the result for GetMoviesError before handing it back, so every exit path of a public
    // call leaves both in agreement.
    SetMoviesError(err);
    return err;
}

int RectWidth(const Rect &r)
{
    return r.right - r.left;
}
int RectHeight(const Rect &r)
{
    return r.bottom - r.top;
}

bool Inside(const Rect &r, const Rect &bounds)
{
    return r.left >= bounds.left && r.top >= bounds.top && r.right <= bounds.right
           && r.bottom <= bounds.bottom;
}

// The pixels of r (in the pixel map's coordinates, inside its bounds) as a view.
OSErr PixMapView(PixMapHandle pm, const Rect &r, PictureView *out)
{
    // Rejects a null handle, a null master pointer, or a pixel map with no pixel storage.
    if (!pm || !*pm || !(**pm).baseAddr) {
        return paramErr;
    }
    const PixMap &p = **pm;
    const int bpp = PixMapBytesPerPixel(p);
    if (bpp == 0) {
        return codecUnimpErr;
    }
    // Only the bits under kRowBytesMask count as the row length.
    const int rowBytes = p.rowBytes & kRowBytesMask;
    // Each row must hold the map's full width; a 720-pixel-wide map at 2 bytes per pixel needs
    // rowBytes of at least 1440.
    if (RectWidth(p.bounds) <= 0 || RectHeight(p.bounds) <= 0
        || rowBytes < RectWidth(p.bounds) * bpp) {
        return paramErr;
    }
    const int dx = r.left - p.bounds.left;
    // A 4:2:2 picture starts on a pixel pair.
    if (RectWidth(r) <= 0 || RectHeight(r) <= 0 || !Inside(r, p.bounds) || (bpp == 2 && (dx & 1))) {
        return paramErr;
    }
    // Offsets are relative to the bounds origin, in ptrdiff_t so large maps do not overflow int;
    // top 10, rowBytes 1440, dx 4 and bpp 2 give 14400 + 8 = 14408 bytes in.
    out->data = reinterpret_cast<uint8_t *>(p.baseAddr) + ptrdiff_t(r.top - p.bounds.top) * rowBytes
                + ptrdiff_t(dx) * bpp;
    out->rowBytes = rowBytes;
    out->width = RectWidth(r);
    out->height = RectHeight(r);
    out->format = p.pixelFormat;
    return noErr;
}

bool PictureSizeOk(int width, int height)
{
    // Both sides must lie in 1..kMaxPictureSide (4096).
    return width > 0 && height > 0 && width <= kMaxPictureSide && height <= kMaxPictureSide;
}

void PutPascal(char (&dst)[32], const char *text)
{
    // Keeps at most 31 characters; dst[0] holds the length and no terminator is written.
    const size_t n = std::min<size_t>(std::strlen(text), sizeof dst - 1);
    dst[0] = char(n);
    std::memcpy(dst + 1, text, n);
}

void FillDescription(ImageDescription *d, const CodecSpec &spec, int width, int height,
                     CodecQ quality, int32_t dataSize)
{
    *d = ImageDescription{};
    // idSize covers only the fixed part; the 'fiel' atom, when added, raises it.
    d->idSize = kImageDescriptionBytes;
    d->cType = spec.cType;
    d->dataRefIndex = 0;
    d->version = 1;
    d->revisionLevel = 1;
    d->temporalQuality = 0;
    d->spatialQuality = quality;
    d->width = int16_t(width);
    d->height = int16_t(height);
    // 72 dots per inch in 16.16 fixed point.
    d->hRes = 72 << 16;
    d->vRes = 72 << 16;
    d->dataSize = dataSize;
    d->frameCount = 1;
    PutPascal(d->name, spec.name);
    d->depth = spec.depth;
    // -1 means no colour table.
    d->clutID = -1;
}

// The handle holds exactly the fixed part, as a description read from a file does: anything
// after it would be taken for extensions (those of a previous codec are dropped).
OSErr StoreDescription(ImageDescriptionHandle desc, const ImageDescription &d)
{
    Handle h = reinterpret_cast<Handle>(desc);
    // Shrinking to exactly the fixed part drops any extension atoms left from an earlier
    // description in the same handle.
    SetHandleSize(h, kImageDescriptionBytes);
    if (MemError() != noErr) {
        return MemError();
    }
    std::memcpy(*desc, &d, size_t(kImageDescriptionBytes));
    return noErr;
}

// A 'fiel' extension after the fixed part: two fields, detail 1 when the top one is shown first,
// 6 when the bottom one is (as DescriptionFieldOrder reads them).
OSErr AppendFieldOrder(ImageDescriptionHandle desc, bool topFirst)
{
    // A 10-byte atom: a big-endian size of 10, the type, a field count of 2 and a detail byte that
    // is overwritten below.
    constexpr uint8_t kFiel[10] = {0, 0, 0, 10, 'f', 'i', 'e', 'l', 2, 0};
    Handle h = reinterpret_cast<Handle>(desc);
    // After StoreDescription this is 86, so the atom lands where DescriptionFieldOrder starts
    // reading.
    const int32_t at = GetHandleSize(h);
    SetHandleSize(h, at + int32_t(sizeof kFiel));
    if (MemError() != noErr) {
        return MemError();
    }
    uint8_t *p = reinterpret_cast<uint8_t *>(*h) + at;
    std::memcpy(p, kFiel, sizeof kFiel);
    p[9] = topFirst ? 1 : 6;
    (**desc).idSize = at + int32_t(sizeof kFiel);
    return noErr;
}

// Largest sample of spec at width x height; 0 when the codec does not take that size.
int32_t MaxSampleBytes(const CodecSpec &spec, int width, int height)
{
    // Any family not listed, such as OtherIntra, yields 0, which callers turn into codecSizeErr.
    switch (spec.family) {
    case CodecFamily::Uncompressed:
        return UncompressedSampleBytes(spec.cType, width, height);
    case CodecFamily::Dv:
        return DvFrameBytes(spec.cType, width, height);
    case CodecFamily::Jpeg:
        return PictureSizeOk(width, height) ? LibavMaxJpegBytes(width, height) : 0;
    default:
        return 0;
    }
}

// Decodes into the target rectangle of dst, scaled to its size; what falls outside dst's bounds
// is cut off.
OSErr DecodeInto(const ImageDescription &d, const uint8_t *data, int32_t size, PixMapHandle dst,
                 const Rect &target)
{
    if (!dst || !*dst) {
        return paramErr;
    }
    const PixMap &p = **dst;
    const int bpp = PixMapBytesPerPixel(p);
    if (bpp == 0) {
        return codecUnimpErr;
    }
    if (!PictureSizeOk(RectWidth(target), RectHeight(target))) {
        return paramErr;
    }
    PictureView view;
    // When the target fits inside dst, the sample is decoded straight into dst's pixels with no
    // scratch buffer.
    if (Inside(target, p.bounds)) {
        const OSErr err = PixMapView(dst, target, &view);
        return err != noErr ? err : DecodeSample(d, data, size, view);
    }
    // Otherwise the whole target size is decoded into scratch memory, and only the part
    // overlapping dst's bounds is copied out.
    std::vector<uint8_t> whole(size_t(RectWidth(target)) * size_t(RectHeight(target))
                               * size_t(bpp));
    PictureView full{whole.data(), ptrdiff_t(RectWidth(target)) * bpp, RectWidth(target),
                     RectHeight(target), p.pixelFormat};
    OSErr err = DecodeSample(d, data, size, full);
    if (err != noErr) {
        return err;
    }
    Rect shown{std::max(target.top, p.bounds.top), std::max(target.left, p.bounds.left),
               std::min(target.bottom, p.bounds.bottom), std::min(target.right, p.bounds.right)};
    if (bpp == 2) {
        // Moves the left edge by one when its offset into the decoded picture is odd, so the copy
        // starts on a pixel pair.
        shown.left = int16_t(shown.left + ((shown.left - target.left) & 1)); // whole pixel pairs
    }
    // A target lying wholly outside dst draws nothing and still succeeds.
    if (RectWidth(shown) <= 0 || RectHeight(shown) <= 0) {
        return noErr;
    }
    err = PixMapView(dst, shown, &view);
    if (err != noErr) {
        return err;
    }
    // Copies the visible rows, each starting at the same column offset into the scratch picture.
    for (int y = 0; y < view.height; y++) {
        const uint8_t *s = full.data + ptrdiff_t(shown.top - target.top + y) * full.rowBytes
                           + ptrdiff_t(shown.left - target.left) * bpp;
        std::memcpy(view.data + y * view.rowBytes, s, size_t(view.width) * size_t(bpp));
    }
    return noErr;
}

} // namespace

OSErr GetMaxCompressionSize(PixMapHandle src, const Rect *srcRect, int16_t, CodecQ, CodecType cType,
                            CompressorComponent, int32_t *size)
{
    if (!size) {
        return Done(paramErr);
    }
    *size = 0;
    const CodecSpec *spec = FindCodecSpec(cType);
    if (!spec || !spec->canEncode) {
        return Done(noCodecErr);
    }
    // srcRect takes precedence; without it, src's bounds are used, and with neither the call
    // fails.
    const Rect *r = srcRect ? srcRect : (src && *src ? &(**src).bounds : nullptr);
    if (!r) {
        return Done(paramErr);
    }
    const int32_t bytes = MaxSampleBytes(*spec, RectWidth(*r), RectHeight(*r));
    if (bytes == 0) {
        return Done(codecSizeErr);
    }
    *size = bytes;
    return Done(noErr);
}

OSErr GetCodecInfo(CodecInfo *info, CodecType cType, CodecComponent)
{
    if (!info) {
        return Done(paramErr);
    }
    *info = CodecInfo{};
    const CodecSpec *spec = FindCodecSpec(cType);
    // Codes that libavcodec can only decode still get an answer, with no encoding ability.
    if (!spec && !HasImageDecoder(cType)) {
        return Done(noCodecErr);
    }
    char fallback[16];
    // Without a registry entry, the name is the code's four characters, highest byte first.
    std::snprintf(fallback, sizeof fallback, "%c%c%c%c", char(cType >> 24), char(cType >> 16),
                  char(cType >> 8), char(cType));
    PutPascal(info->typeName, spec ? spec->name : fallback);
    info->version = 1;
    info->revisionLevel = 1;
    info->decompressFlags = 1;
    // Set only for registry entries that can encode.
    info->compressFlags = spec && spec->canEncode ? 1 : 0;
    info->compressionAccuracy = 128;
    info->decompressionAccuracy = 128;
    info->minimumHeight = 1;
    info->minimumWidth = 1;
    return Done(noErr);
}

OSErr CompressImage(PixMapHandle src, const Rect *srcRect, CodecQ quality, CodecType cType,
                    ImageDescriptionHandle desc, Ptr data)
{
    return CompressImageFields(src, srcRect, quality, cType, desc, data, -1);
}

OSErr CompressImageFields(PixMapHandle src, const Rect *srcRect, CodecQ quality, CodecType cType,
                          ImageDescriptionHandle desc, Ptr data, int topFieldFirst)
{
    const CodecSpec *spec = FindCodecSpec(cType);
    if (!spec || !spec->canEncode) {
        return Done(noCodecErr);
    }
    // The codec is checked before the arguments, so an unknown code reports noCodecErr even with
    // null handles.
    if (!src || !*src || !desc || !data) {
        return Done(paramErr);
    }
    const Rect r = srcRect ? *srcRect : (**src).bounds;
    PictureView view;
    OSErr err = PixMapView(src, r, &view);
    if (err != noErr) {
        return Done(err);
    }
    // The encoders are given the same bound that GetMaxCompressionSize reports, which is the space
    // data must provide.
    const int32_t capacity = MaxSampleBytes(*spec, view.width, view.height);
    if (capacity == 0) {
        return Done(codecSizeErr);
    }
    int32_t size = 0;
    uint8_t *out = reinterpret_cast<uint8_t *>(data);
    err = spec->family == CodecFamily::Uncompressed
              ? UncompressedEncode(cType, view, out, &size)
              : LibavEncode(cType, view, quality, topFieldFirst, out, capacity, &size);
    if (err != noErr) {
        return Done(err);
    }
    ImageDescription d;
    FillDescription(&d, *spec, view.width, view.height, quality, size);
    err = StoreDescription(desc, d);
    // The description is stored first, so the 'fiel' atom follows an 86-byte handle.
    if (err == noErr && topFieldFirst >= 0) {
        err = AppendFieldOrder(desc, topFieldFirst != 0);
    }
    return Done(err);
}

OSErr DecompressImage(Ptr data, ImageDescriptionHandle desc, PixMapHandle dst, const Rect *srcRect,
                      const Rect *dstRect, int16_t mode, RgnHandle mask)
{
    ImageDescription d;
    OSErr err = ReadImageDescription(desc, &d);
    if (err != noErr) {
        return Done(err);
    }
    // The description's own size is checked before the caller's arguments.
    if (!PictureSizeOk(d.width, d.height)) {
        return Done(codecSizeErr);
    }
    if (!dst || !*dst || mode != srcCopy || mask) {
        return Done(paramErr);
    }
    // srcRect may only name the whole picture: top 0, left 0, bottom height, right width.
    if (srcRect
        && (srcRect->top != 0 || srcRect->left != 0 || srcRect->bottom != d.height
            || srcRect->right != d.width)) {
        return Done(paramErr); // parts of a picture are not offered
    }
    const Rect &b = (**dst).bounds;
    // By default the picture is placed at dst's top-left corner; bounds top 10, left 20 and a
    // 320x240 picture give {10, 20, 250, 340}.
    const Rect target =
        dstRect ? *dstRect
                : Rect{b.top, b.left, int16_t(b.top + d.height), int16_t(b.left + d.width)};
    // The byte count comes from the description's dataSize, which FDecompressImage relies on.
    return Done(DecodeInto(d, reinterpret_cast<const uint8_t *>(data), d.dataSize, dst, target));
}

OSErr FDecompressImage(Ptr data, ImageDescriptionHandle desc, PixMapHandle dst, const Rect *srcRect,
                       const MatrixRecord *matrix, int16_t mode, RgnHandle mask, PixMapHandle matte,
                       const Rect *matteRect, CodecQ, DecompressorComponent, int32_t bufferSize,
                       void *, void *)
{
    // The matrix must match the identity byte for byte, so any scale or offset is refused.
    if (matrix) {
        const MatrixRecord identity{{{FixedOne, 0, 0}, {0, FixedOne, 0}, {0, 0, 1 << 30}}};
        if (std::memcmp(matrix, &identity, sizeof identity) != 0) {
            return Done(paramErr);
        }
    }
    if (matte || matteRect) {
        return Done(paramErr);
    }
    ImageDescription d;
    OSErr err = ReadImageDescription(desc, &d);
    if (err != noErr) {
        return Done(err);
    }
    // DecompressImage takes the length from the handle, so dataSize is lowered for the call and
    // then restored.
    if (bufferSize > 0 && bufferSize < d.dataSize) {
        // Read no more than the caller's buffer holds.
        const int32_t saved = (**desc).dataSize;
        (**desc).dataSize = bufferSize;
        err = DecompressImage(data, desc, dst, srcRect, nullptr, mode, mask);
        (**desc).dataSize = saved;
        return Done(err);
    }
    return DecompressImage(data, desc, dst, srcRect, nullptr, mode, mask);
}

int DescriptionFieldOrder(ImageDescriptionHandle desc)
{
    // Extension atoms follow the 86-byte fixed part, byte for byte as in the file; idSize counts
    // them.
    constexpr size_t kFixedPart = 86;
    if (!desc || !*desc) {
        return -1;
    }
    const size_t have = size_t(std::max<int32_t>(GetHandleSize(reinterpret_cast<Handle>(desc)), 0));
    const size_t declared = size_t(std::max<int32_t>((**desc).idSize, 0));
    // Reads no further than both the handle's real size and idSize allow.
    const size_t size = std::min(have, declared);
    if (size <= kFixedPart) {
        return -1;
    }
    lc::ByteReader r(reinterpret_cast<const uint8_t *>(*desc) + kFixedPart, size - kFixedPart);
    // Atoms are walked in order, and the first 'fiel' decides the result.
    while (r.remaining() >= 8) {
        const uint32_t atomSize = r.u32be();
        const uint32_t type = r.fourcc();
        // A size under 8 or one that runs past the data ends the walk with -1.
        if (atomSize < 8 || atomSize - 8 > r.remaining()) {
            return -1;
        }
        // The body gets its own reader, so the outer reader moves to the next atom whatever the
        // body holds.
        lc::ByteReader body = r.sub(atomSize - 8);
        if (type == 0x6669656c) { // 'fiel': field count, then how they lie
            const uint8_t fields = body.u8();
            const uint8_t detail = body.u8();
            // Fails on a truncated body or a field count other than 2, such as a progressive
            // picture's 1.
            if (!body.ok() || fields != 2) {
                return -1;
            }
            // 1 and 9: the top field is shown first (stored first, or second); 6 and 14: the
            // bottom field.
            return detail == 1 || detail == 9 ? 1 : detail == 6 || detail == 14 ? 0 : -1;
        }
    }
    return -1;
}
