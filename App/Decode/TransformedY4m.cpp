#include "App/Decode/TransformedY4m.h"

#include <algorithm>
#include <cstring>

#include "App/Image/AtomicFile.h"
#include "App/Image/ImageError.h"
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
                if (transform.mirrorAxis == 0) {
                    plane.Compose(int64_t(plane.width) - 1, 0, -1, 0, 0, 1);
                } else {
                    plane.Compose(0, int64_t(plane.height) - 1, 1, 0, 0, -1);
                }
            }
        }
    }
    return geometry;
}

template <class Sample>
void WritePlane(const Image::PlaneView& source, const PlaneMapping& map, Image::AtomicFile& file) {
    // Bands of rows, filled in square blocks so that a quarter turn reads the source cache-friendly.
    constexpr uint32_t kBlock = 64;
    std::vector<Sample> band(static_cast<std::size_t>(map.width) * kBlock);
    for (uint32_t v0 = 0; v0 < map.height; v0 += kBlock) {
        const uint32_t rows = std::min(kBlock, map.height - v0);
        for (uint32_t u0 = 0; u0 < map.width; u0 += kBlock) {
            const uint32_t columns = std::min(kBlock, map.width - u0);
            for (uint32_t dv = 0; dv < rows; ++dv) {
                const int64_t v = v0 + dv;
                Sample* out = band.data() + static_cast<std::size_t>(dv) * map.width + u0;
                for (uint32_t du = 0; du < columns; ++du) {
                    const int64_t u = u0 + du;
                    const int64_t x = map.x0 + u * map.ux + v * map.vx;
                    const int64_t y = map.y0 + u * map.uy + v * map.vy;
                    out[du] = reinterpret_cast<const Sample*>(source.Row(static_cast<uint32_t>(y)))[x];
                }
            }
        }
        file.Write(band.data(), static_cast<std::size_t>(rows) * map.width * sizeof(Sample));
    }
}

}  // namespace

void WriteTransformedY4mFile(const Image::YuvView& picture,
                             const std::vector<Heif::HeifTransform>& transforms, const std::string& path) {
    const Geometry geometry = PlanGeometry(picture, transforms);
    Image::YuvView outputShape = picture;
    outputShape.width = geometry.width;
    outputShape.height = geometry.height;
    const std::string header = Image::Y4mHeader(outputShape) + "\nFRAME\n";
    Image::WriteFileAtomically(path, [&](Image::AtomicFile& file) {
        file.Write(header.data(), header.size());
        for (int p = 0; p < picture.layout.components; ++p) {
            if (picture.layout.BytesPerSample() == 1) {
                WritePlane<uint8_t>(picture.planes[p], geometry.planes[p], file);
            } else {
                WritePlane<uint16_t>(picture.planes[p], geometry.planes[p], file);
            }
        }
    });
}

}  // namespace Tessellix
