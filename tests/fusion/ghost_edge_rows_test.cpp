// The weight rows of a ghost region following the object's outline: groups whose grid nodes
// hold a region's weights take the still weights back in proportion to the outline (where the
// exposures differ), and the run lists are laid again from the rows.
#include <gtest/gtest.h>

#include <vector>

#include "core/session.h"
#include "fusion/ghost_edge_rows.h"

namespace {

// A session of 4 x 2 blocks (128 x 64 px) whose grids are still everywhere (reference 256)
// except the region's nodes, which give the darkest exposure everything; the outline (16 x 8
// samples) holds `edge` at every sample.
struct EdgeSession {
    HdrSession s{};
    std::vector<int16_t> still, fused;
    std::vector<uint8_t> plane;
    static constexpr int kStride = 6, kRows = 4;

    EdgeSession(std::vector<int> regionNodes, uint8_t edge)
        : still(3 * kStride * kRows, 0), fused(3 * kStride * kRows, 0), plane(16 * 8, edge) {
        s.blocksAcross = 4;
        s.blocksDown = 2;
        const int n = kStride * kRows;
        for (int k = 0; k < 3; ++k) {
            s.stillWeights[k] = still.data() + k * n;
            s.fusionWeightGrids[k] = fused.data() + k * n;
        }
        for (int i = 0; i < n; ++i) s.stillWeights[kWeightReference][i] = s.fusionWeightGrids[kWeightReference][i] = 256;
        for (int i : regionNodes) {
            s.fusionWeightGrids[kWeightReference][i] = 0;
            s.fusionWeightGrids[kWeightDark][i] = 256;
        }
        s.ghostSampleMask = plane.data();
        s.ghostSampleWidth = 16;
        s.ghostSampleHeight = 8;
    }

    // The fusion grids' sparse rows for image row r, before the outline is followed.
    struct Rows {
        std::vector<int16_t> w[3];
        int16_t *const *Pointers() {
            p[0] = w[0].data(), p[1] = w[1].data(), p[2] = w[2].data();
            return p;
        }
        int16_t *p[3];
    };
    Rows RowsAt(int r) const {
        Rows rows;
        const int gy = (r + 16) >> 5, v = (r + 16) & 31;
        for (int k = 0; k < 3; ++k) {
            rows.w[k].assign(128, 0);
            const int16_t *g = s.fusionWeightGrids[k];
            for (int x = 0; x < 128; x += 4) {
                const int c = (x + 16) >> 5, o = (x + 16) & 31;
                rows.w[k][x] = int16_t(((32 - o) * (32 - v) * g[gy * kStride + c] + o * (32 - v) * g[gy * kStride + c + 1] +
                                        (32 - o) * v * g[(gy + 1) * kStride + c] + o * v * g[(gy + 1) * kStride + c + 1]) >> 10);
            }
        }
        return rows;
    }
};

TEST(GhostEdgeRows, GroupsTakeTheStillWeightsWhereTheOutlineIsClear) {
    const int node = 1 * EdgeSession::kStride + 2;  // the node at (48, 16)
    struct Case {
        uint8_t edge;
        int darkAtNode;  // the darkest's weight at the node's own group (x 48, row 16)
    };
    for (const Case &c : {Case{0, 0}, Case{255, 256}, Case{128, 129}}) {  // 128 of 255 is 129 of 256
        SCOPED_TRACE(int(c.edge));
        EdgeSession e({node}, c.edge);
        EdgeSession::Rows rows = e.RowsAt(16);
        const std::vector<int16_t> before = rows.w[kWeightDark];
        const bool changed = FollowGhostOutlines(&e.s, 0, 128, 16, rows.Pointers());
        EXPECT_EQ(changed, c.edge != 255);
        EXPECT_EQ(rows.w[kWeightDark][48], c.darkAtNode);
        EXPECT_EQ(rows.w[kWeightReference][48] + rows.w[kWeightDark][48], 256);
        // Groups whose four nodes agree are left alone: beyond the region node's cells.
        for (int x = 96; x < 128; x += 4) EXPECT_EQ(rows.w[kWeightDark][x], before[x]) << x;
    }
}

// Inside the outline a region given to the darkest is drawn from every exposure that shows what
// the darkest shows there, in the still weights' proportions: the reference takes its still
// weight back where the darkest shows its scene and it does not clip; the brightest differing
// changes nothing of that.
TEST(GhostEdgeRows, ExposuresThatAgreeWithTheRegionsOneTakeTheirStillWeightsBack) {
    const int node = 1 * EdgeSession::kStride + 2;  // the node at (48, 16)
    struct Case {
        const char *name;
        uint8_t bits;
        int referenceAtNode;
    };
    for (const Case &c : {Case{"all agree", 0, 256}, Case{"the brightest differs", kSampleBrightDiffers, 256},
                          Case{"the darkest differs", kSampleDarkDiffers, 0},
                          Case{"the reference clips", kSampleReferenceClipped, 0}}) {
        SCOPED_TRACE(c.name);
        EdgeSession e({node}, 255);
        std::vector<uint8_t> bits(16 * 8, c.bits);
        e.s.ghostSampleDiffers = bits.data();
        EdgeSession::Rows rows = e.RowsAt(16);
        FollowGhostOutlines(&e.s, 0, 128, 16, rows.Pointers());
        EXPECT_EQ(rows.w[kWeightReference][48], c.referenceAtNode);
        EXPECT_EQ(rows.w[kWeightReference][48] + rows.w[kWeightDark][48], 256);
        EXPECT_EQ(rows.w[kWeightBright][48], 0);
    }
}

// The full-resolution lumas of a 128 x 64 frame, every exposure 100 but for a patch of the
// darkest over the patchWidth x 4 pixels from (patchX, 16) and one of the brightest (brightPatch)
// over the 4 x 4 pixels from there, read through a mesh that moves the darkest by meshDx; the
// three exposures share one histogram (their level tables map each luma to itself).
struct EdgeLumas {
    std::vector<uint8_t> reference, dark, bright;
    ExposureHistograms histograms[3] = {};
    int32_t darkOffset, zero = 0;
    GhostEdgeLumas lumas{};

