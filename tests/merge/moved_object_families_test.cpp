// Moving objects of the kinds a photographer meets, planted in real brackets (skipped when they
// are absent), each drawn once: a standing person, several objects moving at once, an object at
// three places in the three exposures (a walker), one moved in the middle exposure only, a disc
// over mid-tone texture, a large disc and a pole. (A small move that overlaps the old place is in the
// ghost drawing tests.) Each object is measured as in the positions table: its
// presence at each of its places against still merges, and drawn twice when the second largest
// presence exceeds a fifth.
#include <gtest/gtest.h>

#include <sstream>

#include "merge/moved_object_support.h"

namespace {

namespace fs = std::filesystem;
using namespace moved_object_support;

constexpr double kMinContrast = 20;
constexpr double kMaxRest = 6;
constexpr double kTwice = 0.2;

// One object: what it is, where it is cut from (frame coordinates) and its place in each
// exposure (darkest, middle, brightest; window coordinates).
struct Planted {
    Shape shape;
    Point source;
    std::array<Point, 3> places;
};

// The place two exposures share, else the middle exposure's.
Point Home(const Planted &o) {
    const auto same = [](Point a, Point b) { return a.x == b.x && a.y == b.y; };
    if (same(o.places[0], o.places[2])) return o.places[0];
    return o.places[1];
}

// The windows with every object at its place per exposure, or at `at` (one place per object)
// in all three.
std::array<Frame, 3> Plant(const Exposures &e, const std::array<Frame, 3> &window,
                           const std::vector<Planted> &objects, const std::vector<Point> *at) {
    std::array<Frame, 3> planted = window;
    for (size_t j = 0; j < objects.size(); ++j)
        for (int k = 0; k < 3; ++k)
            PasteShape(e[k], objects[j].source, &planted[k], at ? (*at)[j] : objects[j].places[k],
                       objects[j].shape);
    return planted;
}

struct Outcome {
    double twice = 0;     // the largest, over the objects that count
    int32_t counted = 0;  // objects standing off their ground at every place
};

// Presence of each object at each of its places; twice is the second largest per object.
Outcome Measure(const Exposures &e, const std::array<Frame, 3> &window,
                const std::vector<Planted> &objects) {
    const int32_t w = window[0].width, h = window[0].height;
    std::vector<Point> homes;
    for (const Planted &o : objects) homes.push_back(Home(o));
    const std::vector<uint8_t> merge = MergeLuma(Plant(e, window, objects, nullptr));
    const std::vector<uint8_t> still = MergeLuma(Plant(e, window, objects, &homes));
    Outcome out;
    for (size_t j = 0; j < objects.size(); ++j) {
        const Planted &o = objects[j];
        std::vector<Point> places{homes[j]};
        for (Point p : o.places) {
            bool known = false;
            for (Point q : places) known = known || (q.x == p.x && q.y == p.y);
            if (!known) places.push_back(p);
        }
        // Whether a pixel belongs to place i alone: inside it, clear of every other place.
        auto own = [&](size_t i, int32_t x, int32_t y) {
            if (!o.shape.Inside(x - places[i].x, y - places[i].y)) return false;
            for (size_t q = 0; q < places.size(); ++q)
                if (q != i && o.shape.Inside(x - places[q].x, y - places[q].y, 3)) return false;
            for (size_t k = 0; k < objects.size(); ++k)
                for (Point p : objects[k].places)
                    if (k != j && objects[k].shape.Inside(x - p.x, y - p.y, 3)) return false;
            return true;
        };
        std::vector<double> presence;
        bool counts = true;
        double rest = 0;
        for (size_t i = 1; i < places.size(); ++i) {
            std::vector<Point> at = homes;
            at[j] = places[i];
            const std::vector<uint8_t> moved = MergeLuma(Plant(e, window, objects, &at));
            for (size_t side : {size_t{0}, i}) {
                if (side == 0 && i > 1) continue;  // home is measured against the first move
                double sm = 0, ss = 0;
                int64_t n = 0;
                for (int32_t y = 0; y < h; ++y)
                    for (int32_t x = 0; x < w; ++x) {
                        if (!own(side, x, y)) continue;
                        const size_t p = static_cast<size_t>(y) * w + x;
                        sm += double(merge[p]) - still[p];
                        ss += double(moved[p]) - still[p];
                        ++n;
                    }
                if (n < 30 || std::abs(ss) / n < kMinContrast) counts = false;
                if (n > 0 && ss != 0) presence.push_back(side == 0 ? 1 - sm / ss : sm / ss);
            }
        }
        int64_t n = 0;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                bool far = true;
                for (const Planted &q : objects)
                    for (Point p : q.places) far = far && std::hypot(x - p.x, y - p.y) > 64 + q.shape.HalfHeight();
                if (!far) continue;
                const size_t p = static_cast<size_t>(y) * w + x;
                rest += std::abs(double(merge[p]) - still[p]);
                ++n;
            }
        if (n > 0 && rest / n > kMaxRest) counts = false;
        if (!counts || presence.size() < 2) continue;
        std::sort(presence.begin(), presence.end(), std::greater<double>());
        ++out.counted;
        out.twice = std::max(out.twice, presence[1]);
    }
    return out;
}

