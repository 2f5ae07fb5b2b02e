// The type of a photo file told from its first bytes, the way both programs choose a decoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tonefold {

// Bytes a signature is told from; fewer tell what they can.
constexpr size_t kPhotoSignatureBytes = 12;

enum class PhotoSignature {
    kUnknown,
    kJpeg,  // from its start-of-image marker alone
    kPng,
    kTiff,  // also the start of many camera raw files
    kBmp,
    kGif,
    kWebp,
    kPbm,
    kPgm,
    kPpm,
    kPam,
};

PhotoSignature PhotoSignatureOf(const uint8_t *head, size_t size);

// Why a file that starts as a PNG whose signature was damaged (a byte changed, its line ends
// changed) is refused, or empty for any other file: the file is damaged, not of another type.
std::string DamagedSignatureReason(const uint8_t *head, size_t size);

// The type's usual short name ("BMP", "PPM"), null for kUnknown.
const char *PhotoSignatureName(PhotoSignature signature);

// Why a file of a type the program does not read is refused: the type it found named, with the
// types it reads (`readTypes`, as "JPEG and PNG photos"); for a type it cannot name,
// "is not a " + `notA` ("JPEG or PNG file").
std::string UnreadTypeReason(PhotoSignature signature, const char *readTypes, const char *notA);

}  // namespace tonefold
