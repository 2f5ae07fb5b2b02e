// The session record: defaults, tables, the per-run blocks of plain data and the levels.
#include "session.h"

#include "constant_tables.h"
#include "image.h"
#include "memory.h"

namespace {

// Entry count of the contrast curve and of each half of the chroma block: 4096 uint16_t for the
// curve and 8192 bytes for the two chroma tables.
constexpr int kLevels = 4096;

// Allocates the tables that live as long as the session, storing each block as soon as it is
// obtained so that a failure part-way leaves nothing DestroyHdrSession cannot find.
int AllocateSessionTables(MemoryContext memory, HdrSession *s) {
    // The tone block comes from AllocateMemory rather than AllocateZeroed, so FillBytes clears it
    // explicitly. It holds the live table and, at kSavedToneTableOffset, its saved copy.
    s->toneTable = static_cast<uint8_t *>(AllocateMemory(memory, kToneTableBlockBytes));
    if (!s->toneTable) return RESULT_OUT_OF_MEMORY;
    FillBytes(s->toneTable, 0, kToneTableBlockBytes);
    s->reciprocalTable = AllocateZeroed<int32_t>(memory, kReciprocalTableSize);
    if (!s->reciprocalTable) return RESULT_OUT_OF_MEMORY;
    s->contrastCurve = AllocateZeroed<uint16_t>(memory, kLevels);
    if (!s->contrastCurve) return RESULT_OUT_OF_MEMORY;
    // One block serves both chroma tables: chromaTable2 is only a pointer to its second half, so
    // only chromaTable is ever freed.
    s->chromaTable = AllocateZeroed<uint8_t>(memory, 2 * kLevels);
    if (!s->chromaTable) return RESULT_OUT_OF_MEMORY;
    s->chromaTable2 = s->chromaTable + kLevels;
    s->gainTable = AllocateZeroed<uint16_t>(memory, kGainTableSize);
    if (!s->gainTable) return RESULT_OUT_OF_MEMORY;
    // Each of the four curve tables is a separate 256-byte block, one entry per byte value, freed
    // one by one by FreeEach.
    for (uint8_t *&table : s->curveTables) {
        table = AllocateZeroed<uint8_t>(memory, 256);
        if (!table) return RESULT_OUT_OF_MEMORY;
    }
    return RESULT_OK;
}

void FillReciprocalTable(int32_t *table) {
    // Entry 0 is set to 0 because 32768 / 0 is undefined. The rest hold the truncated quotient:
    // entry 3 holds 10922, entry 200 holds 163, and every entry from 16385 up holds 1.
    table[0] = 0;
    for (int i = 1; i < kReciprocalTableSize; ++i) table[i] = 32768 / i;
}

// Points the session at the shared constant tables and stores the defaults a zero-filled session
// needs; fields not set here keep their zero.
void SetSessionDefaults(HdrSession *s, int32_t option) {
    s->gammaExpandTable = kGammaExpandTable;
    s->gammaCompressTable = kGammaCompressTable;
    s->bitCountTable = kBitCountTable;
    s->weightTable = kWeightTable;
    s->alignPyramidDepth = 3;
    s->pixelsPerSample = 64;
    s->offsetFadeEnabled = 1;
    s->createOption = option;
    s->toneLength = 25;
    s->brightness = 0;
    s->ghostLevel = 0;
}

// Deduces the slot count N from the array type, so one call frees every slot of a fixed pointer
// array and leaves each one null.
template <typename T, size_t N>
void FreeEach(MemoryContext memory, T *(&blocks)[N]) {
    for (T *&block : blocks) FreeAndClear(memory, block);
}

// Aliases into a freed block are nulled in the same iteration, so none outlives its block.
void ReleaseBandBuffers(MemoryContext memory, HdrSession *s) {
    for (int t = 0; t < kWorkerCount; ++t) {
        // The run-list block also holds the second run list and the span lists.
        FreeAndClear(memory, s->runLists[0][t]);
        s->runLists[1][t] = nullptr;
        s->spanBounds[t] = nullptr;
        s->spanTypes[t] = nullptr;
        FreeAndClear(memory, s->offsetRows[t]);
        // The capacity goes back to zero together with the block it measured.
        s->offsetRowsCapacity[t] = 0;
        FreeAndClear(memory, s->warpBuffer[t]);
        for (auto &rows : s->workerRows) FreeAndClear(memory, rows[t]);
        FreeAndClear(memory, s->workerRows16[t]);
        // Slot t owns the worker's block of nine line buffers; slots t + 4k point into it.
        FreeAndClear(memory, s->mapLineBuffers[t]);
        // For worker 1 this clears slots 5, 9, ..., 33, the eight lines that lived inside slot 1's
        // block.
        for (int k = 1; k < 9; ++k) s->mapLineBuffers[t + 4 * k] = nullptr;
    }
    FreeAndClear(memory, s->bandReferenceLuma);
}

void ReleasePlanningMaps(MemoryContext memory, HdrSession *s) {
    FreeAndClear(memory, s->gainGrid);
    // The nine correction maps come in three blocks of three.
    for (int block = 0; block < 3; ++block) {
        // Slots 0, 3 and 6 own the blocks; the two slots after each are cleared without a free.
        FreeAndClear(memory, s->fineGrids[3 * block]);
        s->fineGrids[3 * block + 1] = nullptr;
        s->fineGrids[3 * block + 2] = nullptr;
    }
    FreeAndClear(memory, s->localCurveFusionTable);
    // The reference weight grid starts the block that holds all three grids and the masks.
    FreeAndClear(memory, s->blockWeights[kWeightReference]);
    s->blockWeights[kWeightDark] = s->blockWeights[kWeightBright] = nullptr;
    // The ghost masks live in the blockWeights block freed above, so they are only cleared.
    for (uint8_t *&mask : s->ghostMasks) mask = nullptr;
    FreeAndClear(memory, s->ghostGrowthCells);
    FreeAndClear(memory, s->ghostSampleMask);
    FreeAndClear(memory, s->ghostSampleDiffers);
    // ReleaseStillWeights frees the reference grid's block and clears the other two pointers.
    ReleaseStillWeights(memory, s);
    FreeAndClear(memory, s->ghostMap);
    FreeEach(memory, s->contrastWeightMaps);
}

void ReleaseSmallImages(MemoryContext memory, HdrSession *s) {
    DestroyImage(&s->previewImage, memory);
    DestroyImage(&s->previewWorkImage, memory);
    for (ImageDesc *&image : s->smallImages) DestroyImage(&image, memory);
    for (ImageDesc *&image : s->alignedSmall) DestroyImage(&image, memory);
}

}  // namespace

