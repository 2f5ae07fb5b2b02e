// The PNG reader both programs share is bounded before libpng reads a chunk: every chunk must lie
// inside the file, metadata chunks have a limit, and the pixel data is read no further than the
// picture's rows, whatever the compressed stream holds after them.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "merge/crafted_jpeg.h"
#include "merge/photo_support.h"
#include "photo_io.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

void AppendU32(Bytes *out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<uint8_t>(value >> shift));
}

// The signature and the header chunk of an 8-bit grey picture.
Bytes GreyPngHead(uint32_t width, uint32_t height) {
    Bytes out(kSignature, kSignature + 8);
    Bytes header;
    AppendU32(&header, width);
    AppendU32(&header, height);
    header.insert(header.end(), {8, 0, 0, 0, 0});
    photo_support::AppendChunk(out, "IHDR", header);
    return out;
}

// A grey picture whose level is (x + 3 y) mod 256, its rows compressed as one stream that goes
// on with `extra` bytes past them: zeros, or noise that does not compress.
Bytes GreyPngWithExtraData(uint32_t width, uint32_t height, size_t extra, bool noise = false) {
    Bytes rows;
    for (uint32_t y = 0; y < height; ++y) {
        rows.push_back(0);  // no filter
        for (uint32_t x = 0; x < width; ++x) rows.push_back(static_cast<uint8_t>(x + 3 * y));
    }
    z_stream stream{};
    deflateInit(&stream, 9);
    Bytes compressed(deflateBound(&stream, rows.size() + (noise ? extra : extra / 500)) + 4096);
    stream.next_out = compressed.data();
    stream.avail_out = static_cast<uInt>(compressed.size());
    stream.next_in = rows.data();
    stream.avail_in = static_cast<uInt>(rows.size());
    deflate(&stream, Z_NO_FLUSH);
    Bytes zeros(size_t{1} << 20, 0);
    uint32_t state = 12345;
    if (noise)
        for (uint8_t &byte : zeros) byte = static_cast<uint8_t>((state = state * 1103515245 + 12345) >> 24);
    for (size_t left = extra; left > 0;) {
        const size_t step = std::min(left, zeros.size());
        stream.next_in = const_cast<Bytef *>(zeros.data());
        stream.avail_in = static_cast<uInt>(step);
        deflate(&stream, Z_NO_FLUSH);
        left -= step;
    }
    deflate(&stream, Z_FINISH);
    compressed.resize(stream.total_out);
    deflateEnd(&stream);
    Bytes png = GreyPngHead(width, height);
    photo_support::AppendChunk(png, "IDAT", compressed);
    photo_support::AppendChunk(png, "IEND", {});
    return png;
}

// A pixel data stream that inflates to 256 MiB past a 128 x 128 picture: the rows are read and
// the rest is left, in both programs (the application reads PNG through this reader). Pixel data
// of megabytes more than the picture could need is refused unread.
TEST(PngBounds, PixelDataIsReadNoFurtherThanThePicture) {
    const Bytes png = GreyPngWithExtraData(128, 128, size_t{256} << 20);
    ASSERT_LT(png.size(), size_t{1} << 20);
    const Bytes longer = GreyPngWithExtraData(128, 128, size_t{3} << 19, true);
    ASSERT_GT(longer.size(), (size_t{1} << 20) + 128 * 129 * 9 / 8);
    {
        tonefold::YuyvImage image;
        std::string reason;
        EXPECT_FALSE(tonefold::DecodePhoto(longer.data(), longer.size(), &image, &reason));
        EXPECT_EQ(reason, "is damaged (its pixel data is far longer than its picture needs)");
    }
    tonefold::YuyvImage image;
    std::string reason;
    ASSERT_TRUE(tonefold::DecodePhoto(png.data(), png.size(), &image, &reason)) << reason;
    ASSERT_EQ(image.width, 128);
    ASSERT_EQ(image.height, 128);
    bool exact = true;
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x)
            exact = exact && photo_support::LumaAt(image, x, y) == static_cast<uint8_t>(x + 3 * y);
    EXPECT_TRUE(exact);
}

// A few bytes that announce a metadata chunk of a gigabyte are refused from the chunk walk,
// before libpng allocates for it; so is a metadata chunk over the limit that the file does
// hold (in a hole of a sparse file, which costs nothing to make and is not read).
TEST(PngBounds, ChunksAreBoundedBeforeLibpngReadsThem) {
    for (const char *type : {"pCAL", "sCAL", "sPLT", "iCCP", "tEXt"}) {
        SCOPED_TRACE(type);
        Bytes claim = GreyPngHead(16, 16);
        AppendU32(&claim, 1'073'741'823);
        claim.insert(claim.end(), type, type + 4);
        claim.insert(claim.end(), 16, 0);
        ASSERT_EQ(claim.size(), 57u);
        tonefold::YuyvImage image;
        std::string reason;
        EXPECT_FALSE(tonefold::DecodePhoto(claim.data(), claim.size(), &image, &reason));
        EXPECT_EQ(reason, "is truncated (a chunk runs past the end of the file)");
    }
    photo_support::ScratchDir dir;
    const std::string path = dir.File("metadata.png");
    const Bytes picture = GreyPngWithExtraData(16, 16, 0);
    Bytes head = GreyPngHead(16, 16);
    const uint32_t length = (uint32_t{32} << 20) + 1;
    AppendU32(&head, length);
    head.insert(head.end(), {'p', 'C', 'A', 'L'});
    Bytes tail = {0, 0, 0, 0};  // the check sum, then the picture's own chunks
    tail.insert(tail.end(), picture.begin() + 33, picture.end());
    const off_t size = static_cast<off_t>(head.size() + length + tail.size());
    ASSERT_TRUE(crafted::WriteSparseFile(path, head, size, tail));
    double peak = 0;
    const std::string refusal = crafted::InChild(
        [&path] {
            tonefold::YuyvImage image;
            std::string reason;
            return tonefold::ReadPhotoFile(path, &image, &reason) ? std::string() : reason;
        },
        &peak);
    EXPECT_EQ(refusal, "is not a valid PNG (a metadata chunk is larger than 32 MiB)");
    EXPECT_LT(peak, 100.0);
}

// libpng's own messages never reach the user: a damaged check sum or damaged pixel data is told
// in the program's words.
TEST(PngBounds, DamageIsToldInTheProgramsWords) {
    const Bytes png = GreyPngWithExtraData(32, 32, 0);
    Bytes headerSum = png;
    headerSum[29] ^= 0xFF;  // the header chunk's check sum
    Bytes pixelData = png;
    pixelData[33 + 8 + 20] ^= 0x5A;  // inside the compressed rows
    Bytes pixelSum = png;
    const size_t idatEnd = png.size() - 12 - 4;
    pixelSum[idatEnd] ^= 0xFF;  // the pixel chunk's check sum
    const struct {
        const char *name;
        Bytes file;
        const char *reason;
    } cases[] = {
        {"header check sum", headerSum, "is damaged (a chunk fails its checksum)"},
        {"pixel data", pixelData, nullptr},
        {"pixel check sum", pixelSum, "is damaged (a chunk fails its checksum)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        tonefold::YuyvImage image;
        std::string reason;
        EXPECT_FALSE(tonefold::DecodePhoto(c.file.data(), c.file.size(), &image, &reason));
        if (c.reason) EXPECT_EQ(reason, c.reason);
        for (const char *raw : {"IHDR", "IDAT", "CRC", "zlib", "incorrect", "invalid"})
            EXPECT_EQ(reason.find(raw), std::string::npos) << reason;
    }
}

}  // namespace
