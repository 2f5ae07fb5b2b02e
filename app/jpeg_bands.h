// Decoding a large JPEG photo on several threads: each thread decodes its own band of rows with
// its own decompressor, skipping the rows above it. Entropy decoding of the skipped rows is cheap
// next to the inverse transforms, upsampling and colour conversion that the bands share out, and
// the skipped rows are decoded the same way whichever band they end up in, so the bands together
// give the bytes of one pass over the whole photo.
//
// Both decoders stop at the first sign of damage (corrupt or missing data) and tell it: the
// decompressor would otherwise fill what it cannot decode with grey and carry on.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <cstdint>
#include <memory>

#include "free_buffer.h"

// The photo in `file`, a sequential JPEG of YCbCr samples that is exactly width x height pixels,
// as a QImage::Format_RGB32 picture. Null whenever the photo is anything else (progressive,
// another colour space, another size) or gives a warning that is no sign of damage: the caller
// then decodes it the ordinary way, which decides what such a photo gives. Null with *damage
// set to the reason (in the merge program's words) when its data is corrupt or missing.
// When luma is given it receives the photo's luma as decoded (width bytes a row, as stored),
// never moved through RGB, where RGB clips, and the colours are made from the samples by the
// full-range matrix the rest of the system uses; a 4:2:0 photo of even width is then decoded
// whole, as its own planes of samples, which is cheaper than the bands.
// A plane of luma samples, width x height bytes; allocated uninitialised, so that what a refused
// photo never decodes is never touched, and on huge pages (AllocateLarge), as the picture is.
using LumaPlane = std::unique_ptr<uint8_t[], FreeDeleter>;

QImage DecodeJpegInBands(const QByteArray &file, int64_t width, int64_t height, QString *damage,
                         LumaPlane *luma = nullptr);

// Decodes the whole JPEG once, keeping no pixels, for photos that DecodeJpegInBands does not
// take: empty when the data is sound, else the reason for the damage or the
// fault that stopped it, or kReasonTruncated for a progressive photo whose scans end before its
// last refinement.
QString JpegDamage(const QByteArray &file);
