/*
 * Points FFmpeg's log callback at a forwarder into glog or at a function that drops everything,
 * and sets glog's threshold to match.
 */
#include "App/System/LibraryLog.h"

#include <cstdarg>
#include <string>

#include <glog/logging.h>

extern "C" {
#include <libavutil/log.h>
}

namespace Tessellix::System {
namespace {

void LogFfmpegLine(void* context, int level, const char* format, va_list arguments) {
    // FFmpeg's levels grow as severity falls, so this drops info, verbose and debug lines.
    if (level > AV_LOG_WARNING) {
        return;
    }
    char line[1024];
    int prefix = 1;
    av_log_format_line2(context, level, format, arguments, line, sizeof(line), &prefix);
    std::string text = line;
    // glog ends each record with a line feed of its own.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    if (!text.empty()) {
        LOG(WARNING) << "ffmpeg: " << text;
    }
}

void SilenceFfmpeg(void* /*context*/, int /*level*/, const char* /*format*/, va_list /*arguments*/) {}

}  // namespace

void ConfigureLibraryLogging(bool show) {
    FLAGS_logtostderr = true;
    FLAGS_minloglevel = show ? google::GLOG_INFO : google::GLOG_FATAL;
    av_log_set_callback(show ? LogFfmpegLine : SilenceFfmpeg);
}

}  // namespace Tessellix::System
