/*
 * Sends a file to the reader its leading bytes call for; PNG and JPEG take the header callback
 * along, while Y4M fills only the planes and never calls `seen`.
 */
#include "App/Image/InputPicture.h"

#include "App/Image/InputFile.h"
#include "App/Image/JpegReader.h"
#include "App/Image/PngReader.h"
#include "App/Image/Y4mReader.h"

namespace Tessellix::Image {

InputPicture ReadInputPicture(const std::string& path, const PictureHeaderSeen& seen) {
    switch (SniffPictureFormat(path)) {
        case PictureFormat::Png:
            return ReadPngPicture(path, seen);
        case PictureFormat::Jpeg:
            return ReadJpegPicture(path, seen);
        case PictureFormat::Y4m:
            break;
    }
    InputPicture picture;
    picture.yuv = ReadY4mFile(path);
    return picture;
}

}  // namespace Tessellix::Image