    EdgeLumas(HdrSession &s, int patchX, uint8_t patch, int meshDx, int patchWidth = 4, uint8_t brightPatch = 100)
        : reference(128 * 64, 100), dark(128 * 64, 100), bright(128 * 64, 100), darkOffset(256 * meshDx) {
        for (int y = 16; patchX >= 0 && y < 20; ++y)
            for (int x = patchX; x < patchX + 4; ++x) {
                if (x < patchX + patchWidth) dark[y * 128 + x] = patch;
                bright[y * 128 + x] = brightPatch;
            }
        s.referenceIndex = 0, s.darkIndex = 1, s.brightIndex = 2;
        for (int i = 0; i < 3; ++i) {
            for (int v = 0; v < 256; ++v) histograms[i][0][v] = 10;
            s.histograms[i] = &histograms[i];
        }
        lumas.reference = reference.data();
        lumas.referencePitch = 128;
        lumas.secondary[0] = dark.data(), lumas.secondary[1] = bright.data();
        lumas.pitch[0] = lumas.pitch[1] = 128;
        lumas.step[0] = lumas.step[1] = 1;
        lumas.width = 128, lumas.height = 64;
        lumas.xOffsets[0] = &darkOffset;
        lumas.xOffsets[1] = lumas.yOffsets[0] = lumas.yOffsets[1] = &zero;
        for (int e = 0; e < 2; ++e) lumas.xSlopes[e] = lumas.ySlopes[e] = &zero;
        lumas.meshCols = lumas.meshRows = 1;
        lumas.meshShift = 16;
    }
};

// With the full-resolution lumas a group inside the outline keeps the region's weights only
// where an exposure shows another scene there, read where its mesh puts it; one that differs
// far beyond the tolerance takes them whole at the outline's soft edge, and between the region's
// node and a still one (x 64, half of each) is drawn from the region's chosen exposure alone.
TEST(GhostEdgeRows, AtFullResolutionOnlyGroupsWhereTheExposuresDifferKeepTheRegion) {
    const int node = 1 * EdgeSession::kStride + 2;  // the node at (48, 16)
    struct Case {
        const char *name;
        uint8_t edge;
        int patchX, patch, meshDx;
        int x;
        int darkAt;  // the darkest's weight at group (x, 16)
    };
    for (const Case &c : {Case{"every exposure shows one scene", 255, -1, 0, 0, 48, 0},
                          Case{"the darkest shows an object", 255, 48, 200, 0, 48, 256},
                          Case{"a difference within the tolerance", 255, 48, 108, 0, 48, 0},
                          Case{"the darkest read where its mesh puts it", 255, 40, 200, 8, 48, 256},
                          Case{"the darkest's object beside the group", 255, 40, 200, 0, 48, 0},
                          Case{"an object at the outline's soft edge takes the region whole", 128, 48, 200, 0, 48, 256},
                          Case{"a faint difference there keeps the outline's share", 128, 48, 140, 0, 48, 129},
                          Case{"between the nodes the object is drawn from the chosen one", 255, 64, 200, 0, 64, 256},
                          Case{"between the nodes a faint difference keeps both", 255, 64, 140, 0, 64, 128}}) {
        SCOPED_TRACE(c.name);
        EdgeSession e({node}, c.edge);
        EdgeLumas l(e.s, c.patchX, static_cast<uint8_t>(c.patch), c.meshDx);
        EdgeSession::Rows rows = e.RowsAt(16);
        FollowGhostOutlines(&e.s, 0, 128, 16, rows.Pointers(), &l.lumas);
        EXPECT_EQ(rows.w[kWeightDark][c.x], c.darkAt);
        EXPECT_EQ(rows.w[kWeightReference][c.x] + rows.w[kWeightDark][c.x], 256);
    }
}

// A group whose exposures differ by less than an object does (24 levels beyond the tolerance of
// 11 at level 100), or with no two of them showing one scene, takes the region's weights by its
// difference, as ground that moves by itself differs; a column of an object's edge in the group
// keeps the outline's share.
TEST(GhostEdgeRows, AGroupThatDiffersLessThanAnObjectTakesTheRegionByItsDifference) {
    const int node = 1 * EdgeSession::kStride + 2;  // the node at (48, 16)
    struct Case {
        const char *name;
        uint8_t patch;
        int width;
        uint8_t brightPatch;
        int darkAt, brightAt;  // at group (48, 16)
    };
    for (const Case &c : {Case{"as far as an object differs", 140, 4, 100, 256, 0},
                          Case{"a faint difference where the other two agree", 125, 4, 100, 149, 0},
                          Case{"no two exposures show one scene", 130, 4, 70, 101, 0},
                          Case{"an object's edge over one column of the group", 200, 1, 100, 256, 0}}) {
        SCOPED_TRACE(c.name);
        EdgeSession e({node}, 255);
        EdgeLumas l(e.s, 48, c.patch, 0, c.width, c.brightPatch);
        EdgeSession::Rows rows = e.RowsAt(16);
        FollowGhostOutlines(&e.s, 0, 128, 16, rows.Pointers(), &l.lumas);
        EXPECT_EQ(rows.w[kWeightDark][48], c.darkAt);
        EXPECT_EQ(rows.w[kWeightBright][48], c.brightAt);
        EXPECT_EQ(rows.w[kWeightReference][48] + rows.w[kWeightDark][48] + rows.w[kWeightBright][48], 256);
    }
}

// The brightest's clipped pixels read as its last level below the clipping (half its histogram
// is clipped, a mass that took the reference's top level), or as the reference's pixel where
// that is brighter: over a reference brighter than the clipping it shows nothing the others do
// not, over a darker one it shows an object, a group clipped in part beside a dark edge all
// three show reads as one scene, and two exposures both clipped, or the clipped brightest and
// the darkest at the reference's top level, show one scene (the darkest differing less than an
// object there keeps the outline's share).
TEST(GhostEdgeRows, TheBrightestsClippingShowsNoOtherSceneThanTheReferences) {
    const int node = 1 * EdgeSession::kStride + 2;  // the node at (48, 16)
    struct Case {
        const char *name;
        uint8_t reference, dark;
        int clippedColumns;  // of the group's four; the rest read 40 in every exposure
        int darkAt;          // at group (48, 16)
    };
    for (const Case &c : {Case{"over a reference brighter than the clipping", 200, 200, 4, 0},
                          Case{"over a darker reference", 60, 60, 4, 256},
                          Case{"clipped in part beside a dark edge", 255, 255, 2, 0},
                          Case{"the reference clipped too", 255, 200, 4, 256},
                          Case{"the darkest at the reference's top level", 190, 245, 4, 256}}) {
        SCOPED_TRACE(c.name);
        EdgeSession e({node}, 255);
        EdgeLumas l(e.s, 48, c.dark, 0, 4, 255);
        for (int y = 16; y < 20; ++y)
            for (int x = 48; x < 52; ++x) {
                l.reference[y * 128 + x] = c.reference;
                if (x - 48 < c.clippedColumns) continue;
                l.reference[y * 128 + x] = l.dark[y * 128 + x] = l.bright[y * 128 + x] = 40;
            }
        for (int v = 0; v < 256; ++v) l.histograms[kWeightBright][0][v] = v < 250 ? 5 : 215;
        EdgeSession::Rows rows = e.RowsAt(16);
        FollowGhostOutlines(&e.s, 0, 128, 16, rows.Pointers(), &l.lumas);
        EXPECT_EQ(rows.w[kWeightDark][48], c.darkAt);
        EXPECT_EQ(rows.w[kWeightBright][48], 0);
        EXPECT_EQ(rows.w[kWeightReference][48] + rows.w[kWeightDark][48], 256);
    }
}

TEST(GhostEdgeRows, NothingChangesWithoutTheStillWeightsOrTheOutline) {
    for (int missing = 0; missing < 2; ++missing) {
        EdgeSession e({1 * EdgeSession::kStride + 2}, 0);
        if (missing == 0) e.s.ghostSampleMask = nullptr;
        else e.s.stillWeights[kWeightReference] = nullptr;
        EdgeSession::Rows rows = e.RowsAt(16);
        const std::vector<int16_t> before = rows.w[kWeightDark];
        EXPECT_FALSE(FollowGhostOutlines(&e.s, 0, 128, 16, rows.Pointers()));
        EXPECT_EQ(rows.w[kWeightDark], before);
    }
}

TEST(GhostEdgeRows, RunListsFollowTheGroupsAndNeverDropAWeightedOne) {
    struct Case {
        const char *name;
        std::vector<int> nonZeroGroups;  // of 8 groups, x = 4 * group
        int capacity;
        std::vector<int32_t> list;
        int32_t allZero;
    };
    for (const Case &c : {
             Case{"all zero", {}, 8, {0, 32}, 1},
             Case{"all weighted", {0, 1, 2, 3, 4, 5, 6, 7}, 8, {0, 0, 32}, 0},
             Case{"one stretch", {2, 3}, 8, {0, 8, 16, 32}, 0},
             Case{"two stretches", {1, 5, 6}, 8, {0, 4, 8, 20, 28, 32}, 0},
             Case{"no room for a switch back: weighted to the end", {1, 5, 6}, 4, {0, 4, 32}, 0},
         }) {
        SCOPED_TRACE(c.name);
        std::vector<int16_t> row(32, 0);
        for (int g : c.nonZeroGroups) row[4 * g] = 17;
        int32_t list[8], count = 0, allZero = -1;
        SparseRowRuns(row.data(), 0, 32, &allZero, list, &count, c.capacity);
        EXPECT_EQ(std::vector<int32_t>(list, list + count), c.list);
        EXPECT_EQ(allZero, c.allZero);
    }
}

}  // namespace
