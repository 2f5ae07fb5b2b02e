// Planar YUV as the decoders deliver it, and its way into the padded packed 4:2:2 rows.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "photo_io.h"

namespace tonefold {

// Luma and two chroma planes at any subsampling, or luma alone for a grey photo
// (chromaWidth and chromaHeight 0, chroma planes null).
struct YuvPlanes {
    PixelBuffer block;
    uint8_t *plane[3] = {};
    int32_t stride[3] = {};
    int32_t width = 0;
    int32_t height = 0;
    int32_t chromaWidth = 0;
    int32_t chromaHeight = 0;
    // The chroma as a JPEG stores it (not made from pixels): packed rows take SmoothJpegChroma.
    bool jpegChroma = false;

    bool IsGrey() const { return plane[1] == nullptr; }
};

// Allocates uninitialised planes with the given strides and row counts (chroma rows 0: grey).
void AllocatePlanes(YuvPlanes *planes, int32_t width, int32_t height, int32_t chromaWidth,
                    int32_t chromaHeight, const int32_t strides[3], const int32_t rows[3]);

// Full-range 4:2:2 planes from 32-bit B, G, R, X pixels.
void PlanesFromBgrx(const uint8_t *bgrx, int32_t stride, int32_t width, int32_t height,
                    YuvPlanes *planes);

// The planes turned upright by an EXIF orientation 2..8 (1 gives a copy); 5..8 swap width and
// height, of luma and chroma alike.
void OrientPlanes(const YuvPlanes &source, int orientation, YuvPlanes *upright);

// Packs into padded 4:2:2 rows, resampling chroma of any other subsampling; grey gets
// neutral chroma.
void PackYuyv(const YuvPlanes &planes, YuyvImage *image);

// Uninitialised padded 4:2:2 rows for a picture of width x height.
void AllocatePackedRows(int32_t width, int32_t height, YuyvImage *image);

// Chroma of 4:2:0 or 4:2:2 at these sizes packs as it stands, so a picture can be packed a
// strip at a time.
bool PacksWithoutResampling(int32_t width, int32_t height, int32_t chromaWidth,
                            int32_t chromaHeight);

// Packs rowCount rows starting at firstRow (even) into rows allocated by AllocatePackedRows,
// from planes holding just those rows (their first row is firstRow). A JPEG's strips then
// take SmoothJpegChroma, strip by strip as they come.
void PackYuyvStrip(const YuvPlanes &strip, int32_t firstRow, int32_t rowCount,
                   YuyvImage *image);

// Whether a stored picture of these sizes, turned upright by the orientation, packs without
// resampling its chroma: then it can be turned and packed a strip at a time.
bool PacksUprightWithoutResampling(int32_t width, int32_t height, int32_t chromaWidth,
                                   int32_t chromaHeight, int orientation);

// Scratch bytes PackOrientedStrip needs for strips of up to stripRows luma rows.
size_t OrientedStripScratchBytes(const YuvPlanes &strip, int32_t stripRows);

// Turns rowCount stored rows starting at firstRow (even) by the orientation 1..8 and writes
// them into rows allocated by AllocatePackedRows for the upright picture, which must pack
// without resampling. The strip's planes hold just those rows (and their chroma rows) and name
// the whole stored picture's sizes. Once every strip is in, PadPackedRows finishes the rows.
// The bytes are those of OrientPlanes and PackYuyv on the whole picture.
void PackOrientedStrip(const YuvPlanes &strip, int32_t firstRow, int32_t rowCount,
                       int orientation, uint8_t *scratch, YuyvImage *image);

// Fills the padding columns of packed rows: they repeat the last column.
void PadPackedRows(YuyvImage *image);

// A JPEG's subsampled chroma as packed stands for the blocks of pixels it covers; a JPEG
// decoder's own (smooth) upsampling instead sites each chroma sample at the centre of its block
// and blends it 3:1 with the nearer neighbour for each pixel, and a reference decode of the
// photo to RGB averages those pixels again in pairs when it is packed to 4:2:2. Packed rows of
// such chroma take the same blend: across, each pair's chroma becomes (1 6 1) / 8 of its own
// and its neighbours' (chroma half as wide as the picture); down, each row of a pair that
// shares a chroma row blends it 3:1 with the row above or below (chroma half as tall). The
// photo's colours then change smoothly as every viewer shows them, not in steps of two pixels.
// The smoothing runs over the rows packed so far, a row pair behind the last, and finishes once
// endRow reaches the picture's height.
struct ChromaSmoothing {
    bool across = false;  // chroma half the picture's width
    bool down = false;    // chroma half the picture's height
    int32_t nextRow = 0;  // SmoothJpegChroma: the first row whose chroma row is not yet in
    // For PackSmoothedStrip: the last two chroma rows' sums across (U and V interleaved), and
    // the luma of the strip before's last row, whose chroma awaits this strip's first chroma row.
    std::vector<uint16_t> sums;
    std::vector<uint8_t> pendingLuma;
};
// On packed rows turned upright, in place (slower: they are read and written whole).
void SmoothJpegChroma(YuyvImage *image, int32_t endRow, ChromaSmoothing *state);

// Packs a strip as PackYuyvStrip does, the chroma smoothed on the way from its planes: the
// bytes of PackYuyvStrip then SmoothJpegChroma, strip by strip (strips of even rows but the
// last).
void PackSmoothedStrip(const YuvPlanes &strip, int32_t firstRow, int32_t rowCount,
                       YuyvImage *image, ChromaSmoothing *state);

// The smoothing for an upright picture of a JPEG's chroma of these sizes: none for chroma that
// PackYuyv resamples (neither 4:2:0 nor 4:2:2).
ChromaSmoothing JpegChromaSmoothing(int32_t width, int32_t height, int32_t chromaWidth,
                                    int32_t chromaHeight);

// Decoders of the two formats; orientation receives the EXIF orientation (1 when absent).
// A JPEG whose chroma packs without resampling once upright is turned and packed into *image
// strip by strip as it decodes (packMs receives the time spent packing), unless stripPacking
// is false; any other photo lands in *planes as stored.
bool DecodeJpeg(const uint8_t *data, size_t size, YuvPlanes *planes, YuyvImage *image,
                int *orientation, std::string *reason, double *packMs,
                bool stripPacking = true);
bool DecodePngPlanes(const uint8_t *data, size_t size, YuvPlanes *planes, int *orientation,
                     std::string *reason);

// The checks of each decoder that need no decoding (layout, size, colour components, scan
// count): false with the reason the decoder would give. *upright receives the size the
// decoded picture will have once turned upright.
bool CheckJpegHeader(const uint8_t *data, size_t size, std::string *reason, PhotoHeader *facts,
                     bool throughScans);
bool CheckPngHeader(const uint8_t *data, size_t size, std::string *reason,
                    UprightSize *upright);

// The size of a stored picture turned upright by an EXIF orientation: 5..8 swap the sides.
UprightSize UprightSizeOf(int64_t width, int64_t height, int orientation);

// A reason for a width or height outside what the program accepts, or empty.
std::string CheckPhotoSize(int64_t width, int64_t height);

}  // namespace tonefold
