#include "crushed_shadows.h"

#include <cstddef>

namespace {

// The deep shadows of the reference: below this its level mapping of another exposure holds
// little but the reference's own crushed black.
constexpr int32_t kDeepShadow = 32;

// The reference's level at the darkest exposure's black point is about 34 for two stops between
// them and 50 for three; a crushed darkest over a reference above this is darker than the scene.
constexpr int32_t kHiddenByDarkestBlack = 64;

uint8_t Luma(const ImageDesc *image, int32_t x, int32_t y) {
    return image->ppu8Plane[0][static_cast<size_t>(y) * image->pi32Pitch[0] + x];
}

// Whether the image is black within two pixels of (x, y), inside the window.
bool BesideBlack(const ImageDesc *image, int32_t x, int32_t y, const PixelRect &win) {
    for (int32_t ny = y - 2; ny <= y + 2; ++ny)
        for (int32_t nx = x - 2; nx <= x + 2; ++nx)
            if (nx >= win.x0 && nx < win.x1 && ny >= win.y0 && ny < win.y1 &&
                Luma(image, nx, ny) <= kBlackLevel)
                return true;
    return false;
}

}  // namespace

// Over a black reference both photos are crushed and both read noise: on still low-key
// brackets, whose darkest exposure is black over a third of its thumbnail, the darkest read 1
// over a reference of 0 at 4 to 28 samples, each a strong difference that made ghost regions
// and dropped the darkest exposure. Where registration moved it by a fraction of a thumbnail
// pixel, the edges of its shadows are resampled as every other difference is allowed for (a
// darkest moved (20, 12) pixels read 6 to 11 over a reference of 0 to 10 along a disc's edge).
bool DarkestBrighterInShadow(int32_t reference, int32_t plainDark, int32_t allowance) {
    return plainDark > reference + allowance && plainDark > kBlackLevel;
}

// The level mapping takes the darkest's black to one level of the reference, which need not be
// what the reference holds over it: on still low-key brackets it went to 0 where the reference
// read 32 and 33, a strong difference at every such sample.
bool CrushExplainsDarker(const ImageDesc *reference, const ImageDesc *plainDark, int32_t x,
                         int32_t y, const PixelRect &win) {
    return Luma(reference, x, y) < kHiddenByDarkestBlack && BesideBlack(plainDark, x, y, win);
}

// The reference's black holds every level its sensor's black hides, and the level mapping spreads
// the brightest exposure's levels that fill it over the reference's first levels: on still
// low-key brackets the brightest read 28 to 37 where the reference read 0 to 4, mapped to 11 to
// 15, beyond the pixel threshold there, and made ghost regions. A subject that moved in the
// brightest exposure and is lit reads above the deep shadows and still counts.
bool BlackExplainsBrighter(const ImageDesc *reference, const ImageDesc *alignedBright, int32_t x,
                           int32_t y, const PixelRect &win) {
    return Luma(alignedBright, x, y) < kDeepShadow && BesideBlack(reference, x, y, win);
}
