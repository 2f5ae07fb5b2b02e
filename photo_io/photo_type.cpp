#include "photo_type.h"

#include <algorithm>
#include <cstring>

namespace tonefold {
namespace {

bool StartsWith(const uint8_t *head, size_t size, const char *bytes, size_t count) {
    return size >= count && std::memcmp(head, bytes, count) == 0;
}

}  // namespace

PhotoSignature PhotoSignatureOf(const uint8_t *head, size_t size) {
    if (head == nullptr) return PhotoSignature::kUnknown;
    // The start-of-image marker alone: the JPEG library takes any file that starts with it for
    // a JPEG, passing over stray bytes before the next marker.
    if (StartsWith(head, size, "\xFF\xD8", 2)) return PhotoSignature::kJpeg;
    if (StartsWith(head, size, "\x89PNG\r\n\x1A\n", 8)) return PhotoSignature::kPng;
    if (StartsWith(head, size, "II*\0", 4) || StartsWith(head, size, "MM\0*", 4))
        return PhotoSignature::kTiff;
    if (StartsWith(head, size, "GIF87a", 6) || StartsWith(head, size, "GIF89a", 6))
        return PhotoSignature::kGif;
    if (StartsWith(head, size, "RIFF", 4) && size >= 12 && std::memcmp(head + 8, "WEBP", 4) == 0)
        return PhotoSignature::kWebp;
    // A bitmap file header: "BM", then the file size and two reserved words of zero.
    if (StartsWith(head, size, "BM", 2) && size >= 10 && head[6] == 0 && head[7] == 0 &&
        head[8] == 0 && head[9] == 0)
        return PhotoSignature::kBmp;
    // Netpbm: "P1" to "P7" and white space.
    if (size >= 3 && head[0] == 'P' && head[1] >= '1' && head[1] <= '7' &&
        (head[2] == ' ' || head[2] == '\t' || head[2] == '\n' || head[2] == '\r')) {
        switch (head[1]) {
        case '1':
        case '4': return PhotoSignature::kPbm;
        case '2':
        case '5': return PhotoSignature::kPgm;
        case '3':
        case '6': return PhotoSignature::kPpm;
        default: return PhotoSignature::kPam;
        }
    }
    return PhotoSignature::kUnknown;
}

std::string DamagedSignatureReason(const uint8_t *head, size_t size) {
    static constexpr uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (head == nullptr || size < 4) return {};
    const size_t count = std::min<size_t>(size, 8);
    size_t same = 0;
    for (size_t i = 0; i < count; ++i) same += head[i] == kPng[i] ? 1 : 0;
    // A PNG's name after its high-bit byte, or all of its signature but one byte: a transfer
    // that changed line ends or one byte, not another type.
    const bool named = std::memcmp(head, kPng, 4) == 0;
    if (same == 8 || !(named || (count == 8 && same == 7))) return {};
    return "is not a valid PNG (its signature is damaged)";
}

const char *PhotoSignatureName(PhotoSignature signature) {
    switch (signature) {
    case PhotoSignature::kJpeg: return "JPEG";
    case PhotoSignature::kPng: return "PNG";
    case PhotoSignature::kTiff: return "TIFF";
    case PhotoSignature::kBmp: return "BMP";
    case PhotoSignature::kGif: return "GIF";
    case PhotoSignature::kWebp: return "WEBP";
    case PhotoSignature::kPbm: return "PBM";
    case PhotoSignature::kPgm: return "PGM";
    case PhotoSignature::kPpm: return "PPM";
    case PhotoSignature::kPam: return "PAM";
    case PhotoSignature::kUnknown: break;
    }
    return nullptr;
}

std::string UnreadTypeReason(PhotoSignature signature, const char *readTypes, const char *notA) {
    const char *name = PhotoSignatureName(signature);
    if (name == nullptr) return std::string("is not a ") + notA;
    return std::string("is a ") + name + " image, which is not supported (only " + readTypes +
           " are)";
}

}  // namespace tonefold
