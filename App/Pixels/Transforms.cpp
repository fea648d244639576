/*
 * Crops, turns and mirrors decoded RGB pictures by walking a list of display transforms in order,
 * feeding the result of one step to the next. Turns and left-right mirrors compute, for a
 * destination pixel, the source pixel it comes from; crops and top-bottom mirrors copy whole rows.
 * DisplaySize follows the same list with sizes alone and shares the clean-aperture arithmetic. A
 * crop depends on the size left by the steps before it, so the order of the list matters.
 */
#include "App/Pixels/Transforms.h"

#include <cstring>
#include <string>
#include <utility>

#include "App/Image/ImageError.h"
#include "App/Pixels/RowBands.h"

namespace Tessellix::Pixels {
namespace {

// 128 bits because the extent times a 32-bit denominator can reach about 2^64, past what int64_t
// holds.
__extension__ typedef __int128 Wide;

// Division in C++ truncates toward zero, so a negative inexact quotient is lowered by one: -1 / 2
// gives 0 with remainder -1, hence -1. The denominator must be positive.
Wide FloorDivide(Wide numerator, Wide denominator) {
    const Wide quotient = numerator / denominator;
    return (numerator % denominator != 0 && numerator < 0) ? quotient - 1 : quotient;
}

// The window along one axis, both rounded half up: size = floor(sizeN / sizeD + 1/2);
// first = floor(offN / offD + (extent - size) / 2 + 1/2).
void ClapAxis(uint32_t sizeN, uint32_t sizeD, int32_t offN, uint32_t offD, uint32_t extent, const char* axis,
              uint32_t& first, uint32_t& size) {
    if (sizeD == 0 || offD == 0) {
        throw Image::ImageError(std::string("invalid clean aperture: zero denominator in its ") + axis);
    }
    // Doubling numerator and denominator adds the one half in whole numbers: 5/2 gives (10 + 2) /
    // 4 = 3.
    const Wide windowSize = (Wide{2} * sizeN + sizeD) / (Wide{2} * sizeD);
    // The same doubling, with the centring term: extent 101, size 50 and no offset give (0 + 52) /
    // 2 = 26, that is 25.5 rounded up. With extent and size 10 and offset -1, the quotient -1 / 2
    // must floor to -1 and be refused; truncated to 0 it would pass.
    const Wide start = FloorDivide(Wide{2} * offN + (Wide{extent} - windowSize + 1) * offD, Wide{2} * offD);
    // Compared before narrowing, so start + windowSize cannot wrap. A size such as 1/3 rounds to 0
    // and is refused.
    if (windowSize == 0 || start < 0 || start + windowSize > extent) {
        throw Image::ImageError(std::string("invalid clean aperture: its ") + axis + " window of " +
                                std::to_string(static_cast<uint64_t>(windowSize)) + " pixels at offset " +
                                std::to_string(offN) + "/" + std::to_string(offD) +
                                " does not fit in the picture's " + std::to_string(extent) + " pixels");
    }
    first = static_cast<uint32_t>(start);
    size = static_cast<uint32_t>(windowSize);
}

Image::RgbImage SameLayout(const Image::RgbImage& image, uint32_t width, uint32_t height) {
    return Image::RgbImage(width, height, image.Channels(), image.BitDepth());
}

Image::RgbImage Crop(const Image::RgbImage& image, const CropRectangle& rect, unsigned threads) {
    Image::RgbImage out = SameLayout(image, rect.width, rect.height);
    const std::size_t offset = rect.left * image.PixelBytes();
    ForEachRowBand(rect.height, threads, [&](uint32_t first, uint32_t end) {
        for (uint32_t y = first; y < end; ++y) {
            std::memcpy(out.Row(y), image.Row(rect.top + y) + offset, out.RowBytes());
        }
    });
    return out;
}

// One pixel as a unit whose size is known at compile time, so that a single assignment copies it
// whatever its channels and depth.
template <std::size_t N>
struct Pixel {
    uint8_t bytes[N];
};

// dst(x, y) = src(sourceOf(x, y)); rows of the destination are filled in blocks so that a
// rotation reads the source in cache-sized squares rather than one column at a time.
template <std::size_t N, typename SourceOf>
void Remap(const Image::RgbImage& src, Image::RgbImage& dst, unsigned threads, SourceOf sourceOf) {
    constexpr uint32_t kBlock = 64;
    // Bands divide the destination's rows, so no two of them write the same row while they read
    // the shared source.
    ForEachRowBand(dst.Height(), threads, [&](uint32_t first, uint32_t end) {
        for (uint32_t blockY = first; blockY < end; blockY += kBlock) {
            const uint32_t blockEnd = std::min(end, blockY + kBlock);
            for (uint32_t blockX = 0; blockX < dst.Width(); blockX += kBlock) {
                const uint32_t blockRight = std::min(dst.Width(), blockX + kBlock);
                for (uint32_t y = blockY; y < blockEnd; ++y) {
                    Pixel<N>* row = reinterpret_cast<Pixel<N>*>(dst.Row(y));
                    for (uint32_t x = blockX; x < blockRight; ++x) {
                        uint32_t sx = 0;
                        uint32_t sy = 0;
                        sourceOf(x, y, sx, sy);
                        row[x] = reinterpret_cast<const Pixel<N>*>(src.Row(sy))[sx];
                    }
                }
            }
        }
    });
}

template <typename SourceOf>
Image::RgbImage RemapAny(const Image::RgbImage& src, uint32_t width, uint32_t height, unsigned threads,
                         SourceOf sourceOf) {
    Image::RgbImage dst = SameLayout(src, width, height);
    // The pixel size is chosen once, outside the loops. One to four channels of one or two bytes
    // make 1, 2, 3, 4, 6 or 8 bytes; a size not listed is copied as 8.
    switch (src.PixelBytes()) {
        case 1:
            Remap<1>(src, dst, threads, sourceOf);
            break;
        case 2:
            Remap<2>(src, dst, threads, sourceOf);
            break;
        case 3:
            Remap<3>(src, dst, threads, sourceOf);
            break;
        case 4:
            Remap<4>(src, dst, threads, sourceOf);
            break;
        case 6:
            Remap<6>(src, dst, threads, sourceOf);
            break;
        default:
            Remap<8>(src, dst, threads, sourceOf);
            break;
    }
    return dst;
}

// Quarter turns swap the output's sides. For a picture 3 wide and 2 high, 90 degrees gives 2 x 3,
// whose pixel (0, 0) comes from (2, 0), the top right corner; 270 degrees takes it from (0, 1),
// the bottom left.
Image::RgbImage Rotate(const Image::RgbImage& image, int degrees, unsigned threads) {
    const uint32_t w = image.Width();
    const uint32_t h = image.Height();
    switch (degrees) {
        case 0:
            return image;
        case 90:  // anticlockwise: the top row becomes the left column, read bottom-up
            return RemapAny(image, h, w, threads, [w](uint32_t x, uint32_t y, uint32_t& sx, uint32_t& sy) {
                sx = w - 1 - y;
                sy = x;
            });
        case 180:
            return RemapAny(image, w, h, threads, [w, h](uint32_t x, uint32_t y, uint32_t& sx, uint32_t& sy) {
                sx = w - 1 - x;
                sy = h - 1 - y;
            });
        case 270:
            return RemapAny(image, h, w, threads, [h](uint32_t x, uint32_t y, uint32_t& sx, uint32_t& sy) {
                sx = y;
                sy = h - 1 - x;
            });
        default:
            throw Image::ImageError("invalid rotation of " + std::to_string(degrees) + " degrees");
    }
}

Image::RgbImage Mirror(const Image::RgbImage& image, int axis, unsigned threads) {
    const uint32_t w = image.Width();
    const uint32_t h = image.Height();
    if (axis == 1) {
        return RemapAny(image, w, h, threads, [w](uint32_t x, uint32_t y, uint32_t& sx, uint32_t& sy) {
            sx = w - 1 - x;
            sy = y;
        });
    }
    // Rows keep their pixel order here, so they are copied whole, without the pixel-by-pixel
    // remapping that axis 1 needs.
    if (axis == 0) {
        Image::RgbImage out = SameLayout(image, w, h);
        ForEachRowBand(h, threads, [&](uint32_t first, uint32_t end) {
            for (uint32_t y = first; y < end; ++y) {
                std::memcpy(out.Row(y), image.Row(h - 1 - y), out.RowBytes());
            }
        });
        return out;
    }
    throw Image::ImageError("invalid mirror axis " + std::to_string(axis));
}

}  // namespace

CropRectangle ClapRectangle(const Image::CleanAperture& clap, uint32_t width, uint32_t height) {
    CropRectangle rect;
    ClapAxis(clap.widthN, clap.widthD, clap.horizOffN, clap.horizOffD, width, "horizontal", rect.left,
             rect.width);
    ClapAxis(clap.heightN, clap.heightD, clap.vertOffN, clap.vertOffD, height, "vertical", rect.top,
             rect.height);
    return rect;
}

PictureSize DisplaySize(uint32_t width, uint32_t height,
                        const std::vector<Image::DisplayTransform>& transforms) {
    PictureSize size{width, height};
    // A zero side ends here before a crop is tried, since ClapRectangle refuses any window in an
    // empty extent.
    if (width == 0 || height == 0) {
        return PictureSize{};
    }
    for (const Image::DisplayTransform& transform : transforms) {
        if (transform.kind == Image::DisplayTransform::Crop) {
            // Measured against the size so far: after a 90 degree turn of 4000 x 3000 the crop
            // sees 3000 x 4000.
            const CropRectangle crop = ClapRectangle(transform.crop, size.width, size.height);
            size = PictureSize{crop.width, crop.height};
        } else if (transform.kind == Image::DisplayTransform::Turn &&
                   (transform.rotation == 90 || transform.rotation == 270)) {
            // Angles and axes are not validated here; Rotate and Mirror do that when pixels are
            // turned.
            std::swap(size.width, size.height);
        }
    }
    return size;
}

Image::RgbImage ApplyTransform(const Image::RgbImage& image, const Image::DisplayTransform& transform,
                               unsigned threads) {
    switch (transform.kind) {
        case Image::DisplayTransform::Crop:
            return Crop(image, ClapRectangle(transform.crop, image.Width(), image.Height()), threads);
        case Image::DisplayTransform::Turn:
            return Rotate(image, transform.rotation, threads);
        case Image::DisplayTransform::Mirror:
            return Mirror(image, transform.mirrorAxis, threads);
    }
    throw Image::ImageError("unknown display transform");
}

Image::RgbImage ApplyTransforms(Image::RgbImage image, const std::vector<Image::DisplayTransform>& transforms,
                                unsigned threads) {
    for (const Image::DisplayTransform& transform : transforms) {
        image = ApplyTransform(image, transform, threads);
    }
    return image;
}

}  // namespace Tessellix::Pixels
