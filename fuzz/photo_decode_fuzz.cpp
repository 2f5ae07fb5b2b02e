// The merge program's photo readers (JPEG and PNG, told apart by their signatures, with the
// EXIF turn) on arbitrary file bytes, as the merge program and the application run them: the
// header's checks (the application's first look at a JPEG stops after its first scan's header),
// then the decoder, which must agree with them.
#include <cstdint>
#include <string>

#include "photo_io.h"
#include "yuv_planes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const bool jpeg = data != nullptr && size >= 2 && data[0] == 0xFF && data[1] == 0xD8;
    std::string headerReason;
    tonefold::PhotoHeader header;
    const bool headerFits =
        !jpeg || tonefold::CheckJpegHeader(data, size, &headerReason, &header, false);
    tonefold::UprightSize upright;
    std::string checkReason;
    const bool checked = tonefold::CheckPhotoHeader(data, size, &checkReason, &upright);
    tonefold::YuyvImage image;
    std::string reason;
    const bool decoded = tonefold::DecodePhoto(data, size, &image, &reason);
    // One file, one reason: the whole check refuses what the header's checks refuse, for the
    // same fault, and the decoder refuses what the whole check refuses, in the same words.
    if (!headerFits && (checked || checkReason != headerReason)) __builtin_trap();
    if (!checked && (decoded || (jpeg && reason != checkReason))) __builtin_trap();
    if (decoded) {
        // A decoded photo is whole and of the size its header showed: touch its last byte so a
        // short block shows.
        const int64_t bytes = int64_t{image.Pitch()} * image.height;
        if (image.width <= 0 || image.height <= 0 || !image.pixels) __builtin_trap();
        if (upright.known && (image.width != upright.width || image.height != upright.height))
            __builtin_trap();
        volatile uint8_t last = image.pixels[bytes - 1];
        (void)last;
    }
    return 0;
}
