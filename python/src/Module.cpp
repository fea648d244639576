// The `tessellix._tessellix` extension: the decode and encode APIs (App/Api/Decoder.h, Encoder.h)
// for Python. Pictures (HDR renderings and gain maps among them) come out as numpy arrays over the
// decoder's own memory; the interpreter's lock is released while a file is read or decoded.
// Warnings come back as lists of lines, which the package raises as Python warnings.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "App/Api/Decoder.h"
#include "App/Api/Encoder.h"

namespace py = pybind11;
using Tessellix::Api::DecodeRequest;
using Tessellix::Api::File;

namespace {

// Copies the vector into a new Python bytes object. The length is passed along, so zero bytes
// inside survive and an empty vector gives b"". It creates a Python object, so it needs the
// interpreter's lock, and callers use it only after their unlocked block has ended.
py::bytes Bytes(const std::vector<uint8_t>& bytes) {
    return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

py::dict MetadataDict(const Tessellix::Api::Metadata& metadata) {
    py::dict out;
    // Behind the APP1 identifier, as Pillow's readers give EXIF and its writers expect it.
    static const std::string kExifIdentifier("Exif\0\0", 6);
    // Empty EXIF stays b"" instead of becoming a bare identifier, so a truth test in Python still
    // tells whether there is any. Otherwise the result is six bytes longer than the stored data:
    // 100 bytes come out as 106.
    out["exif"] = metadata.exif.empty()
                      ? py::bytes()
                      : py::bytes(kExifIdentifier + std::string(metadata.exif.begin(), metadata.exif.end()));
    out["xmp"] = Bytes(metadata.xmp);
    out["icc"] = Bytes(metadata.icc);
    out["warnings"] = metadata.warnings;
    return out;
}

// The keys are what Python code looks up, so renaming one breaks callers without any compile error
// here. It builds Python objects and must run with the lock held, which is why the images method
// first collects its infos unlocked and converts them afterwards.
py::dict InfoDict(const Tessellix::Api::ImageInfo& info) {
    py::dict out;
    out["id"] = info.id;
    out["type"] = info.type;
    out["primary"] = info.primary;
    out["decodable"] = info.decodable;
    out["problem"] = info.problem;
    out["base"] = info.base;
    out["width"] = info.width;
    out["height"] = info.height;
    out["coded_width"] = info.codedWidth;
    out["coded_height"] = info.codedHeight;
    out["monochrome"] = info.monochrome;
    out["bit_depth"] = info.bitDepth;
    out["chroma"] = info.chroma;
    out["has_alpha"] = info.hasAlpha;
    out["thumbnails"] = info.thumbnails;
    // Filled before it is stored under its key, so an image without auxiliary pictures still has
    // the key, with an empty list.
    py::list auxiliary;
    for (const Tessellix::Api::Auxiliary& image : info.auxiliary) {
        py::dict entry;
        entry["id"] = image.id;
        entry["urn"] = image.urn;
        entry["name"] = image.name;
        auxiliary.append(entry);
    }
    out["auxiliary"] = auxiliary;
    py::dict colour;
    colour["nclx"] = info.colour.nclx;
    colour["primaries"] = info.colour.primaries;
    colour["transfer"] = info.colour.transfer;
    colour["matrix"] = info.colour.matrix;
    colour["full_range"] = info.colour.fullRange;
    out["colour"] = colour;
    py::dict tiling;
    tiling["columns"] = info.tiling.columns;
    tiling["rows"] = info.tiling.rows;
    tiling["tile_width"] = info.tiling.tileWidth;
    tiling["tile_height"] = info.tiling.tileHeight;
    out["tiling"] = tiling;
    return out;
}

// Collects the keywords of the File methods into one request. The arguments are positional with
// several bools side by side, so swapping two of them compiles without complaint. Methods that
// offer no scaling or tile filling leave the trailing defaults alone. It touches no Python object.
DecodeRequest RequestOf(std::optional<uint32_t> item, bool thumbnail, const std::string& auxiliary,
                        bool transforms, bool alpha, unsigned threads, uint32_t width = 0,
                        uint32_t height = 0, bool exact = false, bool fillDamagedTiles = false) {
    DecodeRequest request;
    request.width = width;
    request.height = height;
    request.exactSize = exact;
    request.item = item;
    request.thumbnail = thumbnail;
    request.auxiliary = auxiliary;
    request.applyTransforms = transforms;
    request.withAlpha = alpha;
    request.threads = threads;
    request.fillDamagedTiles = fillDamagedTiles;
    return request;
}

// H x W x C over the picture's own samples: the array keeps the picture alive.
py::array ArrayOf(Tessellix::Api::Picture picture) {
    // The picture moves to the heap so that its samples outlive this call. The capsule then owns
    // it and deletes it once the last array or view over the memory is gone.
    auto* owner = new Tessellix::Api::Picture(std::move(picture));
    py::capsule release(owner, [](void* held) { delete static_cast<Tessellix::Api::Picture*>(held); });
    // Bytes per sample: 8, 16 and 32 bits give 1, 2 and 4. This relies on bitDepth being the
    // stored width of a sample. A value such as 10 would divide down to 1, and the samples would
    // be taken for single bytes.
    const py::ssize_t sample = owner->bitDepth / 8;
    const std::vector<py::ssize_t> shape = {owner->height, owner->width, owner->channels};
    // Strides are in bytes, from the outermost axis inwards. A 16-bit RGB picture has strides
    // {rowBytes, 6, 2}. Taking the row stride from rowBytes instead of width times 6 steps over
    // any padding at the end of a row.
    const std::vector<py::ssize_t> strides = {static_cast<py::ssize_t>(owner->rowBytes),
                                              sample * owner->channels, sample};
    // Four-byte samples are floats, not integers; two-byte samples are uint16, and the remaining
    // case is uint8.
    const py::dtype type = sample == 4   ? py::dtype::of<float>()
                           : sample == 2 ? py::dtype::of<uint16_t>()
                                         : py::dtype::of<uint8_t>();
    // Passing the capsule as the array's base makes numpy refer to the samples in place. Without a
    // base, pybind11 would copy them. The array is writable, and writing to it changes the
    // picture's own memory.
    return py::array(type, shape, strides, owner->data, release);
}

const char* KindName(Tessellix::Api::GainMapKind kind) {
    switch (kind) {
        case Tessellix::Api::GainMapKind::Apple:
            return "Apple";
        case Tessellix::Api::GainMapKind::Iso:
            return "ISO";
        case Tessellix::Api::GainMapKind::Samsung:
            return "Samsung";
    }
    // Reached only for a value outside the enumerators above. The switch has no default, so a
    // compiler that warns about unhandled enumerators can point here when a kind is added.
    return "";
}

// The gain map's numbers under ISO 21496-1's names; per-channel values as tuples of one or three.
py::dict GainMapDict(const Tessellix::Api::GainMapInfo& gainMap) {
    py::dict out;
    out["kind"] = KindName(gainMap.kind);
    out["item"] = gainMap.picture;
    // A tone map item of 0 becomes None. The casts to py::object give both branches of the
    // conditional a common type.
    out["tone_map_item"] = gainMap.toneMapItem ? py::object(py::int_(gainMap.toneMapItem)) : py::none();
    out["base_hdr_headroom"] = gainMap.baseHdrHeadroom;
    out["alternate_hdr_headroom"] = gainMap.alternateHdrHeadroom;
    out["use_base_colour_space"] = gainMap.useBaseColourSpace;
    // The full headroom as a ratio, the unit of the headroom asked of a rendering.
    out["headroom"] = std::exp2(std::max(gainMap.baseHdrHeadroom, gainMap.alternateHdrHeadroom));
    // Reads one member, chosen by pointer, from every channel in order. Each tuple therefore has
    // as many entries as there are channels, and the same position in different tuples means the
    // same channel.
    const auto field = [&](double Tessellix::Api::GainMapChannel::*value) {
        py::list values;
        for (const Tessellix::Api::GainMapChannel& channel : gainMap.channels) {
            values.append(channel.*value);
        }
        return py::tuple(values);
    };
    out["gain_map_min"] = field(&Tessellix::Api::GainMapChannel::gainMapMin);
    out["gain_map_max"] = field(&Tessellix::Api::GainMapChannel::gainMapMax);
    out["gamma"] = field(&Tessellix::Api::GainMapChannel::gamma);
    out["base_offset"] = field(&Tessellix::Api::GainMapChannel::baseOffset);
    out["alternate_offset"] = field(&Tessellix::Api::GainMapChannel::alternateOffset);
    // Anything not above zero is reported as None, so Python sees a number only where there is a
    // positive headroom.
    out["apple_headroom"] =
        gainMap.appleHeadroom > 0 ? py::object(py::float_(gainMap.appleHeadroom)) : py::none();
    out["source"] = gainMap.source;
    out["summary"] = gainMap.summary;
    return out;
}

// max_pixels=, max_tiles_per_grid=, max_items=, max_metadata_bytes=, max_associations_per_item=,
// max_box_depth=, max_input_bytes=: the tool's --max-* limits.
Tessellix::Api::Limits LimitsOf(const py::kwargs& given) {
    // Starts from the struct's own defaults; only the limits named by the caller are overwritten
    // below.
    Tessellix::Api::Limits limits;
    // Pairs each keyword with the member it sets. A new limit needs an entry here, a uint64_t
    // member to fit the pointer type, and its name in the error text below, which is written out
    // separately.
    const std::pair<const char*, uint64_t Tessellix::Api::Limits::*> names[] = {
        {"max_pixels", &Tessellix::Api::Limits::maxPixels},
        {"max_tiles_per_grid", &Tessellix::Api::Limits::maxTilesPerGrid},
        {"max_items", &Tessellix::Api::Limits::maxItems},
        {"max_metadata_bytes", &Tessellix::Api::Limits::maxMetadataBytes},
        {"max_associations_per_item", &Tessellix::Api::Limits::maxAssociationsPerItem},
        {"max_box_depth", &Tessellix::Api::Limits::maxBoxDepth},
        {"max_input_bytes", &Tessellix::Api::Limits::maxInputBytes}};
    for (const auto& [key, value] : given) {
        const std::string name = py::str(key);
        bool known = false;
        for (const auto& [limit, field] : names) {
            if (name == limit) {
                // A negative number or a float does not convert to uint64_t. The cast then throws,
                // and Python sees a RuntimeError instead of a wrapped or truncated limit.
                limits.*field = value.cast<uint64_t>();
                known = true;
            }
        }
        // Unknown names raise TypeError, as Python does for an unexpected keyword. Ignoring a
        // misspelt limit would leave the default in force without the caller noticing.
        if (!known) {
            throw py::type_error("unknown limit '" + name +
                                 "' (max_pixels, max_tiles_per_grid, max_items, max_metadata_bytes, "
                                 "max_associations_per_item, max_box_depth, max_input_bytes)");
        }
    }
    return limits;
}

// {"pixels": H x W x C uint8 or uint16 array, "exif", "xmp", "icc": bytes, "thumbnails": [int]}:
// the picture over the array's own memory, which the caller keeps alive while it is coded.
Tessellix::Api::PictureToEncode PictureOf(const py::dict& given) {
    // The array itself (a cast of anything else would make a temporary whose memory dies here).
    if (!py::isinstance<py::array>(given["pixels"])) {
        throw py::type_error("pixels are a numpy array");
    }
    // Another reference to the same array, not a copy. It is dropped when this function returns,
    // so the sample pointer taken below depends on the caller's dict still holding the array.
    const py::array pixels = given["pixels"].cast<py::array>();
    // The dtypes are compared by object identity with numpy's built-in ones, so uint16 in the
    // other byte order is refused. A grayscale picture needs its third axis too: H x W has to be
    // given as H x W x 1.
    if (pixels.ndim() != 3 ||
        !(pixels.dtype().is(py::dtype::of<uint8_t>()) || pixels.dtype().is(py::dtype::of<uint16_t>()))) {
        throw py::value_error("pixels are an H x W x C array of uint8 or uint16 samples");
    }
    const py::ssize_t sample = pixels.itemsize();
    // A side of one sample may have any stride (numpy gives an added axis a stride of 0).
    const bool interleaved = (pixels.shape(2) == 1 || pixels.strides(2) == sample) &&
                             (pixels.shape(1) == 1 || pixels.strides(1) == sample * pixels.shape(2));
    // For a 640-wide RGB uint16 array the strides must be 2 within a pixel, 6 between pixels and
    // at least 3840 between rows. A larger row stride is accepted, so a crop of a wider array
    // works without copying. Mirrored or upside-down views have negative strides and are refused,
    // as are planar layouts.
    if (!interleaved ||
        (pixels.shape(0) > 1 && pixels.strides(0) < sample * pixels.shape(1) * pixels.shape(2))) {
        throw py::value_error("pixels need rows of interleaved samples (numpy.ascontiguousarray gives them)");
    }
    Tessellix::Api::PictureToEncode picture;
    picture.height = static_cast<uint32_t>(pixels.shape(0));
    picture.width = static_cast<uint32_t>(pixels.shape(1));
    picture.channels = static_cast<int>(pixels.shape(2));
    picture.bitDepth = static_cast<int>(8 * sample);
    // The stride of a single row leads nowhere and numpy may report any value for it, even a
    // negative one that would turn huge as a size_t, so 0 is passed instead. With more rows, the
    // check above has already ruled out negative strides.
    picture.rowBytes = pixels.shape(0) > 1 ? static_cast<std::size_t>(pixels.strides(0)) : 0;
    // Borrowed memory: the picture does not own its samples, so the array must outlive the coding.
    picture.data = pixels.data();
    // A missing key and None both mean no data. Any other value has to be a bytes object; a str or
    // bytearray fails the cast. The conversion goes by length, so zero bytes are kept.
    const auto bytes = [&](const char* key) {
        if (!given.contains(key) || given[key].is_none()) {
            return std::vector<uint8_t>{};
        }
        const std::string value = given[key].cast<py::bytes>();
        return std::vector<uint8_t>(value.begin(), value.end());
    };
    picture.exif = bytes("exif");
    picture.xmp = bytes("xmp");
    picture.icc = bytes("icc");
    // Unlike the metadata keys, None is not accepted here: the value must be a sequence of
    // non-negative integers, or the key must be left out.
    if (given.contains("thumbnails")) {
        picture.thumbnails = given["thumbnails"].cast<std::vector<uint32_t>>();
    }
    return picture;
}

// The coding options of both encode calls, as their keywords name them.
Tessellix::Api::EncodeRequest EncodeRequestOf(int quality, bool lossless, int depth, int chroma,
                                              const std::string& preset, const std::string& codec, int speed,
                                              uint32_t tile, bool keepOrientation, unsigned threads) {
    // Sets neither the warning callback, which EncodeTo adds, nor appleGainMap, which
    // encode_picture_file sets itself. Codec and speed come before tile here but last in the
    // Python signatures, and several neighbours share the type int, so check the order whenever a
    // parameter is added.
    Tessellix::Api::EncodeRequest request;
    request.quality = quality;
    request.lossless = lossless;
    request.depth = depth;
    request.chroma = chroma;
    request.preset = preset;
    request.codec = codec;
    request.speed = speed;
    request.tileSize = tile;
    request.keepOrientation = keepOrientation;
    request.threads = threads;
    return request;
}

// (None, warnings) for the file written at `path`, or (its bytes, warnings) when there is no path;
// the coding runs without the GIL, its warnings held until the call returns, for the package to
// raise as Python warnings.
template <typename WriteFile, typename Build>
py::object EncodeTo(const std::optional<std::string>& path, const WriteFile& writeFile, const Build& build,
                    Tessellix::Api::EncodeRequest request) {
    // A plain C++ vector, because the callback runs while the lock is released and may not touch
    // Python objects. The callback refers to this local, so the request, taken by value, must not
    // be used after this call.
    std::vector<std::string> warnings;
    request.warn = [&warnings](const std::string& warning) { warnings.push_back(warning); };
    // Tests whether a path was given, not whether it has text: an empty string still takes the
    // file-writing branch.
    if (path) {
        {
            // The lock is taken back when this block ends, also when the writer throws. The tuple
            // below and the translation of an exception into a Python one both need it.
            py::gil_scoped_release unlocked;
            writeFile(*path, request);
        }
        return py::make_tuple(py::none(), warnings);
    }
    // Declared outside the unlocked block so that the encoded bytes outlive it and become a Python
    // object only once the lock is held again.
    std::vector<uint8_t> file;
    {
        py::gil_scoped_release unlocked;
        file = build(request);
    }
    return py::make_tuple(Bytes(file), warnings);
}

}  // namespace

// The name must equal the extension's import name, since Python derives the initialisation symbol
// it looks for from it.
PYBIND11_MODULE(_tessellix, module) {
    module.doc() = "Tessellix's HEIF/HEIC decoder";
    // An OSError, as Pillow's readers raise and its users catch, and a RuntimeError as it was.
    const py::tuple bases = py::make_tuple(py::handle(PyExc_RuntimeError), py::handle(PyExc_OSError));
    // The base is handed on to Python's exception factory, which takes a tuple of classes as well
    // as a single one. Either except OSError or except RuntimeError therefore catches this error.
    py::register_exception<Tessellix::Api::Error>(module, "Error", bases);

    module.def(
        "encode",
        [](const py::list& images, std::optional<std::string> path, int quality, bool lossless, int depth,
           int chroma, const std::string& preset, uint32_t tile, bool keep_orientation, unsigned threads,
           std::size_t primary, const std::string& codec, int speed) -> py::object {
            std::vector<Tessellix::Api::PictureToEncode> pictures;
            for (const py::handle image : images) {
                // Every dict is checked and converted while the lock is still held, so a bad
                // picture raises before any coding starts. The entries hold pointers into the
                // numpy arrays, which the images list keeps referenced during the call.
                pictures.push_back(PictureOf(image.cast<py::dict>()));
            }
            const Tessellix::Api::EncodeRequest request = EncodeRequestOf(
                quality, lossless, depth, chroma, preset, codec, speed, tile, keep_orientation, threads);
            // EncodeTo calls just one of the two lambdas, depending on the path, and does so
            // before it returns, so capturing locals by reference is fine. Both run without the
            // lock and must keep to C++ data.
            return EncodeTo(
                path,
                [&](const std::string& to, const Tessellix::Api::EncodeRequest& warned) {
                    Tessellix::Api::EncodeHeifFile(pictures, to, warned, primary);
                },
                [&](const Tessellix::Api::EncodeRequest& warned) {
                    return Tessellix::Api::EncodeHeif(pictures, warned, primary);
                },
                request);
        },
        py::arg("images"), py::arg("path") = py::none(), py::arg("quality") = 50, py::arg("lossless") = false,
        py::arg("depth") = 0, py::arg("chroma") = 0, py::arg("preset") = "slow", py::arg("tile") = 0,
        py::arg("keep_orientation") = false, py::arg("threads") = 0, py::arg("primary") = 0,
        py::arg("codec") = "hevc", py::arg("speed") = 6);

    // Takes the name of a picture file instead of arrays. The input is opened inside the unlocked
    // call, so no Python memory is involved while coding.
    module.def(
        "encode_picture_file",
        [](const std::string& input, std::optional<std::string> path, int quality, bool lossless, int depth,
           int chroma, const std::string& preset, uint32_t tile, bool keep_orientation, unsigned threads,
           bool apple_gainmap, const std::string& codec, int speed) -> py::object {
            // Not const, unlike in encode, because the gain map option exists only for this call
            // and is added afterwards.
            Tessellix::Api::EncodeRequest request = EncodeRequestOf(
                quality, lossless, depth, chroma, preset, codec, speed, tile, keep_orientation, threads);
            request.appleGainMap = apple_gainmap;
            return EncodeTo(
                path,
                [&](const std::string& to, const Tessellix::Api::EncodeRequest& warned) {
                    Tessellix::Api::EncodeHeifFileOfPictureFile(input, to, warned);
                },
                [&](const Tessellix::Api::EncodeRequest& warned) {
                    return Tessellix::Api::EncodeHeifOfPictureFile(input, warned);
                },
                request);
        },
        py::arg("input"), py::arg("path") = py::none(), py::arg("quality") = 50, py::arg("lossless") = false,
        py::arg("depth") = 0, py::arg("chroma") = 0, py::arg("preset") = "slow", py::arg("tile") = 0,
        py::arg("keep_orientation") = false, py::arg("threads") = 0, py::arg("apple_gainmap") = false,
        py::arg("codec") = "hevc", py::arg("speed") = 6);

    // No constructor is bound, so Python gets a File only from open or from_bytes. Methods that
    // release the lock let several Python threads into the same File at once, so the calls they
    // make must allow for that.
    py::class_<File>(module, "File")
        .def_static(
            "open",
            [](const std::string& path, const py::kwargs& limits) {
                // The keyword arguments are Python objects, so they are read before the lock is
                // released. The returned File is wrapped for Python after the lambda has ended and
                // the lock is held again.
                const Tessellix::Api::Limits given = LimitsOf(limits);
                py::gil_scoped_release unlocked;
                return File::Open(path, given);
            },
            py::arg("path"))
        .def_static(
            "from_bytes",
            [](const py::bytes& data, const std::string& name, const py::kwargs& limits) {
                // A view of the bytes object's own memory, not a copy. The argument keeps the
                // object alive during the call, and bytes are immutable, so reading them without
                // the lock is sound.
                const std::string_view bytes = data;
                const Tessellix::Api::Limits given = LimitsOf(limits);
                py::gil_scoped_release unlocked;
                return File::OpenMemory(bytes.data(), bytes.size(), name, given);
            },
            py::arg("data"), py::arg("name") = "<memory>")
        .def_property_readonly("name", &File::Name)
        .def_property_readonly("primary_id", &File::PrimaryId)
        .def("images",
             [](const File& file) {
                 // Collected as C++ values without the lock; the dicts are built below, after it
                 // has been taken back.
                 std::vector<Tessellix::Api::ImageInfo> images;
                 {
                     py::gil_scoped_release unlocked;
                     images = file.Images();
                 }
                 py::list out;
                 for (const auto& info : images) {
                     out.append(InfoDict(info));
                 }
                 return out;
             })
        .def("describe", [](const File& file, uint32_t item) { return InfoDict(file.Describe(item)); })
        .def("image_ids", &File::ImageIds)
        .def(
            "decode",
            [](const File& file, std::optional<uint32_t> item, bool thumbnail, const std::string& auxiliary,
               bool transforms, bool alpha, unsigned threads, uint32_t width, uint32_t height, bool exact,
               bool fill_damaged_tiles) {
                // Declared outside the block so that the result survives it. Decoding happens
                // unlocked, while ArrayOf creates Python objects and has to wait for the lock.
                Tessellix::Api::Picture picture;
                {
                    const DecodeRequest request =
                        RequestOf(item, thumbnail, auxiliary, transforms, alpha, threads, width, height,
                                  exact, fill_damaged_tiles);
                    py::gil_scoped_release unlocked;
                    picture = file.Decode(request);
                }
                return ArrayOf(std::move(picture));
            },
            py::arg("item") = py::none(), py::arg("thumbnail") = false, py::arg("auxiliary") = "",
            py::arg("transforms") = true, py::arg("alpha") = true, py::arg("threads") = 0,
            py::arg("width") = 0, py::arg("height") = 0, py::arg("exact") = false,
            py::arg("fill_damaged_tiles") = false)
        .def(
            "decode_yuv",
            [](const File& file, std::optional<uint32_t> item, unsigned threads) {
                Tessellix::Api::YuvPicture yuv;
                {
                    // Asks for neither transforms nor alpha, and leaves width and height at 0.
                    const DecodeRequest request = RequestOf(item, false, "", false, false, threads);
                    py::gil_scoped_release unlocked;
                    yuv = file.DecodeYuv(request);
                }
                py::list planes;
                // One bytes object per component, in plane order, so a picture with a single
                // component gives a list of one. These are copies, unlike the array from decode,
                // which shares the decoder's memory.
                for (int plane = 0; plane < yuv.components; ++plane) {
                    planes.append(Bytes(yuv.planes[plane]));
                }
                py::dict out;
                out["width"] = yuv.width;
                out["height"] = yuv.height;
                out["bit_depth"] = yuv.bitDepth;
                out["full_range"] = yuv.fullRange;
                out["planes"] = planes;
                return out;
            },
            py::arg("item") = py::none(), py::arg("threads") = 0)
        .def(
            "gain_map",
            [](const File& file, std::optional<uint32_t> item) {
                Tessellix::Api::GainMapSearch search;
                {
                    const DecodeRequest request = RequestOf(item, false, "", true, false, 0);
                    py::gil_scoped_release unlocked;
                    search = file.FindGainMap(request);
                }
                // Finding no gain map is not an error: the first entry is None, and the warnings
                // are returned either way.
                return py::make_tuple(search.gainMap ? py::object(GainMapDict(*search.gainMap)) : py::none(),
                                      search.warnings);
            },
            py::arg("item") = py::none())
        .def(
            "decode_gain_map",
            [](const File& file, std::optional<uint32_t> item, bool transforms, unsigned threads,
               uint32_t width, uint32_t height, bool exact) {
                Tessellix::Api::Picture picture;
                {
                    const DecodeRequest request =
                        RequestOf(item, false, "", transforms, false, threads, width, height, exact);
                    py::gil_scoped_release unlocked;
                    picture = file.DecodeGainMap(request);
                }
                return ArrayOf(std::move(picture));
            },
            py::arg("item") = py::none(), py::arg("transforms") = true, py::arg("threads") = 0,
            py::arg("width") = 0, py::arg("height") = 0, py::arg("exact") = false)
        .def(
            "decode_hdr",
            [](const File& file, std::optional<uint32_t> item, const std::string& transfer, double headroom,
               bool transforms, unsigned threads, uint32_t width, uint32_t height, bool exact) {
                Tessellix::Api::HdrRequest hdr;
                // "linear" keeps the transfer HdrRequest starts with. The comparison is exact, so
                // "PQ" raises ValueError, and it does so before any decoding begins.
                if (transfer == "pq") {
                    hdr.transfer = Tessellix::Api::HdrTransfer::Pq;
                } else if (transfer != "linear") {
                    throw py::value_error("transfer takes linear or pq, not '" + transfer + "'");
                }
                hdr.headroom = headroom;
                Tessellix::Api::Picture picture;
                {
                    const DecodeRequest request =
                        RequestOf(item, false, "", transforms, false, threads, width, height, exact);
                    py::gil_scoped_release unlocked;
                    picture = file.DecodeHdr(request, hdr);
                }
                // Copied before the picture is moved into the array. Reading the warnings inside
                // make_tuple would depend on the order in which its arguments are evaluated.
                const std::vector<std::string> warnings = picture.metadata.warnings;
                return py::make_tuple(ArrayOf(std::move(picture)), warnings);
            },
            py::arg("item") = py::none(), py::arg("transfer") = "linear", py::arg("headroom") = 0.0,
            py::arg("transforms") = true, py::arg("threads") = 0, py::arg("width") = 0, py::arg("height") = 0,
            py::arg("exact") = false)
        .def(
            "metadata",
            [](const File& file, std::optional<uint32_t> item, bool transforms) {
                // Item, transforms and alpha are set as decode sets them by default, so the
                // metadata is asked for with the same choices as the picture.
                return MetadataDict(file.MetadataOf(RequestOf(item, false, "", transforms, true, 0)));
            },
            py::arg("item") = py::none(), py::arg("transforms") = true)
        .def(
            "write",
            [](const File& file, const std::string& path, const std::string& format,
               std::optional<uint32_t> item, int quality, int png_level, bool strip, bool strip_icc,
               bool transforms, unsigned threads, uint32_t width, uint32_t height, bool exact) {
                Tessellix::Api::WriteRequest write;
                const std::optional<Tessellix::Api::OutputFormat> named =
                    Tessellix::Api::OutputFormatNamed(format);
                // An unknown format name is refused here, before the file is decoded or anything
                // is written at the path.
                if (!named) {
                    throw py::value_error("format takes png, jpg or y4m, not '" + format + "'");
                }
                write.format = *named;
                write.quality = quality;
                write.pngLevel = png_level;
                write.strip = strip;
                write.stripIcc = strip_icc;
                std::vector<std::string> warnings;
                write.warn = [&warnings](const std::string& line) {
                    // The tool's line less its "tessellix: ", as the encoder's warnings read.
                    const std::string tool = "tessellix: ";
                    // Searching backwards from position 0 can match only at the start, so this is
                    // a prefix test. "tessellix: low memory" loses its first 11 characters and
                    // becomes "low memory", while a line that mentions the tool further on is kept
                    // whole.
                    warnings.push_back(line.rfind(tool, 0) == 0 ? line.substr(tool.size()) : line);
                };
                // Alpha is requested in every case, since this method has no keyword for it.
                const DecodeRequest request =
                    RequestOf(item, false, "", transforms, true, threads, width, height, exact);
                {
                    py::gil_scoped_release unlocked;
                    file.Write(request, path, write);
                }
                return warnings;
            },
            py::arg("path"), py::arg("format"), py::arg("item") = py::none(), py::arg("quality") = 90,
            py::arg("png_level") = 1, py::arg("strip") = false, py::arg("strip_icc") = false,
            py::arg("transforms") = true, py::arg("threads") = 0, py::arg("width") = 0, py::arg("height") = 0,
            py::arg("exact") = false);
}
