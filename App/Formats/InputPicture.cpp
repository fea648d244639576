/*
 * Picks the reader for an input picture by the format sniffed from the file and returns its result
 * in one common struct.
 */
#include "App/Formats/InputPicture.h"

#include "App/Files/InputFile.h"
#include "App/Formats/JpegReader.h"
#include "App/Formats/PngReader.h"
#include "App/Formats/Y4mReader.h"

namespace Tessellix::Formats {

InputPicture ReadInputPicture(const std::string& path, const PictureHeaderSeen& seen,
                              const std::string& name) {
    switch (Files::SniffPictureFormat(path, name)) {
        case Files::PictureFormat::Png:
            return ReadPngPicture(path, seen, name);
        case Files::PictureFormat::Jpeg:
            return ReadJpegPicture(path, seen, name);
        case Files::PictureFormat::Y4m:
            break;
    }
    // Y4M leaves the switch: only its planes are filled in, and `seen` is not called for it.
    InputPicture picture;
    picture.yuv = ReadY4mFile(path, name);
    return picture;
}

}  // namespace Tessellix::Formats
