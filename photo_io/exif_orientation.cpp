// Every offset read from the file is checked against the buffer before it is followed.
#include "exif_orientation.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace tonefold {
namespace {

constexpr uint16_t kOrientationTag = 0x0112;
constexpr uint16_t kTypeShort = 3;
constexpr size_t kIfdEntryBytes = 12;

struct TiffReader {
    const uint8_t *data;
    size_t size;
    bool bigEndian;

    bool Has(size_t offset, size_t bytes) const { return offset <= size && bytes <= size - offset; }
    uint16_t U16(size_t offset) const {
        const uint8_t *p = data + offset;
        return bigEndian ? static_cast<uint16_t>(p[0] << 8 | p[1])
                         : static_cast<uint16_t>(p[1] << 8 | p[0]);
    }
    uint32_t U32(size_t offset) const {
        const uint32_t high = U16(offset + (bigEndian ? 0 : 2));
        const uint32_t low = U16(offset + (bigEndian ? 2 : 0));
        return high << 16 | low;
    }
};

int ValidOrientation(int value) { return value >= 1 && value <= 8 ? value : 1; }

}  // namespace

int ReadTiffOrientation(const uint8_t *data, size_t size) {
    if (data == nullptr || size < 8) return 1;
    TiffReader tiff{data, size, false};
    if (data[0] == 'M' && data[1] == 'M') {
        tiff.bigEndian = true;
    } else if (!(data[0] == 'I' && data[1] == 'I')) {
        return 1;
    }
    if (tiff.U16(2) != 42) return 1;
    const size_t ifd = tiff.U32(4);
    if (!tiff.Has(ifd, 2)) return 1;
    const size_t entries = tiff.U16(ifd);
    for (size_t i = 0; i < entries; ++i) {
        const size_t entry = ifd + 2 + i * kIfdEntryBytes;
        if (!tiff.Has(entry, kIfdEntryBytes)) return 1;
        if (tiff.U16(entry) != kOrientationTag) continue;
        // One SHORT fits the value field, which holds it in its first two bytes. A larger
        // count would make the field an offset to the values elsewhere: a second reading of
        // such a tag could tell another value, so it counts as no orientation.
        if (tiff.U16(entry + 2) != kTypeShort || tiff.U32(entry + 4) != 1) return 1;
        return ValidOrientation(tiff.U16(entry + 8));
    }
    return 1;
}

namespace {

constexpr uint8_t kStartOfImage = 0xD8;
constexpr uint8_t kEndOfImage = 0xD9;
constexpr uint8_t kStartOfScan = 0xDA;
constexpr uint8_t kApp1 = 0xE1;
constexpr char kExifHeader[] = "Exif\0";  // six bytes with the terminator
constexpr size_t kExifHeaderBytes = 6;

// Markers that stand alone, without a length field.
bool HasNoLength(uint8_t marker) { return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7); }

// Comments and application segments: the JPEG library passes over their payload by its length
// and takes a length field below 2 as an empty payload, where a table's is an error.
bool SkipsBogusLength(uint8_t marker) { return marker == 0xFE || (marker >= 0xE0 && marker <= 0xEF); }

// The bytes a segment takes after its marker (its length field included), from the length
// field at pos: 0 when it does not fit the file or its length cannot be followed (*unfollowable).
size_t SegmentBytes(const uint8_t *data, size_t pos, size_t size, uint8_t marker,
                    bool *unfollowable) {
    if (size - pos < 2) return 0;
    const size_t length = static_cast<size_t>(data[pos] << 8 | data[pos + 1]);
    if (length < 2) {
        if (SkipsBogusLength(marker)) return 2;
        *unfollowable = true;
        return 0;
    }
    return length > size - pos ? 0 : length;
}

