// Known shifts of a synthetic bracket, tracked and reduced to the shift the matches share: whole
// thumbnail pixels and the tracker's finest steps, both signs, both axes. Each is found to the
// nearest sixteenth, and the errors lean to neither side (a one-signed lean gives every still
// bracket a false shift to weigh).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "align/feature_tracker.h"
#include "align/registration.h"
#include "tracking_scene_support.h"

namespace {

using tracking_test::GrayImage;

constexpr int32_t kW = 200, kH = 140;
constexpr uint32_t kMaxKeptStatus = 44;

struct Shift {
    double dx, dy;
};

// The shared shift of the exposure's good matches, in thumbnail pixels.
Shift SharedShift(FeatureTracker *tracker, const GrayImage &exposure) {
    TrackFeatures(tracker, exposure.image(), nullptr, nullptr, 0);
    std::vector<float> dx, dy;
    for (int32_t f = 0; f < tracker->count; ++f) {
        if (static_cast<uint32_t>(tracker->trackedStatus[f]) > kMaxKeptStatus) continue;
        dx.push_back(tracker->trackedX[f] - tracker->referenceX[f]);
        dy.push_back(tracker->trackedY[f] - tracker->referenceY[f]);
    }
    EXPECT_GE(dx.size(), 20u);
    double t[2];
    EstimateSharedShift(dx.data(), dy.data(), static_cast<int32_t>(dx.size()), t);
    return {t[0], t[1]};
}

TEST(SharedShift, KnownShiftsAreFoundToTheNearestSixteenthWithoutALean) {
    const double steps[] = {1.0, 2.0, 1.0 / 16, 1.0 / 8, 1.0 + 1.0 / 16};
    double leanX = 0.0, leanY = 0.0;
    int32_t cases = 0;
    for (uint32_t seed : {21u, 9u}) {
        const tracking_test::SceneTexture scene(kW, kH, seed);
        const GrayImage reference =
            tracking_test::RenderView(scene, kW, kH, tracking_test::Identity(), 1.0);
        FeatureTracker *tracker =
            CreateFeatureTrackerSingle(nullptr, reference.image(), 5, 4, 5, 128, nullptr, nullptr);
        ASSERT_NE(tracker, nullptr);
        for (double step : steps)
            for (double sign : {1.0, -1.0})
                for (int axis = 0; axis < 2; ++axis)
                    for (double gain : {0.5, 1.8}) {
                        const Shift truth{axis == 0 ? sign * step : 0.0,
                                          axis == 1 ? sign * step : 0.0};
                        SCOPED_TRACE(::testing::Message() << "seed " << seed << " shift ("
                                                          << truth.dx << ", " << truth.dy
                                                          << ") gain " << gain);
                        GrayImage exposure = tracking_test::RenderView(
                            scene, kW, kH, tracking_test::Translation(truth.dx, truth.dy), gain);
                        tracking_test::MatchLevels(exposure, reference);
                        const Shift found = SharedShift(tracker, exposure);
                        EXPECT_NEAR(found.dx, truth.dx, 1.0 / 32);
                        EXPECT_NEAR(found.dy, truth.dy, 1.0 / 32);
                        leanX += found.dx - truth.dx;
                        leanY += found.dy - truth.dy;
                        ++cases;
                    }
        DestroyFeatureTracker(nullptr, &tracker);
    }
    // A one-signed sixteenth in a quarter of the cases would lean by 1/64 on average.
    EXPECT_LT(std::fabs(leanX) / cases, 1.0 / 128);
    EXPECT_LT(std::fabs(leanY) / cases, 1.0 / 128);
}

TEST(SharedShift, TheLargestClusterWinsAndNoMatchGivesNoShift) {
    // Ten matches of the camera's motion, six of a subject moving its own way.
    std::vector<float> dx(10, 0.5f), dy(10, -0.25f);
    dx.insert(dx.end(), 6, 3.0f);
    dy.insert(dy.end(), 6, 2.0f);
    dx[0] = 0.75f;   // in the cluster, too far from its median to count in the mean
    dy[1] = -0.1875f;
    double t[2], median[2];
    EstimateSharedShift(dx.data(), dy.data(), static_cast<int32_t>(dx.size()), t, median);
    EXPECT_DOUBLE_EQ(t[0], 0.5);
    EXPECT_DOUBLE_EQ(t[1], (9 * -0.25 - 0.1875) / 10);
    EXPECT_DOUBLE_EQ(median[0], 0.5);
    EXPECT_DOUBLE_EQ(median[1], -0.25);
    EstimateSharedShift(dx.data(), dy.data(), 0, t);
    EXPECT_EQ(t[0], 0.0);
    EXPECT_EQ(t[1], 0.0);
}

}  // namespace
