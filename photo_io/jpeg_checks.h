// Refusal rules for JPEG files that every reader of photos applies alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include <jpeglib.h>

namespace tonefold {

// A file can hold any number of scans, each a pass over the whole picture: this many at most.
// Counted from the bytes (JpegMarkerScan::scanCount) before any scan is decoded.
constexpr int kMaxJpegScans = 500;

// The file ends before its end-of-image marker (or before its first scan).
inline constexpr const char *kJpegCutShort = "is truncated or not a complete JPEG file";
// The marker walk met what it cannot follow: a table's length field below its own two bytes,
// or more stray bytes before a marker than a gap may hold.
inline constexpr const char *kJpegUnfollowable =
    "is not a valid JPEG (its markers cannot be followed)";
// Nothing but stray bytes after the start-of-image marker: the file starts as a JPEG and is
// none.
inline constexpr const char *kJpegNoMarker =
    "is not a valid JPEG (no marker follows its start marker)";
// The end-of-image marker comes before any scan.
inline constexpr const char *kJpegNoImage = "holds no image (it ends before its first scan)";

// The reason for a file of more scans than kMaxJpegScans, or empty.
std::string CheckJpegScanCount(int scanCount, bool progressive);

// Markers of tables and metadata (every marker outside the entropy-coded data but the scans'
// own and the start and end of the image), before the first scan and between scans: this many
// at most. A photo has a few dozen, metadata split into segments of 64 KB (an ICC profile,
// extended XMP) a few hundred at most, and a progressive file new tables before some of its
// scans. A JPEG library keeps the metadata segments it is asked to keep in a list that it walks
// from its head for each new one: tens of thousands of tiny segments would cost minutes before
// the first pixel. Counted from the bytes before any decoder reads them.
constexpr int kMaxJpegMarkers = 1000;

// The reason for a file of more markers than kMaxJpegMarkers, or empty.
std::string CheckJpegMarkerCount(int markerCount);

// Fill bytes (0xFF) before a marker outside the entropy-coded data: an encoder may pad with a
// few; a walk stops at a run longer than this, as at a segment that does not fit the file.
// (Within entropy-coded data they count towards its bounds.)
constexpr size_t kMaxJpegFillBytes = size_t{64} << 10;

// Stray bytes in one gap before a marker outside the entropy-coded data (right after the
// start-of-image marker or between two segments), stuffed 0xFF 0x00 pairs among them: editors
// and cameras leave a few, and the JPEG library passes over them. Each gap is bounded on its
// own, so that a few bytes before each of many segments pass, and the whole file too, so that
// a file of nothing but stray bytes between its markers is not followed through gigabytes.
constexpr size_t kMaxJpegGapBytes = size_t{64} << 10;
constexpr size_t kMaxJpegStrayBytes = size_t{16} << 20;

// What the entropy-coded data after each scan header (to the marker that ends it, restart
// markers and fill bytes included) may hold, judged from the frame header alone.
struct JpegScanBounds {
    uint64_t maxBytes = 0;    // its length
    uint64_t maxZeroRun = 0;  // the longest run of zero bytes in it
};

// The bounds for a frame of width x height pixels and `components` components (0 x 0 when the
// frame header is missing). Both are far above what any encoder makes, so that a sound file
// never meets them, yet far below what a file that only announces a picture can be made of: a
// hole of gigabytes after the headers, or after a scan.
JpegScanBounds JpegScanBoundsOf(uint32_t width, uint32_t height, int components);

// Whether the marker starts a frame header (SOF0 to SOF15 but for the tables DHT, JPG and DAC
// that share their range).
bool IsJpegFrameMarker(int marker);

// JpegScanBoundsOf for the frame header whose payload (precision, height, width, components,
// ...) is given; the bounds of a 0 x 0 frame when it is too short to tell.
JpegScanBounds JpegScanBoundsOfFrame(const uint8_t *payload, size_t payloadBytes);

// The reason for a frame of other than 8 bits per sample (0: no frame seen), or empty.
std::string CheckJpegPrecision(int precision);
// The reason for a frame of a kind the JPEG library does not decode (lossless, hierarchical),
// from its marker (0: no frame seen), or empty.
std::string CheckJpegFrameKind(int frameMarker);
// The reason for a frame of other than 1 or 3 colour components (4: CMYK), or empty.
std::string CheckJpegComponents(int components);

// Whether a warning of the JPEG library (its message code) is about metadata only (a JFIF or
// Adobe segment of another version, a damaged ICC profile): the picture it comes with is whole.
bool IsJpegMetadataWarning(int messageCode);

// The reason for refusing a file on which the JPEG library stopped with the message of this
// code (a warning when `warning`), in this system's words: the library's own text is never
// shown. whenError leads the reason for an error ("cannot be decoded", "is not a valid JPEG").
// markerHit is the marker the compressed data ran into before the picture was whole: the end
// of the image (0xD9) when the data ends early, any other (a restart marker) when the data
// before it is damaged.
std::string JpegLibraryReason(int messageCode, bool warning, const char *whenError,
                              int markerHit = 0xD9);

// kFillRun: more fill bytes before a marker outside entropy-coded data than kMaxJpegFillBytes.
enum class JpegDataFault { kNone, kTooLong, kZeroRun, kFillRun };

// The reason for the fault, or empty for none.
std::string JpegDataRefusal(JpegDataFault fault);

// Follows entropy-coded data through one stretch of bytes: the offset of the first 0xFF in
// data[0, size), or size when there is none. *zeroRun is the run of zero bytes just before the
// stretch, and is carried up to the offset returned; once it passes maxZeroRun the search stops
// there, having looked at no more than maxZeroRun bytes of the run and a little beyond.
size_t FindEntropyMarker(const uint8_t *data, size_t size, uint64_t maxZeroRun,
                         uint64_t *zeroRun);

// How completely a progressive file's scans sent its coefficients, once the decoder has read
// the whole input (after jpeg_start_decompress of a multi-scan file). A sequential file holds
// every bit in its one pass.
enum class JpegRefinement {
    kWhole,  // every coefficient sent came to its last bit (some AC ones may never be sent)
    // A coefficient came at a low bit whose refinement never followed: the file was cut at a
    // scan boundary and closed with an end marker, which decodes without a warning to a
    // picture of only the scans that came.
    kCutShort,
    // A component's DC coefficient never came: part of the picture is missing altogether.
    kMissingComponent,
};
JpegRefinement JpegRefinementOf(const jpeg_decompress_struct &info);

// The reason for a refinement other than kWhole, or empty.
std::string JpegRefinementRefusal(JpegRefinement refinement);

}  // namespace tonefold
