/*
 * Prepares and refreshes the per-worker row buffers that a band of the full-resolution fusion
 * reads. BandBuffersPresent checks that worker t's buffers and the tables of the chosen mode
 * exist, and SetUpBandContext then binds them into a BandContext. As the band walks down, the
 * band_detail functions refill rows: weight, run-list and recovery rows from 32-row block grids,
 * map lines from the 8-row fine grids in local-curve mode, and gain rows from the gain grid. Each
 * call takes the worker index t and uses that worker's slots of the session's per-worker arrays.
 */
#include "band_common.h"

#include "filters/grid_rows.h"
#include "filters/local_gain.h"
#include "fusion/ghost_edge_rows.h"
#include "fusion/grid_rows32.h"

namespace {

// Block planes the band expands in normal mode.
enum BlockPlane { kShadowPlane = 0, kHighlightPlane = 2, kChromaUPlane = 5, kChromaVPlane = 6 };
// Indices of the four rows in workerRows. The first three follow the order of WeightGridIndex,
// which RefreshWeightRows relies on when it indexes its row array by kWeightDark and
// kWeightBright.
enum WorkerRow { kRowReference = 0, kRowDark, kRowBright, kRowMask };

// Local-curve mode needs all nine fine grids and, for worker t, the nine line buffers at slots t,
// t + 4, ..., t + 32.
bool FineGridsPresent(const HdrSession *s, int t) {
    for (int k = 0; k < kFineGridCount; ++k)
        if (!s->fineGrids[k] || !s->mapLineBuffers[t + 4 * k]) return false;
    return true;
}

// The gain grid row ExpandGainRow8 loads for row r (the current one on a multiple of 8, else
// the next, held at the last row near the bottom).
const uint16_t *GainGridRow(const HdrSession *s, int32_t r, int32_t height) {
    // With a frame height of 1080, row 16 loads grid row 2, row 17 loads row 3, and row 1070 (not
    // below 1064) loads the last grid row. The clamp keeps any result inside the grid.
    int32_t row = (r & 7) == 0 ? r >> 3 : (r < height - 16 ? (r >> 3) + 1 : s->gainGridRows - 1);
    row = std::clamp(row, 0, s->gainGridRows - 1);
    // The gain grid is stored as int16_t but read as unsigned 16-bit gains; the offset is formed
    // in 64 bits.
    return reinterpret_cast<const uint16_t *>(s->gainGrid + static_cast<int64_t>(row) *
                                                                s->gainGridStride);
}

// The full-resolution lumas a ghost region's edge is checked against, on the pass that copied
// the reference's luma before fusing in place (the only one whose inputs hold the photos as
// they were taken). False elsewhere.
bool EdgeLumasOf(const BandContext &c, const HdrSession *s, GhostEdgeLumas *l) {
    // Without the copied reference luma or the input images there is nothing to check against, and
    // the caller passes no lumas.
    if (!s->bandReferenceLuma || !s->inputImages) return false;
    const int32_t index[2] = {s->darkIndex, s->brightIndex};
    *l = {};
    l->reference = s->bandReferenceLuma;
    // The copy is packed one byte a pixel, so its pitch is the frame width.
    l->referencePitch = c.width;
    l->width = c.width;
    l->height = c.height;
    for (int e = 0; e < 2; ++e) {
        // Each exposure index is checked before it indexes inputImages, and its luma plane must
        // exist and match the band frame's size.
        if (index[e] < 0 || index[e] >= kMaxExposures) return false;
        const ImageDesc &image = s->inputImages[index[e]];
        if (!image.ppu8Plane[0] || image.i32Width != c.width || image.i32Height != c.height) return false;
        l->secondary[e] = image.ppu8Plane[0];
        l->pitch[e] = image.pi32Pitch[0];
        // Packed YUYV has a luma byte every second byte; other formats are read as one luma byte a
        // pixel.
        l->step[e] = image.u32PixelArrayFormat == PIXEL_FORMAT_YUYV ? 2 : 1;
    }
    // Slot 0 carries the darkest exposure's mesh and slot 1 the brightest's, as in secondary and
    // pitch.
    l->xOffsets[0] = c.xOffsets.dark, l->xOffsets[1] = c.xOffsets.bright;
    l->yOffsets[0] = c.yOffsets.dark, l->yOffsets[1] = c.yOffsets.bright;
    l->xSlopes[0] = c.xSlopes.dark, l->xSlopes[1] = c.xSlopes.bright;
    l->ySlopes[0] = c.ySlopes.dark, l->ySlopes[1] = c.ySlopes.bright;
    l->meshCols = c.meshCols;
    l->meshRows = c.meshRows;
    const int32_t shift = s->meshConstants[5];
    // A shift outside 1..30 falls back to 16.
    l->meshShift = shift > 0 && shift < 31 ? shift : 16;
    return true;
}

}  // namespace