// The rest of the file from the end of the first scan's header: entropy-coded data runs to
// the next marker other than a stuffed 0xFF 0x00 or a restart marker; segments between scans
// are passed over by their lengths, as the decoder passes over them, and counted as markers of
// tables and metadata. Counts the scans until the end-of-image marker. Each stretch of
// entropy-coded data, fill bytes included, is searched no further than its bounds.
void WalkScans(const uint8_t *data, size_t pos, size_t size, const JpegScanBounds &bounds,
               JpegMarkerScan *scan) {
    scan->scanCount = 1;
    size_t stretch = pos;  // where the stretch of entropy-coded data began
    uint64_t zeroRun = 0;
    while (pos + 1 < size) {
        // A marker may start at most maxBytes past the stretch's start.
        const size_t end = size - 1 - stretch > bounds.maxBytes
                               ? stretch + static_cast<size_t>(bounds.maxBytes) + 1
                               : size - 1;
        if (pos < end) pos += FindEntropyMarker(data + pos, end - pos, bounds.maxZeroRun, &zeroRun);
        if (zeroRun > bounds.maxZeroRun) {
            scan->dataFault = JpegDataFault::kZeroRun;
            return;
        }
        if (pos >= end) {
            if (end < size - 1) scan->dataFault = JpegDataFault::kTooLong;
            return;
        }
        ++pos;
        while (pos < size && data[pos] == 0xFF) {  // fill bytes
            if (pos - stretch > bounds.maxBytes) {
                scan->dataFault = JpegDataFault::kTooLong;
                return;
            }
            ++pos;
        }
        if (pos >= size) return;
        const uint8_t marker = data[pos++];
        if (marker == 0x00 || HasNoLength(marker)) continue;
        if (marker == kEndOfImage) {
            scan->hasEnd = true;
            return;
        }
        if (marker != kStartOfScan && ++scan->markers > kMaxJpegMarkers) return;
        const size_t length = SegmentBytes(data, pos, size, marker, &scan->unfollowable);
        if (length == 0) return;
        if (marker == kStartOfScan) ++scan->scanCount;
        pos += length;
        stretch = pos;
        zeroRun = 0;
    }
}

}  // namespace

namespace {

constexpr uint8_t kApp0 = 0xE0;
constexpr char kJfifHeader[] = "JFIF\0";  // five bytes with the terminator
// The JFIF header, version, units and both densities.
constexpr size_t kJfifDensityBytes = 12;

// Whether the file's last two bytes are an end-of-image marker: a walk that gives up on a gap
// of such a file met markers it cannot follow; of another, a file cut short.
bool EndsWithEndMarker(const uint8_t *data, size_t size) {
    return size >= 4 && data[size - 2] == 0xFF && data[size - 1] == kEndOfImage;
}

// The units and densities of the first APP0 segment long enough to hold them, when it is JFIF's.
void ReadJfifDensity(const uint8_t *payload, JpegMarkerScan *scan) {
    if (std::memcmp(payload, kJfifHeader, 5) != 0) return;
    const int units = payload[7];
    const uint16_t x = static_cast<uint16_t>(payload[8] << 8 | payload[9]);
    const uint16_t y = static_cast<uint16_t>(payload[10] << 8 | payload[11]);
    if ((units != 1 && units != 2) || x == 0 || y == 0) return;
    scan->densityUnits = units;
    scan->densityX = x;
    scan->densityY = y;
}

// What the header's segments tell, before the first scan.
void ReadHeaderSegment(uint8_t marker, const uint8_t *payload, size_t payloadBytes,
                       JpegScanBounds *bounds, bool *orientationFound, bool *app0Seen,
                       JpegMarkerScan *scan) {
    if (IsJpegFrameMarker(marker) && scan->frameMarker == 0) {
        *bounds = JpegScanBoundsOfFrame(payload, payloadBytes);
        scan->frameMarker = marker;
        if (payloadBytes > 0) scan->precision = payload[0];
        if (payloadBytes >= 6) {
            scan->height = static_cast<uint32_t>(payload[1] << 8 | payload[2]);
            scan->width = static_cast<uint32_t>(payload[3] << 8 | payload[4]);
            scan->components = payload[5];
        }
    }
    if (marker == kApp1 && !*orientationFound && payloadBytes >= kExifHeaderBytes &&
        std::memcmp(payload, kExifHeader, kExifHeaderBytes) == 0) {
        scan->orientation =
            ReadTiffOrientation(payload + kExifHeaderBytes, payloadBytes - kExifHeaderBytes);
        *orientationFound = true;
    }
    // The first APP0 long enough for a density is the one read, as image readers read it.
    if (marker == kApp0 && !*app0Seen && payloadBytes >= kJfifDensityBytes + 2) {
        *app0Seen = true;
        ReadJfifDensity(payload, scan);
    }
}

}  // namespace

