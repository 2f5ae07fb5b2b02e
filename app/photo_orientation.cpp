/*
 * Turns orientation codes from Qt image readers and the raw decoder's flips into the 1..8 codes,
 * and copies stored pixels upright. DrawUpright checks the whole height and passes the work to
 * DrawUprightRows. That function picks a libyuv copy, mirror or rotation for each orientation,
 * writes one band of upright rows, then fills the columns past the upright width with the last
 * drawn column. DrawUprightLumaRows does the same for a packed one-byte plane, so a caller can
 * draw a photo band by band with successive firstRow values.
 */
#include "photo_orientation.h"

#include <libyuv/convert_argb.h>
#include <libyuv/planar_functions.h>
#include <libyuv/rotate.h>
#include <libyuv/rotate_argb.h>

#include <cstdint>
#include <cstring>

int ClampOrientation(int orientation) {
    return orientation >= 1 && orientation <= 8 ? orientation : 1;
}

bool OrientationSwapsSides(int orientation) { return ClampOrientation(orientation) >= 5; }

int OrientationFromTransformation(QImageIOHandler::Transformations transformation) {
    switch (transformation.toInt()) {
    case QImageIOHandler::TransformationMirror: return 2;
    case QImageIOHandler::TransformationRotate180: return 3;
    case QImageIOHandler::TransformationFlip: return 4;
    case QImageIOHandler::TransformationFlipAndRotate90: return 5;
    case QImageIOHandler::TransformationRotate90: return 6;
    case QImageIOHandler::TransformationMirrorAndRotate90: return 7;
    case QImageIOHandler::TransformationRotate270: return 8;
    default: return 1;
    }
}

int OrientationFromRawFlip(int flip) {
    // The raw decoder turns the orientation tag into its flip by the digits of "50132467"
    // (tag 1 is flip 0, tag 2 flip 1, ...): this is that table read backwards.
    static constexpr int kOrientationOfFlip[8] = {1, 2, 4, 3, 5, 8, 6, 7};
    // Flips outside 0..7 fall back to 1. For example, flip 5 reads index 5 and answers 8, while
    // flip 3 answers 3.
    return flip >= 0 && flip < 8 ? kOrientationOfFlip[flip] : 1;
}

// Worked case for orientation 6 with w=4 and h=3: (x, y) maps to (h - y, x). So (0,0) goes to
// (3,0) and (4,0) goes to (3,4), giving an upright photo 3 wide and 4 tall.
QTransform UprightTransform(int orientation, double w, double h) {
    // QTransform(m11, m12, m21, m22, dx, dy) maps (x, y) to (m11 x + m21 y + dx, m12 x + m22 y + dy).
    switch (ClampOrientation(orientation)) {
    case 2: return QTransform(-1, 0, 0, 1, w, 0);   // mirrored left to right
    case 3: return QTransform(-1, 0, 0, -1, w, h);  // half turn
    case 4: return QTransform(1, 0, 0, -1, 0, h);   // mirrored top to bottom
    case 5: return QTransform(0, 1, 1, 0, 0, 0);    // transposed
    case 6: return QTransform(0, 1, -1, 0, h, 0);   // quarter turn clockwise
    case 7: return QTransform(0, -1, -1, 0, h, w);  // transposed across the other diagonal
    case 8: return QTransform(0, -1, 1, 0, 0, w);   // quarter turn counter-clockwise
    default: return QTransform();
    }
}

namespace {

// Does nothing when no column was drawn, or when the drawn columns already fill the width. Each
// pixel is copied as 4 bytes.
void RepeatLastColumn(uint8_t *bitmap, int64_t stride, int64_t drawn, int64_t width,
                      int64_t height) {
    if (drawn <= 0 || drawn >= width) return;
    for (int64_t y = 0; y < height; ++y) {
        uint8_t *row = bitmap + y * stride;
        for (int64_t x = drawn; x < width; ++x) std::memcpy(row + 4 * x, row + 4 * (drawn - 1), 4);
    }
}

}  // namespace