// A family's case: the objects' shapes and moves (relative to an anchor), and the exposure
// places per object as offsets.
struct Family {
    const char *name;
    Kind kind;
    std::vector<Shape> shapes;
    // Per object, its three places as offsets from the anchor.
    std::vector<std::array<Point, 3>> offsets;
};

Point Add(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }

std::array<Point, 3> Moved(int exposure, Point home, Point move) {
    std::array<Point, 3> p{home, home, home};
    p[exposure] = Add(home, move);
    return p;
}

std::vector<Family> Families() {
    std::vector<Family> f;
    for (Shape person : {Shape::Person(12, 48), Shape::Person(20, 80), Shape::Person(30, 120)})
        for (int exposure : {0, 2})
            f.push_back({exposure == 0 ? "person moved in the darkest" : "person moved in the brightest",
                         Kind::kDarkBeforeBlownSky,
                         {person},
                         {Moved(exposure, {0, 0}, {static_cast<int32_t>(2 * person.w) & ~1, 0})}});
    f.push_back({"three discs moved in the darkest at once", Kind::kDarkBeforeBlownSky,
                 {Shape::Disc(20), Shape::Disc(20), Shape::Disc(20)},
                 {Moved(0, {0, 0}, {52, 8}), Moved(0, {0, 120}, {-52, 8}), Moved(0, {140, 60}, {52, -8})}});
    // Two discs close enough that their ghost cells join.
    f.push_back({"two discs moved in the darkest at once", Kind::kDarkBeforeBlownSky,
                 {Shape::Disc(30), Shape::Disc(24)},
                 {Moved(0, {0, 0}, {-56, 44}), Moved(0, {-216, -32}, {48, -22})}});
    for (Kind kind : {Kind::kDarkBeforeBlownSky, Kind::kDarkOverMidTexture})
        f.push_back({"disc moved in the middle exposure only", kind, {Shape::Disc(24)}, {Moved(1, {0, 0}, {58, 10})}});
    // A walker over mid-tone foliage is not in the table yet: the brightest exposure's copy of a
    // dark disc there differs from the reference by little more than the pixel threshold and
    // leaves no blob to pair, so only the darkest exposure's places are removed and the disc is
    // drawn at two of its three places.
    f.push_back({"walker", Kind::kDarkBeforeBlownSky, {Shape::Disc(24)},
                 {{Point{0, 0}, Point{68, 0}, Point{136, 0}}}});
    f.push_back({"person moved in the middle exposure only", Kind::kDarkBeforeBlownSky,
                 {Shape::Person(20, 80)}, {Moved(1, {0, 0}, {48, 0})}});
    f.push_back({"walking person", Kind::kDarkBeforeBlownSky, {Shape::Person(20, 80)},
                 {{Point{0, 0}, Point{30, 0}, Point{60, 0}}}});
    // A disc over mid-tone texture (the backdrop family) and a large one before a blown sky.
    for (int exposure : {0, 2})
        f.push_back({exposure == 0 ? "disc over mid-tone texture moved in the darkest"
                                   : "disc over mid-tone texture moved in the brightest",
                     Kind::kDarkOverMidTexture, {Shape::Disc(24)}, {Moved(exposure, {0, 0}, {62, 0})}});
    f.push_back({"large disc moved in the darkest", Kind::kDarkBeforeBlownSky, {Shape::Disc(60)},
                 {Moved(0, {0, 0}, {132, 0})}});
    // A pole 8 px wide and 192 tall (a line one sample wide in the thumbnail) moved in the
    // brightest. Moved in the darkest before Flowers' sky in a window 640 px wide it is not in
    // the table yet: it is still drawn at both places, the fainter at .23.
    f.push_back({"pole moved in the brightest", Kind::kDarkBeforeBlownSky, {Shape::Person(8, 192)},
                 {Moved(2, {0, 0}, {28, 0})}});
    return f;
}