JpegMarkerScan ScanJpegMarkers(const uint8_t *data, size_t size, bool throughScans) {
    JpegMarkerScan scan;
    if (data == nullptr || size < 2 || data[0] != 0xFF || data[1] != kStartOfImage) return scan;
    bool orientationFound = false, app0Seen = false, markerMet = false;
    JpegScanBounds bounds = JpegScanBoundsOf(0, 0, 0);
    size_t pos = 2;
    size_t stray = 0;  // stray bytes passed over in the whole file so far
    // A walk that gives up on a gap: it cannot follow the markers of a file that ends as a
    // JPEG ends, and another was cut short.
    const auto giveUp = [&] {
        scan.noMarker = !markerMet;
        scan.unfollowable = markerMet && EndsWithEndMarker(data, size);
        return scan;
    };
    while (pos < size) {
        // Stray bytes up to the next marker, as the library passes over them; a stuffed 0xFF
        // 0x00 here is no marker either, and counts as two of them.
        size_t gap = 0;
        size_t fill = pos;  // the marker's own 0xFF and any fill bytes before it
        uint8_t marker = 0;
        for (;;) {
            // Searched no further than one byte past the bounds: a hole of gigabytes is not
            // read through.
            const size_t room =
                std::min(kMaxJpegGapBytes - gap, kMaxJpegStrayBytes - stray - gap) + 1;
            const size_t count = std::min(size - pos, room);
            const void *found = std::memchr(data + pos, 0xFF, count);
            const size_t stop =
                found != nullptr ? static_cast<size_t>(static_cast<const uint8_t *>(found) - data)
                                 : pos + count;
            gap += stop - pos;
            pos = stop;
            if (gap > kMaxJpegGapBytes || stray + gap > kMaxJpegStrayBytes) return giveUp();
            if (pos >= size) return giveUp();
            fill = pos;
            while (pos < size && data[pos] == 0xFF && pos - fill <= kMaxJpegFillBytes) ++pos;
            if (pos >= size) return scan;  // cut within a marker
            if (data[pos] == 0xFF) {
                scan.dataFault = JpegDataFault::kFillRun;
                return scan;
            }
            marker = data[pos++];
            if (marker != 0x00) break;
            gap += pos - fill;
            if (gap > kMaxJpegGapBytes || stray + gap > kMaxJpegStrayBytes) return giveUp();
        }
        stray += gap;
        markerMet = true;
        if (marker == kEndOfImage) {
            scan.endBeforeScan = true;
            return scan;
        }
        if (marker != kStartOfScan && ++scan.markers > kMaxJpegMarkers) return scan;
        if (HasNoLength(marker)) continue;
        const size_t length = SegmentBytes(data, pos, size, marker, &scan.unfollowable);
        if (length == 0) return scan;
        const uint8_t *payload = data + pos + 2;
        const size_t payloadBytes = length - 2;
        if (marker == kStartOfScan) {
            scan.hasScan = true;
            scan.firstScanData = pos + length;
            if (throughScans) WalkScans(data, pos + length, size, bounds, &scan);
            return scan;
        }
        ReadHeaderSegment(marker, payload, payloadBytes, &bounds, &orientationFound, &app0Seen,
                          &scan);
        pos += length;
    }
    scan.noMarker = !markerMet && size > 2;  // the start marker alone is a file cut short
    return scan;
}

void WalkJpegScans(const uint8_t *data, size_t size, JpegMarkerScan *scan) {
    if (!scan->hasScan || scan->scanCount > 0 || scan->firstScanData > size) return;
    WalkScans(data, scan->firstScanData, size,
              JpegScanBoundsOf(scan->width, scan->height, scan->components), scan);
}

namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

uint32_t BigEndian32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// The byte-order mark's two bytes are equal and either 'I' or 'M'.
bool SoundByteOrder(const uint8_t *block, size_t size) {
    return size >= 2 && block[0] == block[1] && (block[0] == 'I' || block[0] == 'M');
}

}  // namespace

int ReadPngOrientation(const uint8_t *data, size_t size) {
    if (data == nullptr || size < sizeof kPngSignature ||
        std::memcmp(data, kPngSignature, sizeof kPngSignature) != 0)
        return 1;
    // Chunks: length, type, data, check sum over type and data. A chunk with a bad check sum
    // or a bad mark is passed over, as the PNG decoder passes over a damaged ancillary chunk.
    size_t pos = sizeof kPngSignature;
    while (size - pos >= 12) {
        const size_t length = BigEndian32(data + pos);
        if (length > size - pos - 12) return 1;
        const uint8_t *type = data + pos + 4;
        const uint8_t *payload = type + 4;
        if (std::memcmp(type, "IEND", 4) == 0) return 1;
        if (std::memcmp(type, "eXIf", 4) == 0 && SoundByteOrder(payload, length)) {
            const uLong sum = crc32(crc32(0, nullptr, 0), type, static_cast<uInt>(4 + length));
            if (sum == BigEndian32(payload + length)) return ReadTiffOrientation(payload, length);
        }
        pos += 12 + length;
    }
    return 1;
}

int ReadPhotoOrientation(const uint8_t *data, size_t size) {
    if (data == nullptr) return 1;
    if (size >= 2 && data[0] == 0xFF && data[1] == kStartOfImage)
        return ScanJpegMarkers(data, size, false).orientation;
    return ReadPngOrientation(data, size);
}

}  // namespace tonefold
