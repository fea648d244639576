/*
 * Turns pictures in memory, or one picture file, into a HEIF file by way of the encoder in
 * App/Encode. Each entry point works in the same order: the request becomes encoder options, the
 * pictures become coded images, and only then are the file's bytes built or its path written, so a
 * refused request never gets as far as the output. Failures met on the way are rethrown as Error,
 * prefixed with what failed: the picture's number, the input or the output path. No state is kept
 * between calls.
 */
#include "App/Api/Encoder.h"

#include <cstring>
#include <exception>

#include "App/Encode/EncodeImage.h"
#include "App/Encode/EncodeOptionValues.h"
#include "App/Encode/HeifWriter.h"
#include "App/Image/RgbImage.h"

namespace Tessellix::Api {
namespace {

// The tool's text with the request's field names for its options ("--chroma 420" is "chroma 420").
std::string WithFieldNames(std::string text) {
    for (std::size_t at = text.find("--"); at != std::string::npos; at = text.find("--", at)) {
        // Only dashes that start a word are dropped: "(--depth 8)" becomes "(depth 8)", while
        // "a--b" stays. Testing for position 0 first keeps text[at - 1] inside the string. After
        // an erase the search resumes at the same position, as the text has moved up.
        if (at == 0 || text[at - 1] == ' ' || text[at - 1] == '(') {
            text.erase(at, 2);
        } else {
            at += 2;
        }
    }
    return text;
}

// The request through the tool's own option checks, so that a value is taken or refused as
// `tessellix encode` takes it; the messages name the field without the option's dashes.
Encode::EncodeOptions OptionsOf(const EncodeRequest& request) {
    Encode::EncodeOptions options;
    std::string format;
    // Values are passed as text because the option checks take them as a command line gives them;
    // a tile size of 0 is spelled "auto".
    const std::pair<const char*, std::string> given[] = {
        {"--quality", std::to_string(request.quality)},
        {"--codec", request.codec},
        {"--preset", request.preset},
        {"--speed", std::to_string(request.speed)},
        {"--tile", request.tileSize == 0 ? std::string("auto") : std::to_string(request.tileSize)}};
    try {
        for (const auto& [option, value] : given) {
            Encode::SetEncodeOption(options, format, option, value);
        }
        // Zero stands for "not given": the option is then not set at all, which leaves the choice
        // to the encoder. The same goes for chroma below.
        if (request.depth != 0) {
            Encode::SetEncodeOption(options, format, "--depth", std::to_string(request.depth));
        }
        if (request.chroma != 0) {
            Encode::SetEncodeOption(options, format, "--chroma", std::to_string(request.chroma));
        }
    } catch (const Encode::OptionValueError& error) {
        // "option --depth 9" loses its first 7 characters here and its dashes in WithFieldNames,
        // giving "depth 9".
        std::string message = error.what();
        if (message.rfind("option ", 0) == 0) {
            message.erase(0, 7);
        }
        throw Error(WithFieldNames(message));
    }
    options.lossless = request.lossless;
    options.keepOrientation = request.keepOrientation;
    options.jobs = request.threads;
    options.appleGainMap = request.appleGainMap;
    // The callback is wrapped only when there is one, since calling an empty std::function throws.
    // The lambda holds its own copy, so it does not depend on the request's lifetime.
    if (request.warn) {
        options.warn = [warn = request.warn](const std::string& warning) { warn(WithFieldNames(warning)); };
    }
    return options;
}

std::vector<uint8_t> WithoutExifIdentifier(const std::vector<uint8_t>& exif) {
    static const char kIdentifier[] = "Exif\0\0";
    // The identifier is 6 bytes, its two zeros included; the array's own terminator is not
    // compared. The size test comes first so that shorter or empty data is returned as it is and
    // never read past its end.
    if (exif.size() >= 6 && std::memcmp(exif.data(), kIdentifier, 6) == 0) {
        return std::vector<uint8_t>(exif.begin() + 6, exif.end());
    }
    return exif;
}

// The caller's samples as the picture a file reader would give: colour and alpha apart.
Formats::InputPicture InputOf(const PictureToEncode& picture, const std::string& name) {
    if (picture.channels < 1 || picture.channels > 4) {
        throw Error(name + ": pictures have 1 to 4 channels, not " + std::to_string(picture.channels));
    }
    if (picture.bitDepth != 8 && picture.bitDepth != 16) {
        throw Error(name + ": samples are of 8 or 16 bits, not " + std::to_string(picture.bitDepth));
    }
    if (picture.width == 0 || picture.height == 0 || picture.data == nullptr) {
        throw Error(name + ": a picture of " + std::to_string(picture.width) + "x" +
                    std::to_string(picture.height) + (picture.data == nullptr ? " without samples" : ""));
    }
    // Checked before the images below are allocated from these sides.
    Image::CheckReadSize(name, picture.width, picture.height);
    // For 640 RGBA pixels of 16 bits, a sample is 2 bytes, a pixel 8 and a packed row 5120. A
    // rowBytes of 0 then means 5120, a larger one leaves padding that is skipped, and a smaller
    // one is refused.
    const std::size_t sample = picture.bitDepth / 8;
    const std::size_t pixel = sample * static_cast<std::size_t>(picture.channels);
    const std::size_t packed = pixel * picture.width;
    const std::size_t rowBytes = picture.rowBytes == 0 ? packed : picture.rowBytes;
    if (rowBytes < packed) {
        throw Error(name + ": rows of " + std::to_string(rowBytes) + " bytes cannot hold " +
                    std::to_string(picture.width) + " pixels of " + std::to_string(pixel) + " bytes");
    }
    const bool alpha = picture.channels == 2 || picture.channels == 4;
    const int colourChannels = picture.channels >= 3 ? 3 : 1;
    Formats::InputPicture input;
    input.rgb.emplace(picture.width, picture.height, colourChannels, picture.bitDepth);
    if (alpha) {
        input.alpha.emplace(picture.width, picture.height, 1, picture.bitDepth);
    }
    const auto* rows = static_cast<const uint8_t*>(picture.data);
    const std::size_t colourBytes = sample * static_cast<std::size_t>(colourChannels);
    for (uint32_t y = 0; y < picture.height; ++y) {
        const uint8_t* in = rows + rowBytes * y;
        // Without alpha the layouts agree, so a row is copied whole. Only the packed bytes are
        // read, so the last row needs no padding behind it.
        if (!alpha) {
            std::memcpy(input.rgb->Row(y), in, packed);
            continue;
        }
        uint8_t* colour = input.rgb->Row(y);
        uint8_t* opacity = input.alpha->Row(y);
        // For 16-bit RGBA each step moves 6 bytes to the colour row and 2 to the alpha row.
        // Copying bytes means the caller's samples need not be aligned.
        for (uint32_t x = 0; x < picture.width; ++x, in += pixel) {
            std::memcpy(colour + colourBytes * x, in, colourBytes);
            std::memcpy(opacity + sample * x, in + colourBytes, sample);
        }
    }
    input.metadata.exif = WithoutExifIdentifier(picture.exif);
    input.metadata.xmp = picture.xmp;
    input.metadata.icc = picture.icc;
    return input;
}

// Codes the pictures one after another in the order given, so that `primary` indexes the result as
// it does the input. The index and the options are checked before any picture is coded.
std::vector<Encode::ImageContent> Encoded(const std::vector<PictureToEncode>& pictures,
                                          const EncodeRequest& request, std::size_t primary) {
    if (pictures.empty() || primary >= pictures.size()) {
        // Messages count pictures from 1, hence the + 1 here and in the names below.
        throw Error("the primary image " + std::to_string(primary + 1) + " is not among the " +
                    std::to_string(pictures.size()) + " pictures given");
    }
    const Encode::EncodeOptions options = OptionsOf(request);
    std::vector<Encode::ImageContent> images;
    for (std::size_t index = 0; index < pictures.size(); ++index) {
        const std::string name = "picture " + std::to_string(index + 1);
        for (const uint32_t side : pictures[index].thumbnails) {
            if (side < 16 || side > 4096) {
                throw Error(name + ": a thumbnail's longer side is 16 to 4096 pixels, not " +
                            std::to_string(side));
            }
        }
        try {
            images.push_back(Encode::EncodePicture(InputOf(pictures[index], name), options, name,
                                                   pictures[index].thumbnails));
        } catch (const Error&) {
            // InputOf's errors already begin with the picture's name. Error is itself a
            // std::exception, so it has to be caught first to pass through unchanged, details
            // included.
            throw;
        } catch (const std::exception& failure) {
            const std::string message = failure.what();
            // The colon is part of the test, so "picture 1" is not taken for the start of "picture
            // 12: ...".
            throw Error(message.rfind(name + ":", 0) == 0 ? message : name + ": " + message);
        }
    }
    return images;
}

}  // namespace

std::vector<uint8_t> EncodeHeif(const std::vector<PictureToEncode>& pictures, const EncodeRequest& request,
                                std::size_t primary) {
    // Kept outside the try, or a picture's own error would be reworded as a failure to write the
    // file.
    const std::vector<Encode::ImageContent> images = Encoded(pictures, request, primary);
    try {
        return Encode::BuildHeifFile(images, primary);
    } catch (const std::exception& failure) {
        throw Error(std::string("the file cannot be written: ") + failure.what());
    }
}

void EncodeHeifFile(const std::vector<PictureToEncode>& pictures, const std::string& path,
                    const EncodeRequest& request, std::size_t primary) {
    const std::vector<Encode::ImageContent> images = Encoded(pictures, request, primary);
    try {
        Encode::WriteHeifFile(images, primary, path);
    } catch (const std::exception& failure) {
        const std::string message = failure.what();
        throw Error(message.rfind(path + ":", 0) == 0 ? message : path + ": " + message);
    }
}

namespace {

// Gives a list of one image, so the callers below pass 0 as the primary index. Option errors are
// thrown before the try and so do not name the input.
std::vector<Encode::ImageContent> EncodedPictureFile(const std::string& input, const EncodeRequest& request) {
    const Encode::EncodeOptions options = OptionsOf(request);
    std::vector<Encode::ImageContent> images;
    try {
        images.push_back(Encode::EncodeImageOfFile(input, options));
    } catch (const std::exception& failure) {
        const std::string message = failure.what();
        // The input's name may stand anywhere in the message, not just at its start, for the
        // message to be kept as it is.
        throw Error(message.find(input) != std::string::npos ? message : input + ": " + message);
    }
    return images;
}

}  // namespace

std::vector<uint8_t> EncodeHeifOfPictureFile(const std::string& input, const EncodeRequest& request) {
    const std::vector<Encode::ImageContent> images = EncodedPictureFile(input, request);
    try {
        return Encode::BuildHeifFile(images, 0);
    } catch (const std::exception& failure) {
        throw Error(std::string("the file cannot be written: ") + failure.what());
    }
}

void EncodeHeifFileOfPictureFile(const std::string& input, const std::string& path,
                                 const EncodeRequest& request) {
    // Errors up to here concern the input; those caught below are prefixed with the output path
    // instead.
    const std::vector<Encode::ImageContent> images = EncodedPictureFile(input, request);
    try {
        Encode::WriteHeifFile(images, 0, path);
    } catch (const std::exception& failure) {
        const std::string message = failure.what();
        throw Error(message.rfind(path + ":", 0) == 0 ? message : path + ": " + message);
    }
}

}  // namespace Tessellix::Api
