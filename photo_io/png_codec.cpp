// PNG through libpng, converting to and from full-range YUV a few rows at a time on writing.
//
// libpng reports errors by longjmp. Each function that calls setjmp only returns false when
// libpng jumps back, reading none of its locals, and every allocation is held by objects made
// before it, so nothing is lost or read indeterminate.
#include <png.h>
#include <zlib.h>

#include <libyuv/convert_argb.h>
#include <libyuv/planar_functions.h>

#include <algorithm>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

#include "exif_orientation.h"
#include "yuv_planes.h"

namespace tonefold {
namespace {

// The largest chunk libpng may allocate for (an EXIF chunk, a palette): far above what a photo
// holds. And how many ancillary chunks it may keep.
constexpr png_alloc_size_t kMaxPngChunkBytes = png_alloc_size_t{8} << 20;
constexpr png_uint_32 kMaxPngCachedChunks = 1000;
// The longest ancillary chunk a file may hold, kept or skipped: skipping reads it too.
constexpr uint64_t kMaxPngAncillaryChunkBytes = uint64_t{32} << 20;

struct PngMessages {
    char error[160] = "";
};

void OnPngError(png_structp png, png_const_charp message) {
    auto *messages = static_cast<PngMessages *>(png_get_error_ptr(png));
    std::snprintf(messages->error, sizeof messages->error, "%s", message);
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

bool Mentions(const char *text, const char *words) { return std::strstr(text, words) != nullptr; }

// What went wrong, in this program's words, from libpng's message: its own texts ("IDAT: CRC
// error") mean nothing to a user and are never shown.
std::string PngFault(const char *message) {
    if (Mentions(message, "CRC")) return "a chunk fails its checksum";
    if (Mentions(message, "truncated") || Mentions(message, "Not enough image data") ||
        Mentions(message, "Read Error"))
        return "its data ends early";
    if (Mentions(message, "IDAT") || Mentions(message, "data check") ||
        Mentions(message, "invalid") || Mentions(message, "compressed"))
        return "its compressed pixel data is damaged";
    if (Mentions(message, "memory") || Mentions(message, "too large") ||
        Mentions(message, "exceeds"))
        return "a chunk is larger than a photo's chunks can be";
    return "its chunks are damaged";
}

// The reason for a refusal: lead ("is not a valid PNG", "cannot be decoded") and the fault.
std::string PngReason(const char *lead, const PngMessages &messages) {
    return std::string(lead) + " (" + PngFault(messages.error) + ")";
}

struct MemoryReader {
    const uint8_t *data;
    size_t size;
    size_t position;
    // Set while the picture's rows are read: once the last is in, libpng would go on inflating
    // whatever the pixel data holds after them, to its end (gigabytes from a megabyte). The
    // reader stops it at its next read instead.
    bool readingRows = false;
    bool interlaced = false;
    uint32_t height = 0;
    bool rowsComplete = false;
};

bool LastRowRead(png_structp png, const MemoryReader &reader) {
    if (reader.interlaced) return png_get_current_pass_number(png) >= 7;
    return png_get_current_row_number(png) >= reader.height;
}

void ReadFromMemory(png_structp png, png_bytep destination, png_size_t length) {
    auto *reader = static_cast<MemoryReader *>(png_get_io_ptr(png));
    if (reader->readingRows && LastRowRead(png, *reader)) {
        reader->rowsComplete = true;
        png_longjmp(png, 1);
    }
    if (length > reader->size - reader->position) png_error(png, "file is truncated");
    std::memcpy(destination, reader->data + reader->position, length);
    reader->position += length;
}

struct PngReadState {
    PngMessages messages;
    MemoryReader reader;
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngReadState() { png_destroy_read_struct(&png, &info, nullptr); }
};

struct PngShape {
    uint32_t width = 0;
    uint32_t height = 0;
    bool grey = false;
};

// Reads the header and sets the transforms to 8-bit grey or 8-bit B, G, R, X rows; grey
// pictures too give B, G, R, X rows when colourRows is set.
bool ReadPngInfo(PngReadState *state, PngShape *shape, bool colourRows) {
    png_structp png = state->png;
    png_infop info = state->info;
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    shape->width = png_get_image_width(png, info);
    shape->height = png_get_image_height(png, info);
    const int colorType = png_get_color_type(png, info);
    shape->grey = (colorType & PNG_COLOR_MASK_COLOR) == 0;
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    if (shape->grey && colourRows) {
        png_set_gray_to_rgb(png);
        shape->grey = false;
    }
    if (!shape->grey) {
        png_set_bgr(png);
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    return true;
}

// Reads the picture's rows and no further: what follows them (more pixel data, the chunks
// after it) is left unread, and the walk before decoding has already bounded it.
bool ReadPngRows(PngReadState *state, png_bytep *rows) {
    MemoryReader &reader = state->reader;
    reader.interlaced = png_get_interlace_type(state->png, state->info) != PNG_INTERLACE_NONE;
    reader.height = png_get_image_height(state->png, state->info);
    reader.readingRows = true;
    if (setjmp(png_jmpbuf(state->png))) return reader.rowsComplete;
    png_read_image(state->png, rows);
    return true;
}

uint32_t BigEndian32(const uint8_t *bytes) {
    return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 |
           bytes[3];
}

constexpr size_t kSignatureBytes = 8;
constexpr size_t kChunkOverhead = 12;  // length, type and check sum

bool NamedInLetters(const uint8_t *type) {
    for (int i = 0; i < 4; ++i) {
        const uint8_t c = type[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
    }
    return true;
}

// The bytes of filtered rows a header chunk's picture inflates to (interlaced passes filter
// more rows: their filter bytes and rounding counted too). Sides are capped far above the
// limits, which refuse larger pictures later, so that nothing overflows.
uint64_t PngRowBytes(const uint8_t *header, size_t length) {
    if (length < 13) return 0;
    const uint64_t width = std::min<uint64_t>(BigEndian32(header), uint64_t{1} << 20);
    const uint64_t height = std::min<uint64_t>(BigEndian32(header + 4), uint64_t{1} << 20);
    const uint64_t depth = std::min<uint64_t>(header[8], 16);
    uint64_t channels = 4;
    switch (header[9]) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_PALETTE: channels = 1; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: channels = 2; break;
    case PNG_COLOR_TYPE_RGB: channels = 3; break;
    default: break;
    }
    return height * ((width * channels * depth + 7) / 8 + 1) + 16 * height;
}

// Compressed rows are never much longer than the rows they hold (stored blocks add 5 bytes to
// each 64 KiB): pixel data past this for its picture is no photo's.
uint64_t MaxPixelDataBytes(uint64_t rowBytes) { return rowBytes + rowBytes / 8 + (1u << 20); }

bool SumHolds(const uint8_t *type, uint64_t length) {
    const uLong sum = crc32(crc32(0, nullptr, 0), type, static_cast<uInt>(4 + length));
    return sum == BigEndian32(type + 4 + length);
}

// Walks the chunks to the end chunk before libpng reads any: each must be named in letters and
// lie inside the file, metadata chunks no longer than their limit, the pixel data no longer than
// its picture could need, and the chunks the picture is made of (header, palette, pixel data)
// must hold their check sums. libpng takes a declared length at its word (a few bytes announcing
// a gigabyte cost that much before the read fails), the zeros of a hole read as endless empty
// chunks, and the pixel data's own check sum lies past the rows, where the reader stops. Null
// when the chunks fit, else the reason for refusing the file.
const char *PngChunkFault(const uint8_t *data, size_t size) {
    size_t at = kSignatureBytes;
    uint64_t maxPixelData = MaxPixelDataBytes(0), pixelData = 0;
    while (size - at >= kChunkOverhead) {
        const uint64_t length = BigEndian32(data + at);
        const uint8_t *type = data + at + 4;
        if (!NamedInLetters(type)) return "is not a valid PNG (its chunks are damaged)";
        if (length > size - at - kChunkOverhead)
            return "is truncated (a chunk runs past the end of the file)";
        // Lower case first: an ancillary chunk, metadata that libpng would read through.
        const bool critical = type[0] < 'a';
        if (!critical && length > kMaxPngAncillaryChunkBytes)
            return "is not a valid PNG (a metadata chunk is larger than 32 MiB)";
        if (std::memcmp(type, "IHDR", 4) == 0)
            maxPixelData = MaxPixelDataBytes(PngRowBytes(type + 4, length));
        if (std::memcmp(type, "IDAT", 4) == 0 && (pixelData += length) > maxPixelData)
            return "is damaged (its pixel data is far longer than its picture needs)";
        if (critical && !SumHolds(type, length)) return "is damaged (a chunk fails its checksum)";
        if (std::memcmp(type, "IEND", 4) == 0) return nullptr;
        at += kChunkOverhead + length;
    }
    return "is truncated (its end chunk is missing)";
}

// The orientation of the first sound EXIF chunk, before or after the pixels alike, as every
// reader of this system reads it (libpng passes over a later one as a duplicate).
int PngOrientation(const PngReadState &state) {
    return ReadPngOrientation(state.reader.data, state.reader.size);
}

std::vector<png_bytep> RowPointers(uint8_t *first, size_t stride, uint32_t rows) {
    std::vector<png_bytep> pointers(rows);
    for (uint32_t y = 0; y < rows; ++y) pointers[y] = first + y * stride;
    return pointers;
}

}  // namespace

namespace {

// Everything that can refuse a file before its picture is decoded: the header, the size and
// the pixel layout. Leaves the reader past the header with its transforms set.
bool OpenPng(PngReadState *state, const uint8_t *data, size_t size, PngShape *shape,
             std::string *reason, bool colourRows = false) {
    state->reader = {data, size, 0};
    if (const char *fault = PngChunkFault(data, size)) {
        *reason = fault;
        return false;
    }
    state->png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, &state->messages, OnPngError, OnPngWarning);
    if (state->png != nullptr) {
        // Only the header, palette, transparency, EXIF and pixel chunks are used: every other
        // chunk (text, profiles, calibration, scale, suggested palettes, unknown ones) is
        // skipped unread and unallocated, and those kept are bounded before allocation.
        static const png_byte kUnusedChunks[] =
            "tEXt\0zTXt\0iTXt\0iCCP\0sPLT\0pCAL\0sCAL\0hIST\0tIME\0oFFs\0pHYs\0sTER\0"
            "cHRM\0gAMA\0sRGB\0sBIT\0bKGD";
        png_set_keep_unknown_chunks(state->png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
        png_set_keep_unknown_chunks(state->png, PNG_HANDLE_CHUNK_NEVER, kUnusedChunks,
                                    static_cast<int>(sizeof kUnusedChunks / 5));
        png_set_chunk_malloc_max(state->png, kMaxPngChunkBytes);
        png_set_chunk_cache_max(state->png, kMaxPngCachedChunks);
        state->info = png_create_info_struct(state->png);
    }
    if (state->info == nullptr) {
        *reason = "cannot be decoded (out of memory)";
        return false;
    }
    png_set_read_fn(state->png, &state->reader, ReadFromMemory);
    if (!ReadPngInfo(state, shape, colourRows)) {
        *reason = PngReason("is not a valid PNG", state->messages);
        return false;
    }
    if (const std::string bad = CheckPhotoSize(shape->width, shape->height); !bad.empty()) {
        *reason = bad;
        return false;
    }
    const size_t expectedRowBytes = static_cast<size_t>(shape->width) * (shape->grey ? 1 : 4);
    if (png_get_rowbytes(state->png, state->info) != expectedRowBytes) {
        *reason = "has a PNG pixel layout that is not supported";
        return false;
    }
    return true;
}

}  // namespace

bool CheckPngHeader(const uint8_t *data, size_t size, std::string *reason,
                    UprightSize *upright) {
    PngReadState state;
    PngShape shape;
    if (!OpenPng(&state, data, size, &shape, reason)) return false;
    *upright = UprightSizeOf(shape.width, shape.height, PngOrientation(state));
    upright->known = true;
    return true;
}

bool DecodePngPlanes(const uint8_t *data, size_t size, YuvPlanes *planes, int *orientation,
                     std::string *reason) {
    PngReadState state;
    PngShape shape;
    if (!OpenPng(&state, data, size, &shape, reason)) return false;
    const int32_t width = static_cast<int32_t>(shape.width);
    const int32_t height = static_cast<int32_t>(shape.height);
    PixelBuffer pixels;
    size_t stride = 0;
    if (shape.grey) {
        // Grey rows land in the luma plane directly.
        const int32_t strides[3] = {width, 0, 0};
        const int32_t rows[3] = {height, 0, 0};
        AllocatePlanes(planes, width, height, 0, 0, strides, rows);
        stride = static_cast<size_t>(width);
    } else {
        stride = static_cast<size_t>(width) * 4;
        pixels = AllocatePixels(stride * shape.height);
    }
    std::vector<png_bytep> rows =
        RowPointers(shape.grey ? planes->plane[0] : pixels.get(), stride, shape.height);
    if (!ReadPngRows(&state, rows.data())) {
        *reason = PngReason("cannot be decoded", state.messages);
        planes->block.reset();
        return false;
    }
    if (!shape.grey) PlanesFromBgrx(pixels.get(), width * 4, width, height, planes);
    *orientation = PngOrientation(state);
    return true;
}

bool DecodePngBgrx(const uint8_t *data, size_t size, const BgrxTarget &target, int *orientation,
                   std::string *reason) {
    PngReadState state;
    PngShape shape;
    if (!OpenPng(&state, data, size, &shape, reason, true)) return false;
    size_t stride = 0;
    uint8_t *first = target(static_cast<int32_t>(shape.width), static_cast<int32_t>(shape.height),
                            &stride);
    if (first == nullptr || stride < static_cast<size_t>(shape.width) * 4) {
        *reason = "does not fit in memory";
        return false;
    }
    std::vector<png_bytep> rows = RowPointers(first, stride, shape.height);
    if (!ReadPngRows(&state, rows.data())) {
        *reason = PngReason("cannot be decoded", state.messages);
        return false;
    }
    *orientation = PngOrientation(state);
    return true;
}

namespace {

void AppendToVector(png_structp png, png_bytep data, png_size_t length) {
    auto *out = static_cast<std::vector<uint8_t> *>(png_get_io_ptr(png));
    bool stored = true;
    try {
        out->insert(out->end(), data, data + length);
    } catch (const std::bad_alloc &) {
        stored = false;
    }
    // Outside the handler: png_error does not return.
    if (!stored) png_error(png, "out of memory");
}

void FlushNothing(png_structp) {}

struct PngWriteState {
    PngMessages messages;
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngWriteState() { png_destroy_write_struct(&png, &info); }
};

constexpr int32_t kRowsPerChunk = 16;

// Buffers for one chunk of rows: 4:2:2 planes and their B, G, R, X pixels.
struct RowChunk {
    PixelBuffer block;
    uint8_t *planes[3];
    int32_t strides[3];
    uint8_t *bgrx;
    png_bytep rows[kRowsPerChunk];

    explicit RowChunk(int32_t width) {
        const int32_t evenWidth = (width + 1) & ~1;
        strides[0] = evenWidth;
        strides[1] = strides[2] = evenWidth / 2;
        const size_t planeBytes = static_cast<size_t>(evenWidth) * 2 * kRowsPerChunk;
        const size_t pixelBytes = static_cast<size_t>(width) * 4 * kRowsPerChunk;
        block = AllocatePixels(planeBytes + pixelBytes);
        planes[0] = block.get();
        planes[1] = planes[0] + static_cast<size_t>(evenWidth) * kRowsPerChunk;
        planes[2] = planes[1] + static_cast<size_t>(evenWidth / 2) * kRowsPerChunk;
        bgrx = block.get() + planeBytes;
        for (int32_t r = 0; r < kRowsPerChunk; ++r) {
            rows[r] = bgrx + static_cast<size_t>(r) * width * 4;
        }
    }
};

// convertMs receives the time spent turning packed rows into B, G, R, X rows.
bool WritePngRows(PngWriteState *state, const YuyvView &picture, RowChunk *chunk,
                  double *convertMs) {
    png_structp png = state->png;
    png_infop info = state->info;
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width),
                 static_cast<png_uint_32>(picture.height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Two cheap filters and a low level: about half the time of the defaults, no larger.
    png_set_filter(png, 0, PNG_FILTER_UP | PNG_FILTER_SUB);
    png_set_compression_level(png, 2);
    png_write_info(png, info);
    png_set_bgr(png);
    png_set_filler(png, 0, PNG_FILLER_AFTER);
    const int32_t evenWidth = (picture.width + 1) & ~1;
    for (int32_t y = 0; y < picture.height; y += kRowsPerChunk) {
        const int32_t rows = std::min(kRowsPerChunk, picture.height - y);
        const auto start = std::chrono::steady_clock::now();
        libyuv::YUY2ToI422(picture.pixels + static_cast<size_t>(y) * picture.pitch, picture.pitch,
                           chunk->planes[0], chunk->strides[0], chunk->planes[1], chunk->strides[1],
                           chunk->planes[2], chunk->strides[2], evenWidth, rows);
        libyuv::J422ToARGB(chunk->planes[0], chunk->strides[0], chunk->planes[1], chunk->strides[1],
                           chunk->planes[2], chunk->strides[2], chunk->bgrx, picture.width * 4,
                           picture.width, rows);
        *convertMs +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        png_write_rows(png, chunk->rows, static_cast<png_uint_32>(rows));
    }
    png_write_end(png, info);
    return true;
}

}  // namespace

bool EncodePng(const YuyvView &picture, std::vector<uint8_t> *out, std::string *reason,
               EncodeTimes *times) {
    const auto start = std::chrono::steady_clock::now();
    const int32_t evenWidth = (picture.width + 1) & ~1;
    if (picture.pixels == nullptr || picture.width < 1 || picture.height < 1 ||
        picture.pitch < 2 * evenWidth) {
        *reason = "no picture to encode";
        return false;
    }
    PngWriteState state;
    state.png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &state.messages, OnPngError, OnPngWarning);
    if (state.png != nullptr) state.info = png_create_info_struct(state.png);
    if (state.info == nullptr) {
        *reason = "cannot be encoded (out of memory)";
        return false;
    }
    out->clear();
    png_set_write_fn(state.png, out, AppendToVector, FlushNothing);
    RowChunk chunk(picture.width);
    double convertMs = 0;
    if (!WritePngRows(&state, picture, &chunk, &convertMs)) {
        *reason = std::string("cannot be encoded (") + state.messages.error + ")";
        return false;
    }
    if (times != nullptr) {
        times->convertMs = convertMs;
        times->encodeMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count() -
            convertMs;
    }
    return true;
}

}  // namespace tonefold
