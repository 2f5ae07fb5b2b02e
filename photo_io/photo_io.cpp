// Reading a photo file into the engine's padded 4:2:2 rows, and choosing the output format.
#include "photo_io.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "mapped_reads.h"
#include "photo_type.h"
#include "yuv_planes.h"

namespace tonefold {
namespace {

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

bool IsJpeg(const uint8_t *data, size_t size) {
    return PhotoSignatureOf(data, size) == PhotoSignature::kJpeg;
}

bool IsPng(const uint8_t *data, size_t size) {
    return PhotoSignatureOf(data, size) == PhotoSignature::kPng;
}

// The reason for a file of neither signature: a damaged PNG signature as such, else naming
// the type it is when it can tell.
std::string NotReadReason(const uint8_t *data, size_t size) {
    // Only the first kPhotoSignatureBytes are looked at, so the reason is the same whether it
    // comes from Open's short pread of the head or from the whole mapped file.
    const size_t head = std::min(size, kPhotoSignatureBytes);
    std::string reason = DamagedSignatureReason(data, head);
    if (reason.empty()) {
        reason = UnreadTypeReason(PhotoSignatureOf(data, head), "JPEG and PNG photos",
                                  "JPEG or PNG file");
    }
    return reason;
}

// The header is reset first, so a refusal leaves no fields from an earlier call. A JPEG walks its
// scans unless headerOnly. A PNG ignores headerOnly and fills only the upright size, so its
// density fields stay 0.
bool CheckHeader(const uint8_t *data, size_t size, std::string *reason, PhotoHeader *header,
                 bool headerOnly) {
    *header = PhotoHeader();
    if (IsJpeg(data, size)) return CheckJpegHeader(data, size, reason, header, !headerOnly);
    if (IsPng(data, size)) return CheckPngHeader(data, size, reason, &header->upright);
    *reason = NotReadReason(data, size);
    return false;
}

bool DecodeUpright(const uint8_t *data, size_t size, YuyvImage *image, std::string *reason,
                   PhotoTimes *times) {
    const Clock::time_point start = Clock::now();
    YuvPlanes planes;
    int orientation = 1;
    bool decoded = false;
    double packMs = 0;
    // The JPEG decoder may pack into *image itself and report that packing time in packMs. PNG
    // always ends in planes.
    if (IsJpeg(data, size)) {
        decoded = DecodeJpeg(data, size, &planes, image, &orientation, reason, &packMs);
    } else if (IsPng(data, size)) {
        decoded = DecodePngPlanes(data, size, &planes, &orientation, reason);
    } else {
        *reason = NotReadReason(data, size);
    }
    if (!decoded) return false;
    const Clock::time_point converted = Clock::now();
    // The JPEG decoder already packed the rows, so the planes are unused. The total time is split:
    // for example, 50 ms in all with packMs 12 gives decodeMs 38 and convertMs 12.
    if (image->pixels != nullptr) {  // packed while decoding
        if (times != nullptr) {
            times->convertMs = packMs;
            times->decodeMs = MillisecondsSince(start) - packMs;
        }
        return true;
    }
    // Orientation 1 is already upright, so the planes are packed as they are and no turned copy is
    // made.
    if (orientation == 1) {
        PackYuyv(planes, image);
    } else {
        YuvPlanes upright;
        OrientPlanes(planes, orientation, &upright);
        planes = YuvPlanes();  // release the stored orientation before packing
        PackYuyv(upright, image);
    }
    // decodeMs is measured up to the end of decoding, and convertMs covers the turning and packing
    // that follow.
    if (times != nullptr) {
        times->decodeMs = std::chrono::duration<double, std::milli>(converted - start).count();
        times->convertMs = MillisecondsSince(converted);
    }
    return true;
}

}  // namespace

void PixelDeleter::operator()(uint8_t *block) const {
    // mappedBytes is the rounded length AllocatePixels left mapped; a malloc block carries 0.
    if (mappedBytes != 0) {
        munmap(block, mappedBytes);
    } else {
        std::free(block);
    }
}

PixelBuffer AllocatePixels(size_t bytes) {
    constexpr size_t kHugePage = size_t{2} << 20;
    if (bytes < kHugePage) {
        // A request for zero bytes asks malloc for 1, since malloc(0) may return null, which would
        // be taken for a failure.
        void *block = std::malloc(bytes == 0 ? 1 : bytes);
        if (block == nullptr) throw std::bad_alloc();
        return PixelBuffer(static_cast<uint8_t *>(block));
    }
    // For example, 5 MiB rounds up to 6 MiB, three huge pages, and 8 MiB is mapped.
    const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    // The first test catches the round-up wrapping past SIZE_MAX; the second keeps rounded +
    // kHugePage from wrapping in the mmap length.
    if (rounded < bytes || rounded > SIZE_MAX - kHugePage) throw std::bad_alloc();
    // One huge page more than needed, so an aligned stretch lies inside; the ends go back.
    void *mapped = mmap(nullptr, rounded + kHugePage, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    const uintptr_t start = reinterpret_cast<uintptr_t>(mapped);
    const uintptr_t aligned = (start + kHugePage - 1) & ~(uintptr_t{kHugePage} - 1);
    if (aligned > start) munmap(mapped, aligned - start);
    // Both ends always total one huge page. If the mapping starts 1 MiB past a 2 MiB boundary, 1
    // MiB goes from the head and 1 MiB from the tail. If it is already aligned, the whole extra
    // page is trimmed from the tail.
    const size_t tail = kHugePage - (aligned - start);
    if (tail > 0) munmap(reinterpret_cast<void *>(aligned + rounded), tail);
    auto *block = reinterpret_cast<uint8_t *>(aligned);
    // Only a hint: its result is ignored, and the block works with small pages too.
    madvise(block, rounded, MADV_HUGEPAGE);
    return PixelBuffer(block, PixelDeleter{rounded});
}

bool DecodePhoto(const uint8_t *data, size_t size, YuyvImage *image, std::string *reason,
                 PhotoTimes *times) {
    *image = YuyvImage();
    try {
        if (DecodeUpright(data, size, image, reason, times)) return true;
    } catch (const std::bad_alloc &) {
        *reason = "does not fit in memory";
    }
    *image = YuyvImage();
    return false;
}

bool CheckPhotoHeader(const uint8_t *data, size_t size, std::string *reason,
                      UprightSize *upright) {
    PhotoHeader header;
    // This is the full check (headerOnly false), so a JPEG's scans are walked. Unlike Open, a
    // refusal for size alone still leaves upright empty.
    const bool fits = CheckHeader(data, size, reason, &header, false);
    if (upright != nullptr) *upright = fits ? header.upright : UprightSize();
    return fits;
}

PhotoFile::~PhotoFile() {
    // bytes_ is set only once mmap has succeeded, and fd_ only once open has succeeded, so a
    // failed Open is torn down safely.
    if (bytes_ != nullptr) munmap(bytes_, size_);
    if (fd_ >= 0) close(fd_);
}

bool PhotoFile::Open(const std::string &path, std::string *reason, bool headerOnly) {
    // Without O_NONBLOCK, opening a FIFO would wait for a writer forever; the type is
    // checked on the opened descriptor, so the file cannot be swapped in between.
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd_ < 0) {
        *reason = std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (fstat(fd_, &info) != 0) {
        *reason = std::strerror(errno);
        return false;
    }
    // Only a regular file's st_size gives the length to map.
    if (!S_ISREG(info.st_mode)) {
        *reason = "is not a regular file";
        return false;
    }
    // The signature first, from a few bytes: a huge file of anything else costs nothing.
    uint8_t head[kPhotoSignatureBytes] = {};
    // A file shorter than the signature gives fewer bytes, and the signature tells what it can
    // from them. An empty file fails here and never reaches mmap with a zero length.
    const ssize_t got = pread(fd_, head, sizeof head, 0);
    if (got < 0) {
        *reason = std::strerror(errno);
        return false;
    }
    if (!IsJpeg(head, static_cast<size_t>(got)) && !IsPng(head, static_cast<size_t>(got))) {
        *reason = NotReadReason(head, static_cast<size_t>(got));
        return false;
    }
    // Mapped, not read: the decoders touch only the pages they parse, so trailing bytes or a
    // file far larger than its picture cost no memory.
    const size_t size = static_cast<size_t>(info.st_size);
    void *bytes = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd_, 0);
    if (bytes == MAP_FAILED) {
        *reason = std::strerror(errno);
        return false;
    }
    // These are stored before any check, so the destructor unmaps the file whatever Open returns.
    bytes_ = bytes;
    size_ = size;
    // Another process may shorten the file while it is read, here and while it is decoded: its
    // lost pages read as zeros, and whatever was made of them is refused.
    const MappedReadGuard guard(bytes_, size_);
    const bool fits =
        CheckHeader(static_cast<const uint8_t *>(bytes_), size_, reason, &header_, headerOnly);
    // A refusal clears the upright size except for one made for size alone, which Header()
    // reports.
    if (!fits && !header_.oversize) header_.upright = UprightSize();
    // A shortened file overrides any other verdict, since the checks may have read zeros in place
    // of lost pages.
    if (guard.Changed()) {
        *reason = "changed while it was read";
        return false;
    }
    return fits;
}

bool PhotoFile::Decode(YuyvImage *image, std::string *reason, PhotoTimes *times) const {
    // Each call guards its own reads on the calling thread; the mapping itself is shared and never
    // changed by Decode.
    const MappedReadGuard guard(bytes_, size_);
    const bool decoded =
        DecodePhoto(static_cast<const uint8_t *>(bytes_), size_, image, reason, times);
    if (guard.Changed()) {
        *image = YuyvImage();
        *reason = "changed while it was read";
        return false;
    }
    return decoded;
}

bool PhotoFile::DecodePng(const BgrxTarget &target, int *orientation, std::string *reason) const {
    const MappedReadGuard guard(bytes_, size_);
    bool decoded = false;
    // DecodePhoto catches std::bad_alloc for Decode; this path calls the PNG decoder directly, so
    // it catches the exception here.
    try {
        decoded = DecodePngBgrx(static_cast<const uint8_t *>(bytes_), size_, target, orientation,
                                reason);
    } catch (const std::bad_alloc &) {
        *reason = "does not fit in memory";
    }
    // Rows already written into the target may come from zeroed pages; only the result and the
    // reason tell the caller not to use them.
    if (guard.Changed()) {
        *reason = "changed while it was read";
        return false;
    }
    return decoded;
}

bool PhotoFile::Head(size_t count, std::vector<uint8_t> *bytes) const {
    // The guard is set up only when the copy can be made, and a copy that touched a lost page
    // reads as zeros and returns false.
    if (count > size_) return false;
    const MappedReadGuard guard(bytes_, size_);
    const auto *first = static_cast<const uint8_t *>(bytes_);
    bytes->assign(first, first + count);
    return !guard.Changed();
}

bool ReadPhotoFile(const std::string &path, YuyvImage *image, std::string *reason,
                   PhotoTimes *times) {
    *image = YuyvImage();
    PhotoFile file;
    // Open runs the full header check before decoding. The mapping is released when file goes out
    // of scope, while *image keeps its own pixels.
    return file.Open(path, reason) && file.Decode(image, reason, times);
}

PhotoFormat PhotoFormatOfPath(const std::string &path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    // The dot must lie after the last slash: "dir.v2/photo" has no extension, while "a/b.JPG"
    // lowers to "jpg" and gives kJpeg. A trailing dot leaves an empty extension, which gives
    // kUnknown.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return PhotoFormat::kUnknown;
    }
    std::string extension = path.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == "jpg" || extension == "jpeg") return PhotoFormat::kJpeg;
    if (extension == "png") return PhotoFormat::kPng;
    return PhotoFormat::kUnknown;
}

}  // namespace tonefold
