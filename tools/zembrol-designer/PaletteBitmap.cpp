#include "tools/zembrol-designer/PaletteBitmap.hpp"

#include <string>

namespace zembrol::designer {

namespace {

std::uint32_t Le(const unsigned char* p, int bytes) {
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | p[i];
    return value;
}

}  // namespace

TRgbPicture DecodeBitmap4(const unsigned char* data, std::size_t size) {
    constexpr std::size_t kFileHeader = 14, kInfoHeader = 40;
    constexpr int kMaxSide = 256;  // a palette picture is small; this keeps the sizes below in range
    if (data == nullptr || size < kFileHeader + kInfoHeader || data[0] != 'B' || data[1] != 'M')
        throw EBitmapError("not a BMP file");
    const std::uint32_t pixelOffset = Le(data + 10, 4);
    const unsigned char* header = data + kFileHeader;
    const std::uint32_t headerSize = Le(header, 4);
    const auto width = static_cast<std::int32_t>(Le(header + 4, 4));
    const auto rawHeight = static_cast<std::int32_t>(Le(header + 8, 4));
    const std::uint32_t bitCount = Le(header + 14, 2);
    const std::uint32_t compression = Le(header + 16, 4);
    std::uint32_t colours = Le(header + 32, 4);
    if (headerSize < kInfoHeader) throw EBitmapError("unsupported BMP header");
    if (bitCount != 4) throw EBitmapError(std::to_string(bitCount) + " bits per pixel, expected 4");
    if (compression != 0) throw EBitmapError("compressed BMP, expected uncompressed");
    const bool topDown = rawHeight < 0;
    const std::int64_t height = topDown ? -static_cast<std::int64_t>(rawHeight) : rawHeight;
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide)
        throw EBitmapError("picture size " + std::to_string(width) + " x " + std::to_string(height) +
                           " out of range");
    if (colours == 0) colours = 16;
    if (colours > 16) throw EBitmapError("palette of " + std::to_string(colours) + " colours, expected 16");
    const std::size_t paletteOffset = kFileHeader + headerSize;
    if (paletteOffset + 4 * colours > size) throw EBitmapError("truncated BMP palette");
    const std::size_t rowBytes = (static_cast<std::size_t>(width) * 4 + 31) / 32 * 4;
    if (pixelOffset > size || size - pixelOffset < rowBytes * static_cast<std::size_t>(height))
        throw EBitmapError("truncated BMP pixels");

    TRgbPicture picture;
    picture.width = width;
    picture.height = static_cast<int>(height);
    picture.rgb.resize(static_cast<std::size_t>(width) * picture.height * 3);
    for (int y = 0; y < picture.height; ++y) {
        const int sourceRow = topDown ? y : picture.height - 1 - y;
        const unsigned char* row = data + pixelOffset + rowBytes * sourceRow;
        for (int x = 0; x < width; ++x) {
            const unsigned index = x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 0x0F;
            std::uint8_t* out = &picture.rgb[(static_cast<std::size_t>(y) * width + x) * 3];
            if (index >= colours) {  // outside the palette: black, as Windows draws it
                out[0] = out[1] = out[2] = 0;
                continue;
            }
            const unsigned char* quad = data + paletteOffset + 4 * index;  // blue, green, red, 0
            out[0] = quad[2];
            out[1] = quad[1];
            out[2] = quad[0];
        }
    }
    return picture;
}

}  // namespace zembrol::designer
