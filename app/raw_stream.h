// The file as LibRaw reads it for developing a camera raw: reads past the end of the file are
// counted, and the JPEG tiles of a lossy raw are decoded under this program's own rules.
#pragma once

#include <libraw/libraw.h>

struct jpeg_decompress_struct;
struct TileReading;

// LibRaw reads raw data that is not there as zeros and reports success: a file cut short would
// develop into a black picture, so once armed the stream counts the bytes asked for past the
// end. LibRaw hands the stream every JPEG decoder it reads a tile with (lossy DNG): the
// decoder's look-ahead past the end is not counted, a tile that ends with the file is, a
// warning about the tile's data (LibRaw would develop a damaged tile without a word) stops the
// decoding as an error does, and an error frees the decoder before LibRaw's exception leaves
// it (LibRaw throws past its own teardown when a tile's header is bad).
class RawFileStream : public LibRaw_file_datastream {
public:
    explicit RawFileStream(const char *name) : LibRaw_file_datastream(name) {}

    void arm() { armed_ = true; }
    INT64 missingBytes() const { return missing_; }
    // A tile's JPEG data ran into the end of the file.
    bool tileCut() const { return tileCut_; }

    int read(void *data, size_t size, size_t count) override;
    int get_char() override;
    int jpeg_src(void *decoder) override;

private:
    friend struct TileReading;
    using JpegFill = int (*)(jpeg_decompress_struct *);

    bool armed_ = false;
    bool inTileFill_ = false;  // the JPEG decoder fills its buffer: its reads look ahead
    bool tileCut_ = false;
    INT64 missing_ = 0;
    JpegFill libRawFill_ = nullptr;  // LibRaw's own buffer fill, which ours calls
};
