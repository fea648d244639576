// The start-up yardstick: a program that does nothing but open libavcodec's HEVC decoder and close
// it again. Whatever `tessellix decode` of a tiny file takes beyond this is the tool's own cost.
extern "C" {
#include <libavcodec/avcodec.h>
}

int main() {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_HEVC);
    if (codec == nullptr) {
        return 1;
    }
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (context == nullptr) {
        return 1;
    }
    const int opened = avcodec_open2(context, codec, nullptr);
    avcodec_free_context(&context);
    return opened == 0 ? 0 : 1;
}
