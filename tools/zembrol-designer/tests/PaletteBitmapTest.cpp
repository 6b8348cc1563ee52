// The palette pictures' decoder against a plain reading of the format, and its refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/zembrol-designer/PaletteBitmap.hpp"

namespace zembrol::designer {
namespace {

std::vector<unsigned char> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A 4-bpp BMP built field by field: width x height, palette entry i = (i*16, 255-i*16, i) as RGB,
// pixel (x, y) (y from the top) of index (x + 3*y) % 16.
std::vector<unsigned char> MakeBitmap(int width, int height, bool topDown) {
    const int rowBytes = (width * 4 + 31) / 32 * 4;
    std::vector<unsigned char> b(14 + 40 + 64 + rowBytes * height, 0);
    auto put = [&](std::size_t at, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<unsigned char>(value >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    put(2, static_cast<std::uint32_t>(b.size()), 4);
    put(10, 14 + 40 + 64, 4);
    put(14, 40, 4);
    put(18, static_cast<std::uint32_t>(width), 4);
    put(22, static_cast<std::uint32_t>(topDown ? -height : height), 4);
    put(26, 1, 2);
    put(28, 4, 2);
    for (int i = 0; i < 16; ++i) {
        b[54 + 4 * i] = static_cast<unsigned char>(i);                 // blue
        b[54 + 4 * i + 1] = static_cast<unsigned char>(255 - i * 16);  // green
        b[54 + 4 * i + 2] = static_cast<unsigned char>(i * 16);        // red
    }
    for (int y = 0; y < height; ++y) {
        const int row = topDown ? y : height - 1 - y;
        for (int x = 0; x < width; ++x) {
            const int index = (x + 3 * y) % 16;
            unsigned char& byte = b[118 + row * rowBytes + x / 2];
            byte |= static_cast<unsigned char>(x % 2 == 0 ? index << 4 : index);
        }
    }
    return b;
}

class DecodeBitmapTest : public ::testing::TestWithParam<std::tuple<int, int, bool>> {};

TEST_P(DecodeBitmapTest, MatchesThePixelsItWasBuiltFrom) {
    const auto [width, height, topDown] = GetParam();
    const std::vector<unsigned char> file = MakeBitmap(width, height, topDown);
    const TRgbPicture picture = DecodeBitmap4(file.data(), file.size());
    ASSERT_EQ(picture.width, width);
    ASSERT_EQ(picture.height, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int index = (x + 3 * y) % 16;
            const std::uint8_t* p = &picture.rgb[(y * width + x) * 3];
            ASSERT_EQ(p[0], index * 16) << x << "," << y;
            ASSERT_EQ(p[1], 255 - index * 16) << x << "," << y;
            ASSERT_EQ(p[2], index) << x << "," << y;
        }
}

// Odd widths leave half a byte and row padding; 24 is the palette size.
INSTANTIATE_TEST_SUITE_P(Sizes, DecodeBitmapTest,
                         ::testing::Values(std::tuple{24, 24, false}, std::tuple{24, 24, true},
                                           std::tuple{1, 1, false}, std::tuple{7, 3, false},
                                           std::tuple{9, 2, true}));

TEST(DecodeBitmapRefusals, NameWhatIsWrong) {
    const std::vector<unsigned char> good = MakeBitmap(24, 24, false);
    auto expectError = [](std::vector<unsigned char> file, const std::string& part) {
        try {
            DecodeBitmap4(file.data(), file.size());
            ADD_FAILURE() << "decoded; expected: " << part;
        } catch (const EBitmapError& e) {
            EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
        }
    };
    expectError({}, "not a BMP file");
    auto eightBits = good;
    eightBits[28] = 8;
    expectError(eightBits, "8 bits per pixel, expected 4");
    auto compressed = good;
    compressed[30] = 2;
    expectError(compressed, "compressed");
    expectError(std::vector<unsigned char>(good.begin(), good.end() - 1), "truncated BMP pixels");
    expectError(std::vector<unsigned char>(good.begin(), good.begin() + 60), "truncated BMP palette");
    auto huge = good;
    huge[19] = 0x10;  // width 4096 + 24
    expectError(huge, "out of range");
    auto offset = good;
    offset[13] = 0x7F;  // pixels said to start far beyond the end
    expectError(offset, "truncated BMP pixels");
}

TEST(DecodeBitmapShipped, BothPalettePicturesAre24By24) {
    for (const char* name : {"TLOWPASSFILTER", "TKALMANFILTERING"}) {
        const auto file = ReadFile(std::string(ZEMBROL_RESOURCE_DIR) + "/" + name + ".bmp");
        const TRgbPicture picture = DecodeBitmap4(file.data(), file.size());
        EXPECT_EQ(picture.width, 24) << name;
        EXPECT_EQ(picture.height, 24) << name;
    }
}

}  // namespace
}  // namespace zembrol::designer
