#include "jpeg_bands.h"

// jpeglib.h needs the standard headers that declare FILE and size_t before it.
#include <csetjmp>
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
// After jpeglib.h, whose configuration decides which messages exist.
#include <jerror.h>

#include <QMutex>
#include <libyuv/convert_argb.h>
#include <libyuv/planar_functions.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "CBYUVRGB.h"
#include "free_buffer.h"
#include "jpeg_checks.h"
#include "photo_metadata.h"
#include "row_bands.h"

namespace {

// Rows per band; bands start on a multiple of 16 rows, the height of one row of 4:2:0 blocks.
constexpr int64_t kRowsPerBand = 512;
constexpr int64_t kBlockRows = 16;

// The warnings that mean the photo's data is corrupt or missing: whatever the decompressor
// makes of such data is not the photo.
bool ReportsDamage(int code) {
    switch (code) {
#ifdef D_ARITH_CODING_SUPPORTED
    case JWRN_ARITH_BAD_CODE:
#endif
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_EXTRANEOUS_DATA:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_JPEG_EOF:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL: return true;
    default: return false;
    }
}

// The decompressor's error manager with the place to jump to. A fatal error or a warning of
// damage jumps out at once, with its message kept; any other warning is remembered.
struct ErrorTrap {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    bool warned = false;
    QString damage;
};

// The reason, in the words the merge program gives for the same message: the library's own
// text is never shown.
void Keep(j_common_ptr info, ErrorTrap *trap, bool warning) {
    trap->damage = QString::fromStdString(
        tonefold::JpegLibraryReason(info->err->msg_code, warning, "cannot be decoded"));
}

void OnError(j_common_ptr info) {
    auto *trap = static_cast<ErrorTrap *>(info->client_data);
    Keep(info, trap, false);
    std::longjmp(trap->jump, 1);
}

void OnMessage(j_common_ptr info, int level) {
    if (level >= 0) return;  // trace messages
    auto *trap = static_cast<ErrorTrap *>(info->client_data);
    if (!ReportsDamage(info->err->msg_code)) {
        trap->warned = true;
        return;
    }
    Keep(info, trap, true);
    std::longjmp(trap->jump, 1);
}

void Silent(j_common_ptr) {}

// A decompressor reading `file`, with the trap as its error manager and room for a row. Made
// before the place a jump returns to, so that everything it holds is released however the
// decoding ends.
struct Decompressor {
    jpeg_decompress_struct info;
    ErrorTrap trap;
    std::vector<JSAMPLE> row;
    // The luma road's planes of one row: held here, not on the stack, since a jump back out of
    // the decoder would skip a local's destructor.
    std::vector<uint8_t> planes;

