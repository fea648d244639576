#include "App/Formats/InputPicture.h"

#include "App/Files/InputFile.h"
#include "App/Formats/JpegReader.h"
#include "App/Formats/PngReader.h"
#include "App/Formats/Y4mReader.h"

namespace Tessellix::Formats {

InputPicture ReadInputPicture(const std::string& path, const PictureHeaderSeen& seen) {
    switch (Files::SniffPictureFormat(path)) {
        case Files::PictureFormat::Png:
            return ReadPngPicture(path, seen);
        case Files::PictureFormat::Jpeg:
            return ReadJpegPicture(path, seen);
        case Files::PictureFormat::Y4m:
            break;
    }
    InputPicture picture;
    picture.yuv = ReadY4mFile(path);
    return picture;
}

}  // namespace Tessellix::Formats