// Returns false at the first missing buffer. The common set is checked first, then the recovery
// mask and gain rows only when reads asks for them. Last comes either the local-curve table with
// all fine grids and map lines, or in normal mode the fusion and gamma tables with the highlight
// and chroma block planes.
bool BandBuffersPresent(const HdrSession *s, int t, bool localCurve, BandReads reads) {
    const bool common =
        s->paddedBlockPlanes[0] && s->paddedBlockPlanes[1] && s->offsetRows[t] &&
        s->fusionWeightGrids[kWeightReference] && s->fusionWeightGrids[kWeightDark] &&
        s->fusionWeightGrids[kWeightBright] && s->workerRows[0][t] && s->workerRows[1][t] &&
        s->workerRows[2][t] && s->workerRows[3][t] && s->warpBuffer[t] && s->runLists[0][t] &&
        s->runLists[1][t] && s->spanBounds[t] && s->spanTypes[t] && s->gainGrid &&
        s->gainGridRows > 0 && s->gainTable && s->toneTable && s->chromaTable &&
        s->outputPlanes[0];
    if (!common) return false;
    if (reads.recoveryMask && !s->recoveryMaskGrid) return false;
    if (reads.workerGainRows && !s->workerRows16[t]) return false;
    if (localCurve) return s->localCurveFusionTable && FineGridsPresent(s, t);
    return s->fusionTable && s->gammaExpandTable && s->paddedBlockPlanes[kHighlightPlane] &&
           s->paddedBlockPlanes[kChromaUPlane] && s->paddedBlockPlanes[kChromaVPlane];
}

void SetUpBandContext(BandContext &c, const HdrSession *s, int t, int32_t width, int32_t height,
                      const RegionRect &rect) {
    c.session = s;
    // The mode follows lowResMapsReady; it picks the fusion table and decides whether map lines
    // are bound below.
    c.localCurve = s->lowResMapsReady != 0;
    c.x0 = static_cast<int32_t>(rect.x);
    c.x1 = c.x0 + static_cast<int32_t>(rect.width);
    c.right = c.x1;
    c.top = static_cast<int32_t>(rect.y);
    c.bottom = c.top + rect.height;
    c.width = width;
    c.height = height;
    c.meshCols = s->meshCols;
    c.meshRows = s->meshRows;
    c.xOffsets = {s->offsetGridX[0], s->offsetGridX[1]};
    c.yOffsets = {s->offsetGridY[0], s->offsetGridY[1]};
    c.xSlopes = {s->slopeGridX[0], s->slopeGridX[1]};
    c.ySlopes = {s->slopeGridY[0], s->slopeGridY[1]};
    c.tables = {c.localCurve ? s->localCurveFusionTable : s->fusionTable, s->valueShift,
                s->gammaExpandTable, s->toneTable, s->chromaTable};
    // Worker t's offsetRows block is cut into four rows of width values each, so it must hold at
    // least 4 x width values. The shadow and highlight rows below are views into it.
    for (int k = 0; k < 4; ++k) c.offsetRows[k] = s->offsetRows[t] + static_cast<int64_t>(k) * width;
    SpanRows &rows = c.rows;
    rows = {};
    rows.weightReference = s->workerRows[kRowReference][t];
    rows.weightDark = s->workerRows[kRowDark][t];
    rows.weightBright = s->workerRows[kRowBright][t];
    rows.mask = s->workerRows[kRowMask][t];
    rows.gain = s->workerRows16[t];
    for (int k = 0; k < kFineGridCount; ++k) {
        // In normal mode every map line stays null.
        c.mapLines[k] = c.localCurve ? s->mapLineBuffers[t + 4 * k] : nullptr;
        rows.mapLines[k] = c.mapLines[k];
    }
    rows.shadow = c.offsetRows[kShadowRow];
    rows.highlightLuma = c.offsetRows[kHighlightLumaRow];
    rows.highlightU = c.offsetRows[kHighlightURow];
    rows.highlightV = c.offsetRows[kHighlightVRow];
    c.warp = s->warpBuffer[t];
    c.runs[0] = s->runLists[0][t];
    c.runs[1] = s->runLists[1][t];
    // Run counts stay at zero until RefreshWeightRows copies the worker's list lengths.
    c.runCounts[0] = c.runCounts[1] = 0;
    c.spanBounds = s->spanBounds[t];
    c.spanTypes = s->spanTypes[t];
}