struct Row {
    const char *bracket;
    int32_t width;
};

class MovedObjectFamilies : public testing::TestWithParam<Row> {};

TEST_P(MovedObjectFamilies, EachDrawnOnce) {
    const Row row = GetParam();
    Exposures e;
    if (!LoadExposures(fs::path(TONEFOLD_BRACKETS_DIR) / row.bracket, &e))
        GTEST_SKIP() << "no " << row.bracket << " in " << TONEFOLD_BRACKETS_DIR;
    const SceneMaps maps(e);
    std::ostringstream failures;
    int32_t counted = 0, cases = 0;
    for (const Family &family : Families()) {
        std::vector<Point> grounds;
        int32_t half = 0, reach = 0;
        for (size_t j = 0; j < family.shapes.size(); ++j) {
            half = std::max(half, static_cast<int32_t>(family.shapes[j].HalfWidth()) + 8);
            for (Point p : family.offsets[j]) {
                // The ground along a tall shape: its top, middle and bottom.
                const int32_t hh = static_cast<int32_t>(family.shapes[j].HalfHeight() - family.shapes[j].HalfWidth());
                for (int32_t dy : {-hh, 0, hh}) grounds.push_back({p.x, p.y + dy});
                reach = std::max({reach, std::abs(p.x), std::abs(p.y)});
            }
        }
        const Point anchor = PickAnchorAt(maps, e[1], family.kind, half, grounds);
        ASSERT_GE(anchor.x, 0) << family.name << ": no ground";
        const int32_t w = std::min(row.width, e[1].width) & ~3;
        const int32_t h = std::min(static_cast<int32_t>(std::lround(row.width * 2.0 / 3)) | 1, e[1].height);
        int32_t cx = anchor.x, cy = anchor.y;
        for (Point p : grounds) cx += p.x / static_cast<int32_t>(grounds.size()), cy += p.y / static_cast<int32_t>(grounds.size());
        const int32_t x0 = std::clamp(cx - w / 2, 0, e[1].width - w) & ~1;
        const int32_t y0 = std::clamp(cy - h / 2, 0, e[1].height - h);
        std::array<Frame, 3> window;
        for (int k = 0; k < 3; ++k) window[k] = Crop(e[k], x0, y0, w, h);
        std::vector<Planted> objects;
        for (size_t j = 0; j < family.shapes.size(); ++j) {
            const Shape &shape = family.shapes[j];
            Planted o{shape, PickSource(maps, e[1], family.kind, static_cast<int32_t>(shape.HalfWidth()),
                                        static_cast<int32_t>(shape.HalfHeight())),
                      {}};
            ASSERT_GE(o.source.x, 0) << family.name << ": no source";
            for (int k = 0; k < 3; ++k) o.places[k] = Add(Add(anchor, family.offsets[j][k]), {-x0, -y0});
            objects.push_back(o);
        }
        const Outcome out = Measure(e, window, objects);
        ++cases;
        counted += out.counted > 0;
        if (out.twice > kTwice) failures << "\n  " << family.name << ": " << out.twice;
    }
    EXPECT_GE(2 * counted, cases);
    EXPECT_TRUE(failures.str().empty()) << "drawn twice:" << failures.str();
}

INSTANTIATE_TEST_SUITE_P(Brackets, MovedObjectFamilies,
                         testing::Values(Row{"SeaRock", 640}, Row{"Flowers", 640}, Row{"SeaRock", 1080},
                                         Row{"Flowers", 1080}),
                         [](const testing::TestParamInfo<Row> &info) {
                             return std::string(info.param.bracket) + "_" + std::to_string(info.param.width);
                         });

}  // namespace
