#include "App/Decode/TransformedY4m.h"

#include <algorithm>
#include <cstring>

#include "App/Files/AtomicFile.h"
#include "App/Formats/OrderedStrips.h"
#include "App/Formats/Y4mWriter.h"
#include "App/Image/ImageError.h"
#include "App/Pixels/PlaneMapping.h"
#include "App/Pixels/Transforms.h"

namespace Tessellix::Decode {
namespace {

using Pixels::PlaneMapping;

// Fills output rows [v0, v0 + rows) of `map` into `band` (rows x map.width samples), in square
// blocks so that a quarter turn reads the source cache-friendly.
template <class Sample>
void FillRows(const Image::PlaneView& source, const PlaneMapping& map, uint32_t v0, uint32_t rows,
              Sample* band) {
    constexpr uint32_t kBlock = 64;
    const std::ptrdiff_t step =
        static_cast<std::ptrdiff_t>(map.uy) * source.stride + map.ux * std::ptrdiff_t(sizeof(Sample));
    for (uint32_t b0 = 0; b0 < rows; b0 += kBlock) {
        const uint32_t blockRows = std::min(kBlock, rows - b0);
        for (uint32_t u0 = 0; u0 < map.width; u0 += kBlock) {
            const uint32_t columns = std::min(kBlock, map.width - u0);
            for (uint32_t dv = b0; dv < b0 + blockRows; ++dv) {
                const int64_t v = v0 + dv;
                Sample* out = band + static_cast<std::size_t>(dv) * map.width + u0;
                const int64_t x = map.x0 + int64_t(u0) * map.ux + v * map.vx;
                const int64_t y = map.y0 + int64_t(u0) * map.uy + v * map.vy;
                // Byte offsets from the plane's start; along an output row the source moves by a fixed
                // step, and every offset read lies inside the plane.
                std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(y) * source.stride +
                                        static_cast<std::ptrdiff_t>(x) * std::ptrdiff_t(sizeof(Sample));
                for (uint32_t du = 0; du < columns; ++du) {
                    out[du] = *reinterpret_cast<const Sample*>(source.data + offset);
                    offset += step;
                }
            }
        }
    }
}

// Streams the plane out in strips of rows: workers fill the strips ahead while the calling thread
// writes the finished ones, so that filling and writing overlap.
template <class Sample>
void WritePlane(const Image::PlaneView& source, const PlaneMapping& map, unsigned threads,
                Files::AtomicFile& file) {
    // About a megabyte a strip (64 rows at least, so that a quarter turn reads whole blocks).
    const std::size_t rowBytes = std::max<std::size_t>(1, std::size_t(map.width) * sizeof(Sample));
    const auto stripRows = static_cast<uint32_t>(std::max<std::size_t>(64, (1u << 20) / rowBytes));
    const std::size_t count = (std::size_t(map.height) + stripRows - 1) / stripRows;
    Formats::RunOrderedStrips(
        count, threads,
        [&](std::size_t index) {
            const auto v0 = static_cast<uint32_t>(index * stripRows);
            const uint32_t rows = std::min(stripRows, map.height - v0);
            Formats::StripBytes strip(std::size_t(rows) * rowBytes);
            FillRows(source, map, v0, rows, reinterpret_cast<Sample*>(strip.data()));
            return strip;
        },
        [&](std::size_t, Formats::StripBytes& strip) { file.Write(strip.data(), strip.size()); });
}

}  // namespace

void WriteTransformedY4mFile(const Image::YuvView& picture,
                             const std::vector<Heif::HeifTransform>& transforms, const std::string& path,
                             unsigned threads) {
    const Pixels::PlaneGeometry geometry = Pixels::PlanGeometry(picture, transforms);
    Image::YuvView outputShape = picture;
    outputShape.width = geometry.width;
    outputShape.height = geometry.height;
    const std::string header = Formats::Y4mHeader(outputShape) + "\nFRAME\n";
    Files::WriteFileAtomically(path, [&](Files::AtomicFile& file) {
        file.Write(header.data(), header.size());
        for (int p = 0; p < picture.layout.components; ++p) {
            if (picture.layout.BytesPerSample() == 1) {
                WritePlane<uint8_t>(picture.planes[p], geometry.planes[p], threads, file);
            } else {
                WritePlane<uint16_t>(picture.planes[p], geometry.planes[p], threads, file);
            }
        }
    });
}

}  // namespace Tessellix::Decode