    explicit Decompressor(const QByteArray &file) {
        info.err = jpeg_std_error(&trap.manager);
        trap.manager.error_exit = OnError;
        trap.manager.emit_message = OnMessage;
        trap.manager.output_message = Silent;
        jpeg_create_decompress(&info);
        info.client_data = &trap;
        jpeg_mem_src(&info, reinterpret_cast<const unsigned char *>(file.constData()),
                     static_cast<unsigned long>(file.size()));
    }
    ~Decompressor() { jpeg_destroy_decompress(&info); }
};

enum class Outcome { kDecoded, kNotTaken, kDamaged };

// One row of Y, Cb, Cr samples as the decompressor gives them into a B,G,R,X row (the
// full-range matrix the rest of the system uses) and, when luma is given, its luma as decoded.
void KeepYCbCrRow(const uint8_t *samples, int width, std::vector<uint8_t> *planes, uint8_t *bgrx,
                  uint8_t *luma) {
    uint8_t *y = luma ? luma : planes->data();
    uint8_t *cb = planes->data() + width, *cr = cb + width;
    libyuv::SplitRGBPlane(samples, 3 * width, y, width, cb, width, cr, width, width, 1);
    libyuv::I444ToARGBMatrix(y, width, cb, width, cr, width, bgrx, 4 * width,
                             &libyuv::kYuvJPEGConstants, width, 1);
}

// Rows y0 .. y1 - 1 of the photo into pixels (B,G,R,X bytes, stride bytes a row) and, when luma
// is given, their luma as decoded into it (width bytes a row), never moved through RGB; the band
// that ends the photo reads on to its end-of-image marker. Holds nothing that a jump out of the
// library would leave unreleased: the decompressor goes with its holder on every way out.
Outcome DecodeRows(const QByteArray &file, int64_t width, int64_t height, uint8_t *pixels,
                   int64_t stride, uint8_t *luma, int64_t y0, int64_t y1, QString *damage) {
    auto decompressor = std::make_unique<Decompressor>(file);
    jpeg_decompress_struct &info = decompressor->info;
    if (setjmp(decompressor->trap.jump)) {
        *damage = decompressor->trap.damage;
        return Outcome::kDamaged;
    }
    // A progressive photo is decoded whole, as one band: its scans each pass over all of it.
    const bool whole = y0 == 0 && y1 == height;
    bool ok = jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK &&
              (!info.progressive_mode || whole) && info.jpeg_color_space == JCS_YCbCr &&
              info.num_components == 3 && info.image_width == width &&
              info.image_height == height;
    const int components = luma ? 3 : 4;
    if (ok) {
#ifdef JCS_EXTENSIONS
        info.out_color_space = luma ? JCS_YCbCr : JCS_EXT_BGRX;
#endif
        ok = jpeg_start_decompress(&info) && info.output_width == width &&
             info.output_height == height && info.output_components == components;
    }
    // Starting read every scan of a progressive photo: one cut before its last refinement is
    // refused as the merge program refuses it.
    if (ok && info.progressive_mode && !tonefold::JpegFullyRefined(info)) {
        *damage = QString::fromLatin1(kReasonTruncated);
        return Outcome::kDamaged;
    }
    if (ok && y0 > 0) ok = jpeg_skip_scanlines(&info, static_cast<JDIMENSION>(y0)) == y0;
    std::vector<uint8_t> &samples = decompressor->row;
    std::vector<uint8_t> &planes = decompressor->planes;
    if (luma) {
        samples.resize(static_cast<size_t>(3 * width));
        planes.resize(static_cast<size_t>(3 * width));
    }
    while (ok && info.output_scanline < y1) {
        const int64_t y = info.output_scanline;
        JSAMPROW row = luma ? samples.data() : pixels + y * stride;
        ok = jpeg_read_scanlines(&info, &row, 1) == 1;
        if (ok && luma)
            KeepYCbCrRow(samples.data(), static_cast<int>(width), &planes, pixels + y * stride,
                         luma + y * width);
    }
    // What follows the last row must be the end of the photo.
    if (ok && y1 == height) ok = jpeg_finish_decompress(&info);
    return ok && !decompressor->trap.warned ? Outcome::kDecoded : Outcome::kNotTaken;
}

// Whether the decompressor can hand the photo over as planes of 4:2:0 samples: luma at twice
// the resolution of both chroma planes each way. An odd width is left to the interleaved road:
// the one-pass conversion takes the last column's chroma as it is, where the decompressor
// blends it with its neighbour.
bool HalvesChroma(const jpeg_decompress_struct &info) {
    const jpeg_component_info *c = info.comp_info;
    return info.image_width % 2 == 0 && c[0].h_samp_factor == 2 && c[0].v_samp_factor == 2 &&
           c[1].h_samp_factor == 1 && c[1].v_samp_factor == 1 && c[2].h_samp_factor == 1 &&
           c[2].v_samp_factor == 1;
}

// A 4:2:0 photo decoded whole as its own planes of samples: its luma straight into `luma`, its
// chroma kept at half resolution, and the colours made from them in one pass that upsamples the
// chroma with the same 9-3-3-1 weights as the decompressor's own smooth upsampling (only its
// rounding, which alternates there, differs: 2 levels at most). This skips the decompressor's
// upsampling and interleaving of full-resolution chroma rows that would only be split apart
// again, and needs no band threads: one pass costs less than the bands' skipping.
// kNotTaken for a photo of another layout, or one that warns: the interleaved road decides.
Outcome DecodePlanes(const QByteArray &file, int64_t width, int64_t height, uint8_t *pixels,
                     int64_t stride, uint8_t *luma, QString *damage) {
    auto decompressor = std::make_unique<Decompressor>(file);
    // Made before the place a jump returns to, like the decompressor. Left unfilled: the
    // decoder writes every byte read back, and a damaged photo that claims a huge frame then
    // costs only the rows it reaches, not the whole chroma planes.
    auto scratch = std::make_unique<FreeBuffer[]>(2);
    jpeg_decompress_struct &info = decompressor->info;
    if (setjmp(decompressor->trap.jump)) {
        *damage = decompressor->trap.damage;
        return Outcome::kDamaged;
    }
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK || info.jpeg_color_space != JCS_YCbCr ||
        info.num_components != 3 || info.image_width != width || info.image_height != height ||
        !HalvesChroma(info))
        return Outcome::kNotTaken;
    info.out_color_space = JCS_YCbCr;
    info.raw_data_out = TRUE;
    if (!jpeg_start_decompress(&info)) return Outcome::kNotTaken;
    if (info.progressive_mode && !tonefold::JpegFullyRefined(info)) {
        *damage = QString::fromLatin1(kReasonTruncated);
        return Outcome::kDamaged;
    }
    // Each call gives 16 luma and 8 chroma rows of whole blocks, padded past the picture.
    const int64_t lumaStride = int64_t(info.comp_info[0].width_in_blocks) * DCTSIZE;
    const int64_t chromaStride = int64_t(info.comp_info[1].width_in_blocks) * DCTSIZE;
    const int64_t chromaRows = (height + 15) / 16 * 8;
    scratch[0].reset(static_cast<uint8_t *>(std::malloc(static_cast<size_t>(16 * lumaStride))));
    scratch[1].reset(
        static_cast<uint8_t *>(std::malloc(static_cast<size_t>(2 * chromaRows * chromaStride))));
    if (!scratch[0] || !scratch[1]) return Outcome::kNotTaken;
    uint8_t *const lumaRows = scratch[0].get();
    uint8_t *const cb = scratch[1].get(), *const cr = cb + chromaRows * chromaStride;
    JSAMPROW y[16], u[8], v[8];
    for (int i = 0; i < 16; ++i) y[i] = lumaRows + i * lumaStride;
    JSAMPARRAY planes[3] = {y, u, v};
    while (info.output_scanline < height) {
        const int64_t top = info.output_scanline;
        for (int i = 0; i < 8; ++i) {
            u[i] = cb + (top / 2 + i) * chromaStride;
            v[i] = cr + (top / 2 + i) * chromaStride;
        }
        if (jpeg_read_raw_data(&info, planes, 16) != 16) return Outcome::kNotTaken;
        const int64_t rows = std::min<int64_t>(16, height - top);
        libyuv::CopyPlane(lumaRows, static_cast<int>(lumaStride), luma + top * width,
                          static_cast<int>(width), static_cast<int>(width), static_cast<int>(rows));
    }
    if (!jpeg_finish_decompress(&info) || decompressor->trap.warned) return Outcome::kNotTaken;
    const int cs = static_cast<int>(chromaStride);
    return libyuv::I420ToARGBMatrixFilter(luma, static_cast<int>(width), cb, cs, cr, cs, pixels,
                                          static_cast<int>(stride), &libyuv::kYuvJPEGConstants,
                                          static_cast<int>(width), static_cast<int>(height),
                                          libyuv::kFilterBilinear) == 0
               ? Outcome::kDecoded
               : Outcome::kNotTaken;
}

