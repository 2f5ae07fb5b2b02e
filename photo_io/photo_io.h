// Photo reading and writing for the merge program: JPEG and PNG to and from packed 4:2:2.
//
// JPEG is decoded straight to its YUV planes and encoded from 4:2:2 planes, so a JPEG photo
// never passes through RGB. PNG goes through RGB with the full-range (JPEG) BT.601 matrix, the
// same colour space the JPEG planes use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tonefold {

// Photos above this many pixels are refused before anything is allocated for them.
constexpr int64_t kMaxPhotoPixels = 100'000'000;
constexpr int64_t kMaxPhotoSide = 65535;

// Frees a block from AllocatePixels: a mapping when mappedBytes is set, else a malloc block.
struct PixelDeleter {
    size_t mappedBytes = 0;
    void operator()(uint8_t *block) const;
};
using PixelBuffer = std::unique_ptr<uint8_t[], PixelDeleter>;

// An uninitialised block for pixels; throws std::bad_alloc. Blocks of megabytes are mapped
// on their own, aligned to and asking for transparent huge pages: first touches of small
// pages would otherwise cost as much as the conversions that fill them, and a block from the
// allocator's heaps may share pages already faulted in small.
PixelBuffer AllocatePixels(size_t bytes);

// A packed 4:2:2 picture (Y0 U Y1 V) as the engine takes it: rows of paddedWidth pixels, the
// width rounded up to a multiple of 4, whose padding columns repeat the last column.
struct YuyvImage {
    PixelBuffer pixels;
    int32_t width = 0;
    int32_t height = 0;
    int32_t paddedWidth = 0;

    int32_t Pitch() const { return paddedWidth * 2; }
};

// Borrowed packed 4:2:2 rows of width pixels; pitch covers at least the whole last pair.
struct YuyvView {
    const uint8_t *pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t pitch = 0;
};

struct PhotoTimes {
    double decodeMs = 0;   // file bytes to YUV planes
    double convertMs = 0;  // upright turn and packing into the padded 4:2:2 rows
};

// Decodes a JPEG or PNG (told apart by their signatures) and turns it upright by its EXIF
// orientation. On failure returns false with a short reason and leaves *image empty.
bool DecodePhoto(const uint8_t *data, size_t size, YuyvImage *image, std::string *reason,
                 PhotoTimes *times = nullptr);
// A photo's size once turned upright by its orientation, as its header shows it. known is false
// when the header cannot tell: a PNG of unequal sides whose EXIF chunk lies after its pixels.
struct UprightSize {
    int32_t width = 0;
    int32_t height = 0;
    bool known = false;
    int orientation = 1;  // the EXIF orientation that turns the stored picture upright, when known
};

// What a photo's header shows, as far as its checks read it.
struct PhotoHeader {
    UprightSize upright;
    // A JPEG's JFIF density: units 1 (dots per inch) or 2 (per centimetre), 0 without one.
    int densityUnits = 0;
    int densityX = 0, densityY = 0;
    // The photo was refused for its size alone: upright holds that size.
    bool oversize = false;
};

// Refuses what a photo's header already shows (a file that is not a JPEG or PNG or not
// complete, a size over the limits, too many scans) without decoding the picture; the reason
// is the one DecodePhoto would give. upright, when given, receives the size the decoded
// picture will have.
bool CheckPhotoHeader(const uint8_t *data, size_t size, std::string *reason,
                      UprightSize *upright = nullptr);

// Where a PNG's rows of width x height B, G, R, X pixels (X = 255) go: the first row, *stride
// bytes apart; null when no room can be made for them.
using BgrxTarget = std::function<uint8_t *(int32_t width, int32_t height, size_t *stride)>;

// Decodes a PNG as it is stored (not turned upright) into the rows target gives, by the reader,
// bounds and reasons of DecodePhoto: a grey PNG gives equal B, G and R, the luma DecodePhoto
// gives. *orientation receives its EXIF orientation.
bool DecodePngBgrx(const uint8_t *data, size_t size, const BgrxTarget &target, int *orientation,
                   std::string *reason);

// A photo file opened and mapped for reading, its header checked.
class PhotoFile {
public:
    PhotoFile() = default;
    ~PhotoFile();
    PhotoFile(const PhotoFile &) = delete;
    PhotoFile &operator=(const PhotoFile &) = delete;

    // Opens a regular file of a JPEG or PNG signature and checks its header; false with a
    // short reason. A JPEG's scans are walked too, unless headerOnly: then the checks end at
    // its first scan's header, and those of its scans are left to Decode (or to another Open),
    // in the order the whole check takes them, so a file gets one reason either way.
    bool Open(const std::string &path, std::string *reason, bool headerOnly = false);
    // As DecodePhoto, on the opened file.
    bool Decode(YuyvImage *image, std::string *reason, PhotoTimes *times = nullptr) const;
    // As DecodePngBgrx, on the opened file (a PNG).
    bool DecodePng(const BgrxTarget &target, int *orientation, std::string *reason) const;
    // The upright size its header shows, once opened.
    const UprightSize &Upright() const { return header_.upright; }
    // What its header shows, once opened; upright and oversize also when refused for its size.
    const PhotoHeader &Header() const { return header_; }
    // The first count bytes (a header's), copied; false when the file is shorter or changed.
    bool Head(size_t count, std::vector<uint8_t> *bytes) const;

private:
    int fd_ = -1;
    void *bytes_ = nullptr;  // the mapping, when open
    size_t size_ = 0;
    PhotoHeader header_;
};

// As DecodePhoto, reading the file first.
bool ReadPhotoFile(const std::string &path, YuyvImage *image, std::string *reason,
                   PhotoTimes *times = nullptr);

enum class PhotoFormat { kUnknown, kJpeg, kPng };

// By the extension, ignoring case: .jpg and .jpeg, .png.
PhotoFormat PhotoFormatOfPath(const std::string &path);

struct EncodeTimes {
    double convertMs = 0;  // packed rows to planes (and to RGB for PNG)
    double encodeMs = 0;   // compression
};

// quality 1..100; the JPEG keeps the picture's 4:2:2 chroma.
bool EncodeJpeg(const YuyvView &picture, int quality, std::vector<uint8_t> *out,
                std::string *reason, EncodeTimes *times = nullptr);
bool EncodePng(const YuyvView &picture, std::vector<uint8_t> *out, std::string *reason,
               EncodeTimes *times = nullptr);

}  // namespace tonefold
