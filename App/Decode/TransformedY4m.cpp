#include "App/Decode/TransformedY4m.h"

#include <algorithm>
#include <cstring>

#include "App/Image/AtomicFile.h"
#include "App/Image/ImageError.h"
#include "App/Image/RowBands.h"
#include "App/Image/Transforms.h"
#include "App/Image/Y4mWriter.h"

namespace Tessellix {
namespace {

using Image::ImageError;

// Output sample (u, v) of a plane comes from input sample (x0 + u*ux + v*vx, y0 + u*uy + v*vy).
struct PlaneMapping {
    int64_t x0 = 0, y0 = 0, ux = 1, uy = 0, vx = 0, vy = 1;
    uint32_t width = 0, height = 0;

    // Follows the current output through f: (u, v) -> (cx + u*pu + v*pv, cy + u*qu + v*qv).
    void Compose(int64_t cx, int64_t cy, int64_t pu, int64_t pv, int64_t qu, int64_t qv) {
        const PlaneMapping old = *this;
        x0 = old.x0 + cx * old.ux + cy * old.vx;
        y0 = old.y0 + cx * old.uy + cy * old.vy;
        ux = pu * old.ux + qu * old.vx;
        uy = pu * old.uy + qu * old.vy;
        vx = pv * old.ux + qv * old.vx;
        vy = pv * old.uy + qv * old.vy;
    }
};

struct Geometry {
    uint32_t width = 0;
    uint32_t height = 0;
    PlaneMapping planes[3];
};

void Rotate(PlaneMapping& plane, int degrees) {
    const int64_t w = plane.width, h = plane.height;
    if (degrees == 90) {
        plane.Compose(w - 1, 0, 0, -1, 1, 0);
    } else if (degrees == 180) {
        plane.Compose(w - 1, h - 1, -1, 0, 0, -1);
    } else if (degrees == 270) {
        plane.Compose(0, h - 1, 0, 1, -1, 0);
    }
    if (degrees == 90 || degrees == 270) {
        std::swap(plane.width, plane.height);
    }
}

Geometry PlanGeometry(const Image::YuvView& picture, const std::vector<Heif::HeifTransform>& transforms) {
    const Image::YuvLayout& layout = picture.layout;
    Geometry geometry{picture.width, picture.height, {}};
    for (int p = 0; p < layout.components; ++p) {
        geometry.planes[p].width = picture.planes[p].width;
        geometry.planes[p].height = picture.planes[p].height;
    }
    for (const Heif::HeifTransform& transform : transforms) {
        if (transform.kind == Heif::HeifTransform::Clap) {
            const Image::CropRectangle crop =
                Image::ClapRectangle(transform.clap, geometry.width, geometry.height);
            const uint32_t maskX = (1u << layout.chromaShiftX) - 1, maskY = (1u << layout.chromaShiftY) - 1;
            if (layout.components > 1 && ((crop.left & maskX) != 0 || (crop.top & maskY) != 0)) {
                throw ImageError(
                    "the clean aperture starts between chroma samples; it cannot be applied to Y4M "
                    "planes exactly (use --no-transform or an RGB output)");
            }
            for (int p = 0; p < layout.components; ++p) {
                const int sx = p == 0 ? 0 : layout.chromaShiftX, sy = p == 0 ? 0 : layout.chromaShiftY;
                PlaneMapping& plane = geometry.planes[p];
                plane.Compose(crop.left >> sx, crop.top >> sy, 1, 0, 0, 1);
                plane.width = Image::ChromaSize(crop.width, sx);
                plane.height = Image::ChromaSize(crop.height, sy);
            }
            geometry.width = crop.width;
            geometry.height = crop.height;
        } else if (transform.kind == Heif::HeifTransform::Irot) {
            if ((transform.rotation == 90 || transform.rotation == 270) && layout.components > 1 &&
                layout.chromaShiftX != layout.chromaShiftY) {
                throw ImageError("a quarter turn of unequally subsampled chroma cannot be written as Y4M");
            }
            for (int p = 0; p < layout.components; ++p) {
                Rotate(geometry.planes[p], transform.rotation);
            }
            if (transform.rotation == 90 || transform.rotation == 270) {
                std::swap(geometry.width, geometry.height);
            }
        } else {
            for (int p = 0; p < layout.components; ++p) {
                PlaneMapping& plane = geometry.planes[p];
                // Axis 0 exchanges top and bottom, axis 1 left and right, as for the RGB outputs.
                if (transform.mirrorAxis == 0) {
                    plane.Compose(0, int64_t(plane.height) - 1, 1, 0, 0, -1);
                } else {
                    plane.Compose(int64_t(plane.width) - 1, 0, -1, 0, 0, 1);
                }
            }
        }
    }
    return geometry;
}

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

// Streams the plane out in chunks of rows; the rows of a chunk are filled on several threads.
template <class Sample>
void WritePlane(const Image::PlaneView& source, const PlaneMapping& map, unsigned threads,
                Image::AtomicFile& file) {
    constexpr uint32_t kChunkRows = 1024;
    std::vector<Sample> chunk(static_cast<std::size_t>(map.width) * std::min(kChunkRows, map.height));
    for (uint32_t v0 = 0; v0 < map.height; v0 += kChunkRows) {
        const uint32_t rows = std::min(kChunkRows, map.height - v0);
        Image::ForEachRowBand(rows, threads, [&](uint32_t first, uint32_t end) {
            FillRows(source, map, v0 + first, end - first,
                     chunk.data() + static_cast<std::size_t>(first) * map.width);
        });
        file.Write(chunk.data(), static_cast<std::size_t>(rows) * map.width * sizeof(Sample));
    }
}

}  // namespace

void WriteTransformedY4mFile(const Image::YuvView& picture,
                             const std::vector<Heif::HeifTransform>& transforms, const std::string& path,
                             unsigned threads) {
    const Geometry geometry = PlanGeometry(picture, transforms);
    Image::YuvView outputShape = picture;
    outputShape.width = geometry.width;
    outputShape.height = geometry.height;
    const std::string header = Image::Y4mHeader(outputShape) + "\nFRAME\n";
    Image::WriteFileAtomically(path, [&](Image::AtomicFile& file) {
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

}  // namespace Tessellix