TileMotion MotionOfTile(const BandContext &c, const BandRow &row, int32_t a, bool dark) {
    const auto pick = [dark](const MeshGridPair &p) { return dark ? p.dark : p.bright; };
    TileMotion m;
    // Both displacements are interpolated at column a from the chosen exposure's offset and slope
    // meshes, at the row's mesh row and fraction.
    m.x = InterpolateMesh(pick(c.xOffsets), pick(c.xSlopes), c.meshCols, c.meshRows, row.meshRow,
                          row.meshFrac, a);
    m.y = InterpolateMesh(pick(c.yOffsets), pick(c.ySlopes), c.meshCols, c.meshRows, row.meshRow,
                          row.meshFrac, a);
    // The tile counts as whole when the low 16 bits of both displacements are zero and neither has
    // a step, so one offset with no fraction holds across the tile.
    m.whole = (m.x.disp & 0xFFFF) == 0 && (m.y.disp & 0xFFFF) == 0 && m.x.step == 0 &&
              m.y.step == 0;
    return m;
}

void RefreshSecondaryLines(const BandContext &c, const BandRow &row, int32_t a, int32_t b,
                           bool dark) {
    if (!c.localCurve) return;
    const HdrSession *s = c.session;
    // Fine grids are 8 rows apart, offset by 4. Row 11 reads grid row 1 with weight 7; row 12
    // reads grid row 2 with weight 0.
    const int32_t gridRow = (row.r + 4) >> 3, wy = (row.r + 4) & 7;
    if (gridRow > s->fineGridRows) return;  // past the maps: the lines stay as they are
    // The fine grids carry a one-cell border, so stride and row count are each two more than the
    // map size.
    const int32_t stride = s->fineGridStride + 2, rows = s->fineGridRows + 2;
    const int e = dark ? kMapDark : kMapBright;
    InterpolateGridRow8FromX(c.mapLines[kMapLumaReference + e], a, b, gridRow,
                             s->fineGrids[kMapLumaReference + e], stride, rows, wy, 0);
    // The luma line is refreshed on every row from column a to b; U and V only on refresh rows.
    if (!row.refreshRow) return;
    InterpolateGridRow8(c.mapLines[kMapU + e], a, b, gridRow, s->fineGrids[kMapU + e], stride,
                        rows, wy);
    InterpolateGridRow8(c.mapLines[kMapV + e], a, b, gridRow, s->fineGrids[kMapV + e], stride,
                        rows, wy);
}

void RefreshHighlightLumaRow(const BandContext &c, int32_t r) {
    const HdrSession *s = c.session;
    // Block planes are 32 rows apart, centred by +16: row 40 reads grid row 1 with weight 24. The
    // stride counts the two padding columns.
    InterpolateGridRow32(c.offsetRows[kHighlightLumaRow], c.x0, c.x1, (r + 16) >> 5,
                         s->paddedBlockPlanes[kHighlightPlane], s->blocksAcross + 2,
                         (r + 16) & 31);
}

bool DarkOverlapInside(const BandContext &c, int32_t r) {
    const HdrSession *s = c.session;
    const int32_t dx = s->globalShift[0], dy = s->globalShift[1];
    const int32_t ox = static_cast<int32_t>(s->overlapRect.x);
    const int32_t ow = static_cast<int32_t>(s->overlapRect.width);
    const int32_t darkRow = r - dy;
    // True when the dark exposure's row r - dy lies in the frame and the overlap columns, shifted
    // by -dx, also stay in the frame. For example, ox 10 and dx 12 give column -2, so the result
    // is false.
    return darkRow >= 0 && darkRow < c.height && ox >= 0 && ox + ow <= c.width && ox - dx >= 0 &&
           ox + ow - dx <= c.width;
}