// Whether the photo's frame is progressive, from its header; false when it cannot be read.
bool IsProgressive(const QByteArray &file) {
    auto decompressor = std::make_unique<Decompressor>(file);
    if (setjmp(decompressor->trap.jump)) return false;
    return jpeg_read_header(&decompressor->info, TRUE) == JPEG_HEADER_OK &&
           decompressor->info.progressive_mode;
}

}  // namespace

QImage DecodeJpegInBands(const QByteArray &file, int64_t width, int64_t height, QString *damage,
                         LumaPlane *luma) {
    damage->clear();
    if (luma) luma->reset();
#ifndef JCS_EXTENSIONS
    // Without libjpeg-turbo's B,G,R,X output every photo goes the ordinary way.
    return {};
#endif
    if (file.size() < 4 || static_cast<uint8_t>(file[0]) != 0xFF ||
        static_cast<uint8_t>(file[1]) != 0xD8 || width <= 0 || height <= 0 ||
        width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION)
        return {};
    // Fresh picture-sized blocks on huge pages: filling them once otherwise costs a page fault
    // every 4 KiB, as much as decoding the photo.
    const int64_t stride = 4 * width;
    QImage image = CBYUVRGB::image(
        FreeBuffer(static_cast<uint8_t *>(AllocateLarge(static_cast<size_t>(stride * height)))),
        width, height);
    if (image.isNull()) return {};
    uint8_t *const pixels = image.bits();
    LumaPlane decodedLuma;
    if (luma)
        decodedLuma.reset(static_cast<uint8_t *>(AllocateLarge(static_cast<size_t>(width * height))));
    if (luma && !decodedLuma) return {};
    uint8_t *const lumaRows = decodedLuma.get();
    // The damage the band nearest the top meets, so that the message does not depend on timing.
    QMutex lock;
    int64_t damagedBand = -1;
    bool decoded = true;
    const auto band = [&](int64_t y0, int64_t y1) {
        QString found;
        const Outcome outcome =
            DecodeRows(file, width, height, pixels, stride, lumaRows, y0, y1, &found);
        QMutexLocker locked(&lock);
        if (outcome != Outcome::kDecoded) decoded = false;
        if (outcome == Outcome::kDamaged && (damagedBand < 0 || y0 < damagedBand)) {
            damagedBand = y0;
            *damage = found;
        }
    };
    Outcome planar = Outcome::kNotTaken;
    if (lumaRows)
        planar = DecodePlanes(file, width, height, pixels, stride, lumaRows, damage);
    if (planar == Outcome::kDamaged) return {};
    if (planar == Outcome::kDecoded) {
        *luma = std::move(decodedLuma);
        return image;
    }
    if (IsProgressive(file))
        band(0, height);
    else
        ForEachRowBand(height, kRowsPerBand, kBlockRows, band);
    if (!decoded) return {};
    if (luma) *luma = std::move(decodedLuma);
    return image;
}

QString JpegDamage(const QByteArray &file) {
    auto decompressor = std::make_unique<Decompressor>(file);
    jpeg_decompress_struct &info = decompressor->info;
    if (setjmp(decompressor->trap.jump)) return decompressor->trap.damage;
    jpeg_read_header(&info, TRUE);
    // Colour conversion is all the decompressor does with sound data after the entropy and
    // transform steps: samples in the file's own colour space suffice.
    info.out_color_space = info.jpeg_color_space;
    // Starting reads every scan of a progressive file, and what they refined.
    jpeg_start_decompress(&info);
    if (!tonefold::JpegFullyRefined(info)) return QString::fromLatin1(kReasonTruncated);
    decompressor->row.resize(static_cast<size_t>(info.output_width) * info.output_components);
    JSAMPROW rows[1] = {decompressor->row.data()};
    while (info.output_scanline < info.output_height) jpeg_read_scanlines(&info, rows, 1);
    jpeg_finish_decompress(&info);
    return {};
}
