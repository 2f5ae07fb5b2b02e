// Telling stray bytes after a JPEG's last scan from data its decoder lost its way in.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tonefold {

// Whether the entropy-coded data of a sequential JPEG of one scan, from scanData (just past its
// scan header), is exactly the coding of the coefficients it decodes to: its tables code them
// into these very bytes, padded as an encoder pads its last byte. A decoder that met bytes it
// did not need before the end-of-image marker cannot tell stray bytes after a whole scan from
// stray bytes inside it, after which its codes fall back into step and leave the scan's last
// blocks over; only the second fails this, as codes it read out of step do not code back into
// the same bytes. True for any other file (progressive, arithmetic coding, several scans): this
// tells nothing of them.
bool JpegScanCodesBack(const uint8_t *data, size_t size, size_t scanData, int scanCount);

}  // namespace tonefold