namespace band_detail {

// The rows expanded every fourth row: weights with the run lists, then the recovery rows.
void RefreshGroupRows(BandContext &c, HdrSession *s, int t, int32_t r, BandFlags &flags) {
    RefreshWeightRows(c, s, t, r, flags);
    RefreshRecoveryRows(c, s, t, r);
}

void RefreshWeightRows(BandContext &c, HdrSession *s, int t, int32_t r, BandFlags &flags) {
    const int32_t gy = (r + 16) >> 5, v = (r + 16) & 31;
    const int32_t stride = s->blocksAcross + 2;
    // Run-list capacity is one entry per padded block column.
    const int32_t capacity = s->blocksAcross + 2;
    InterpolateGridRowSparse32(s->workerRows[kRowReference][t], c.x0, c.x1, gy,
                               s->fusionWeightGrids[kWeightReference], stride, v);
    // The dark and bright rows also rebuild their run lists and report through the flags whether
    // the row is all zero.
    InterpolateGridRowRuns32(s->workerRows[kRowDark][t], c.x0, c.x1, gy,
                             s->fusionWeightGrids[kWeightDark], stride, v, &flags.darkAllZero,
                             s->runLists[0][t], &s->runListLengths[0][t], capacity);
    InterpolateGridRowRuns32(s->workerRows[kRowBright][t], c.x0, c.x1, gy,
                             s->fusionWeightGrids[kWeightBright], stride, v, &flags.brightAllZero,
                             s->runLists[1][t], &s->runListLengths[1][t], capacity);
    int16_t *const rows[3] = {s->workerRows[kRowReference][t], s->workerRows[kRowDark][t],
                              s->workerRows[kRowBright][t]};
    // Where a ghost region's weights follow the object's outline, its runs follow the rows.
    // The lumas are gathered only where the frame has an outline to follow (once per row).
    GhostEdgeLumas lumas;
    const bool full = s->ghostSampleMask && EdgeLumasOf(c, s, &lumas);
    // When outlines changed the rows, the run lists are rebuilt from the rewritten rows so the two
    // match.
    if (FollowGhostOutlines(s, c.x0, c.x1, r, rows, full ? &lumas : nullptr)) {
        SparseRowRuns(rows[kWeightDark], c.x0, c.x1, &flags.darkAllZero, s->runLists[0][t],
                      &s->runListLengths[0][t], capacity);
        SparseRowRuns(rows[kWeightBright], c.x0, c.x1, &flags.brightAllZero, s->runLists[1][t],
                      &s->runListLengths[1][t], capacity);
    }
    // The context's run counts are copied after either path.
    c.runCounts[0] = s->runListLengths[0][t];
    c.runCounts[1] = s->runListLengths[1][t];
}

void RefreshRecoveryRows(const BandContext &c, HdrSession *s, int t, int32_t r) {
    const int32_t gy = (r + 16) >> 5, v = (r + 16) & 31;
    const int32_t stride = s->blocksAcross + 2;
    InterpolateGridRowSparse32(s->workerRows[kRowMask][t], c.x0, c.x1, gy, s->recoveryMaskGrid,
                               stride, v);
    // Local-curve mode stops after the mask row; normal mode also expands the shadow row and the
    // highlight U and V rows from the block planes.
    if (c.localCurve) return;
    InterpolateGridRow32(c.offsetRows[kShadowRow], c.x0, c.x1, gy,
                         s->paddedBlockPlanes[kShadowPlane], stride, v);
    InterpolateGridRow32(c.offsetRows[kHighlightURow], c.x0, c.x1, gy,
                         s->paddedBlockPlanes[kChromaUPlane], stride, v);
    InterpolateGridRow32(c.offsetRows[kHighlightVRow], c.x0, c.x1, gy,
                         s->paddedBlockPlanes[kChromaVPlane], stride, v);
}

// Local-curve mode: the reference's map lines over the whole row (luma every row, U and V on
// refresh rows).
void RefreshReferenceLines(const BandContext &c, int32_t r, bool refreshRow) {
    const HdrSession *s = c.session;
    const int32_t b = (r + 4) >> 3, wy = (r + 4) & 7;
    const int32_t stride = s->fineGridStride + 2, rows = s->fineGridRows + 2;
    // Unlike the secondary lines, which cover columns a to b, the reference's lines span the whole
    // width from 0 to c.width.
    InterpolateGridRow8(c.mapLines[kMapLumaReference], 0, c.width, b,
                        s->fineGrids[kMapLumaReference], stride, rows, wy);
    if (!refreshRow) return;
    InterpolateGridRow8(c.mapLines[kMapU], 0, c.width, b, s->fineGrids[kMapU], stride, rows, wy);
    InterpolateGridRow8(c.mapLines[kMapV], 0, c.width, b, s->fineGrids[kMapV], stride, rows, wy);
}

void ExpandBandGainRow(const BandContext &c, HdrSession *s, int t, int32_t bandRow, int32_t r) {
    ExpandGainRowInto(c, s, s->workerRows16[t], bandRow, r);
}

void ExpandGainRowInto(const BandContext &c, const HdrSession *s, uint16_t *rows,
                       int32_t bandRow, int32_t r) {
    // The gain row comes from the grid row GainGridRow picks for r, mapped through gainTable with
    // valueShift, across the full band width.
    ExpandGainRow8(0, bandRow, c.width, rows, 0, GainGridRow(s, r, c.height), s->gainTable,
                   s->valueShift, 8);
}

void ClearHighlightLumaRow(const BandContext &c) {
    // Only columns x0 to x1 are zeroed; the rest of the row keeps its values.
    std::fill(c.offsetRows[kHighlightLumaRow] + c.x0, c.offsetRows[kHighlightLumaRow] + c.x1,
              int16_t{0});
}

}  // namespace band_detail