void ReleaseSessionRunBuffers(MemoryContext memory, HdrSession *s) {
    FreeEach(memory, s->fusionWeightGrids);
    FreeAndClear(memory, s->recoveryMaskGrid);
    FreeEach(memory, s->exposureLuts);
    FreeEach(memory, s->offsetGridX);
    FreeEach(memory, s->offsetGridY);
    FreeEach(memory, s->ringBuffers16);
    FreeEach(memory, s->tileScratch);
    FreeAndClear(memory, s->tileLevelMin);
    // tileLevelMax points into tileLevelMin's block, so it is cleared, not freed.
    s->tileLevelMax = nullptr;
    FreeEach(memory, s->slopeGridX);
    FreeEach(memory, s->slopeGridY);
    FreeEach(memory, s->histograms);
    FreeEach(memory, s->matchedMotionX);
    FreeEach(memory, s->matchedMotionY);
    FreeEach(memory, s->matchedExtra);
    FreeAndClear(memory, s->blockStats);
    // These planes point into blockStats, freed above; they are cleared so none dangles.
    for (int16_t *&plane : s->paddedBlockPlanes) plane = nullptr;
    FreeAndClear(memory, s->fusionTable);
    ReleaseBandBuffers(memory, s);
    ReleasePlanningMaps(memory, s);
    ReleaseSmallImages(memory, s);
    // The output plane pointers are cleared without a free.
    for (uint8_t *&plane : s->outputPlanes) plane = nullptr;
}

int SetUpSession(MemoryContext memory, HdrSession *s, int32_t option) {
    // Defaults come first, so the constant table pointers are set even when an allocation fails.
    // The reciprocal table is filled only once every block exists; on failure, whatever was stored
    // is left for DestroyHdrSession.
    SetSessionDefaults(s, option);
    const int result = AllocateSessionTables(memory, s);
    if (result != RESULT_OK) return result;
    FillReciprocalTable(s->reciprocalTable);
    return RESULT_OK;
}

void ReleaseSessionTables(MemoryContext memory, HdrSession *s) {
    FreeAndClear(memory, s->toneTable);
    FreeAndClear(memory, s->contrastCurve);
    FreeAndClear(memory, s->chromaTable);
    // chromaTable2 pointed into the block just freed.
    s->chromaTable2 = nullptr;
    FreeAndClear(memory, s->reciprocalTable);
    FreeEach(memory, s->curveTables);
    FreeAndClear(memory, s->gainTable);
}

void ReleaseStillWeights(MemoryContext memory, HdrSession *s) {
    // The reference's still grid starts the block that holds all three.
    FreeAndClear(memory, s->stillWeights[kWeightReference]);
    s->stillWeights[kWeightDark] = s->stillWeights[kWeightBright] = nullptr;
}

void ResetMergeRunState(HdrSession *s) {
    s->pendingStatus = 0;
    s->progressBase = 0;
    s->sceneClass = 0;
    s->statsLevelFlag = 0;
    s->deepShadowFlag = 0;
    s->darkLacksHighlights = 0;
    s->alignGradientMode = 0;
    // The pyramid depth returns to the 3 that SetSessionDefaults sets, as the other values return
    // to zero.
    s->alignPyramidDepth = 3;
    for (int32_t &v : s->globalShift) v = 0;
    for (int32_t &v : s->darkBrightShift) v = 0;
    for (int32_t &v : s->misaligned) v = 0;
    s->processRect = {};
    s->overlapRect = {};
    for (int32_t &v : s->cropRect) v = 0;
    s->splitRow = 0;
}

// A null session is refused rather than written through.
int SetGhostSuppressionLevel(int64_t, HdrSession *s, int32_t level) {
    if (!s) return RESULT_INVALID_ARGUMENT;
    // Holds the level to 0..10: -3 gives 0, 15 gives 10, and 7 stays 7.
    s->ghostLevel = level < 0 ? 0 : (level > 10 ? 10 : level);
    return RESULT_OK;
}

int SetAuxMode(int64_t, HdrSession *s, int32_t value) {
    if (!s) return RESULT_INVALID_ARGUMENT;
    // The value is stored as given, with no range check; the first argument is unused.
    s->auxMode = value;
    return RESULT_OK;
}
