#pragma once
/// Palette pictures as packages ship them: a BMP file of 4 bits per pixel (16-colour palette),
/// uncompressed, decoded to 8-bit RGB rows, top row first, ready for an Fl_RGB_Image.
///
///     TRgbPicture picture = DecodeBitmap4(resource->data, resource->size);   // 24 x 24 x 3 bytes
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace zembrol::designer {

struct TRgbPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;  // width * height * 3 bytes, rows top to bottom
};

/// A bitmap that is not what a palette picture must be; what() says what was found.
class EBitmapError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Decodes a BMP file (file header, BITMAPINFOHEADER, palette, pixels; rows bottom-up unless the
/// height is negative, each padded to 4 bytes) of 4 bits per pixel without compression. Throws
/// EBitmapError for anything else, a truncated file or a picture larger than 256 x 256.
TRgbPicture DecodeBitmap4(const unsigned char* data, std::size_t size);

}  // namespace zembrol::designer
