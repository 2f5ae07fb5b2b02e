// EXIF orientation and the marker layout of JPEG files, read from untrusted bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "jpeg_checks.h"

namespace tonefold {

// The orientation tag (0x0112) of a TIFF-structured EXIF block (starting at its byte-order
// mark): 1..8, or 1 when the block is malformed, has no tag or holds another value. The tag is
// one SHORT; any other type or count counts as malformed.
int ReadTiffOrientation(const uint8_t *data, size_t size);

// The orientation of a PNG's EXIF chunk: the first eXIf chunk whose byte-order mark is sound
// and whose check sum holds, wherever it lies before the end chunk; 1 without one.
int ReadPngOrientation(const uint8_t *data, size_t size);

// The orientation of a whole JPEG or PNG file (told apart by their signatures), 1 for anything
// else: the one reading that every photo loader uses.
int ReadPhotoOrientation(const uint8_t *data, size_t size);

struct JpegMarkerScan {
    int orientation = 1;   // from the first APP1 "Exif" segment, 1 when there is none
    bool hasScan = false;  // a start-of-scan marker was reached
    bool hasEnd = false;   // an end-of-image marker follows the first scan
    int scanCount = 0;     // start-of-scan markers before the end-of-image marker
    // Of the first frame header, 0 before one: its marker (SOF0 to SOF15), bits per sample,
    // size as stored and colour components.
    int frameMarker = 0;
    int precision = 0;
    uint32_t width = 0, height = 0;
    int components = 0;
    // The JFIF segment's density: units 1 (per inch) or 2 (per cm), 0 without one.
    int densityUnits = 0;
    uint16_t densityX = 0, densityY = 0;
    // Markers of tables and metadata; the walk stops at the first past kMaxJpegMarkers.
    int markers = 0;
    // No marker at all follows the start-of-image marker: only stray bytes, to the end or to
    // the bound of a gap.
    bool noMarker = false;
    // The end-of-image marker came before any scan.
    bool endBeforeScan = false;
    // The walk stopped where it could not go on (a table's length field below its own two
    // bytes, or a gap of stray bytes past its bound in a file that does end with an
    // end-of-image marker), not where the bytes ran out.
    bool unfollowable = false;
    // The entropy-coded data passed a bound of the frame's JpegScanBoundsOf: the walk stopped
    // there, the rest unread.
    JpegDataFault dataFault = JpegDataFault::kNone;
    // Where the first scan's entropy-coded data starts, once its header was reached.
    size_t firstScanData = 0;
};

// Walks the segments from the start-of-image marker to the first scan, then the scans and
// the segments between them to the end-of-image marker. As the JPEG library does, stray bytes
// before a marker (some editors and cameras leave a few after the start marker or between two
// segments) are passed over up to the next marker: kMaxJpegGapBytes of them in each gap at
// most, kMaxJpegStrayBytes in the whole file; and a comment or application segment whose length
// field is below 2 is taken as its two length bytes alone. Entropy-coded data cannot hold a
// marker (0xFF is stuffed), so a missing end marker means the file was cut short. The scans
// are counted from the bytes alone, before any of them is decoded; the entropy-coded data is
// followed only as far as the bounds that the frame header sets, so a file far longer than its
// picture is read no further than that. With throughScans false the walk stops at the end of
// the first scan's header: all that the header's checks need.
JpegMarkerScan ScanJpegMarkers(const uint8_t *data, size_t size, bool throughScans = true);

// Takes a walk made with throughScans false on through the scans, as ScanJpegMarkers would
// have gone on: the header is walked once for both.
void WalkJpegScans(const uint8_t *data, size_t size, JpegMarkerScan *scan);

}  // namespace tonefold