bool DrawUprightRows(const QImage &stored, int orientation, int64_t firstRow, int64_t rows,
                     uint8_t *bitmap, int64_t stride, int64_t width) {
    if (stored.isNull() || stored.format() != QImage::Format_RGB32 || !bitmap) return false;
    const int o = ClampOrientation(orientation);
    const int w = stored.width(), h = stored.height();
    const int64_t uprightW = OrientationSwapsSides(o) ? h : w;
    const int64_t uprightH = OrientationSwapsSides(o) ? w : h;
    // The band must lie inside the upright height, the upright width must fit the bitmap, each row
    // must hold width pixels, and the stride must fit libyuv's int arguments.
    if (firstRow < 0 || rows <= 0 || firstRow + rows > uprightH || uprightW > width ||
        stride < 4 * width || stride > INT32_MAX)
        return false;
    const uint8_t *base = stored.constBits();
    const int s = static_cast<int>(stored.bytesPerLine()), d = static_cast<int>(stride);
    const int y0 = static_cast<int>(firstRow), n = static_cast<int>(rows);
    const auto row = [&](int y) { return base + static_cast<int64_t>(y) * s; };
    // Upright rows y0..y0+n-1 come from n stored rows (orientations 1-4) or n stored columns
    // (5-8); a negative height makes libyuv read that part of the source bottom row first.
    int result = 0;
    switch (o) {
    case 1: result = libyuv::ARGBCopy(row(y0), s, bitmap, d, w, n); break;
    case 2: result = libyuv::ARGBMirror(row(y0), s, bitmap, d, w, n); break;
    // Upright rows y0..y0+n-1 of a half turn come from stored rows h-y0-n..h-y0-1. With h=10, y0=2
    // and n=3, stored rows 5..7 are rotated, so stored row 7 becomes upright row 2.
    case 3: result = libyuv::ARGBRotate(row(h - y0 - n), s, bitmap, d, w, n, libyuv::kRotate180); break;
    case 4: result = libyuv::ARGBCopy(row(h - y0 - n), s, bitmap, d, w, -n); break;
    // Orientations 5 and 6 read stored columns y0..y0+n-1 as a source n wide and h tall.
    // Orientation 5 gives that source a negative height, so it is read bottom row first before the
    // turn.
    case 5: result = libyuv::ARGBRotate(base + 4 * y0, s, bitmap, d, n, -h, libyuv::kRotate90); break;
    case 6: result = libyuv::ARGBRotate(base + 4 * y0, s, bitmap, d, n, h, libyuv::kRotate90); break;
    case 7:
        // Orientations 7 and 8 read stored columns w-y0-n..w-y0-1. With w=8, y0=1 and n=2, that is
        // columns 5..6.
        result = libyuv::ARGBRotate(base + 4 * (w - y0 - n), s, bitmap, d, n, -h, libyuv::kRotate270);
        break;
    case 8:
        result = libyuv::ARGBRotate(base + 4 * (w - y0 - n), s, bitmap, d, n, h, libyuv::kRotate270);
        break;
    }
    if (result != 0) return false;
    // Only the band's rows are padded, since the bitmap holds just that many rows.
    RepeatLastColumn(bitmap, stride, uprightW, width, rows);
    return true;
}

bool DrawUprightLumaRows(const uint8_t *luma, int64_t width, int64_t height, int orientation,
                         int64_t firstRow, int64_t rows, uint8_t *band, int64_t stride,
                         int64_t recordWidth) {
    const int o = ClampOrientation(orientation);
    const int64_t uprightW = OrientationSwapsSides(o) ? height : width;
    const int64_t uprightH = OrientationSwapsSides(o) ? width : height;
    if (!luma || !band || width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX ||
        firstRow < 0 || rows <= 0 || firstRow + rows > uprightH || uprightW > recordWidth ||
        stride < recordWidth || stride > INT32_MAX)
        return false;
    const int w = static_cast<int>(width), h = static_cast<int>(height), d = static_cast<int>(stride);
    const int y0 = static_cast<int>(firstRow), n = static_cast<int>(rows);
    // Luma rows are packed, so the source stride is the width.
    const auto row = [&](int y) { return luma + static_cast<int64_t>(y) * w; };
    // As DrawUprightRows, one byte a sample.
    int result = 0;
    switch (o) {
    case 1: libyuv::CopyPlane(row(y0), w, band, d, w, n); break;
    case 2: libyuv::MirrorPlane(row(y0), w, band, d, w, n); break;
    case 3: result = libyuv::RotatePlane(row(h - y0 - n), w, band, d, w, n, libyuv::kRotate180); break;
    case 4: libyuv::CopyPlane(row(h - y0 - n), w, band, d, w, -n); break;
    case 5: result = libyuv::RotatePlane(luma + y0, w, band, d, n, -h, libyuv::kRotate90); break;
    case 6: result = libyuv::RotatePlane(luma + y0, w, band, d, n, h, libyuv::kRotate90); break;
    case 7:
        result = libyuv::RotatePlane(luma + (w - y0 - n), w, band, d, n, -h, libyuv::kRotate270);
        break;
    case 8:
        result = libyuv::RotatePlane(luma + (w - y0 - n), w, band, d, n, h, libyuv::kRotate270);
        break;
    }
    if (result != 0) return false;
    // Each padded byte repeats the row's last upright sample. That sample exists because the
    // earlier checks require width and height to be positive.
    if (uprightW < recordWidth)
        for (int64_t r = 0; r < rows; ++r)
            std::memset(band + r * stride + uprightW, band[r * stride + uprightW - 1],
                        static_cast<size_t>(recordWidth - uprightW));
    return true;
}

bool DrawUpright(const QImage &stored, int orientation, uint8_t *bitmap, int64_t stride,
                 int64_t width, int64_t height) {
    const int o = ClampOrientation(orientation);
    const int64_t uprightH = OrientationSwapsSides(o) ? stored.width() : stored.height();
    // Only the height is checked here; DrawUprightRows checks the width and stride.
    if (height != uprightH) return false;
    return DrawUprightRows(stored, o, 0, height, bitmap, stride, width);
}
