#include "App/Tool/CommandRunner.h"

#include <cstdarg>
#include <cstdio>
#include <filesystem>

#include <glog/logging.h>
#include <boost/exception/diagnostic_information.hpp>

#include "App/Files/AtomicFile.h"
#include "App/Image/ImageError.h"
#include "App/System/QuotedName.h"
#include "App/System/Resources.h"
#include "Proc/Errors/Exceptions.h"

extern "C" {
#include <libavutil/log.h>
}

namespace Tessellix::Tool {
namespace {

void LogFfmpegLine(void* context, int level, const char* format, va_list arguments) {
    if (level > AV_LOG_WARNING) {
        return;
    }
    char line[1024];
    int prefix = 1;
    av_log_format_line2(context, level, format, arguments, line, sizeof(line), &prefix);
    std::string text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    if (!text.empty()) {
        LOG(WARNING) << "ffmpeg: " << text;
    }
}

void SilenceFfmpeg(void* /*context*/, int /*level*/, const char* /*format*/, va_list /*arguments*/) {}

}  // namespace

std::string FailureLine(const std::exception& failure) {
    return Quillo::Proc::MessageOf(failure);
}

std::string FailureDetails(const std::exception& failure) {
    if (const auto* fileFailure = dynamic_cast<const FileFailure*>(&failure)) {
        return fileFailure->Details();
    }
    return boost::diagnostic_information(failure);
}

namespace {

// Every occurrence of `from` in `text` replaced by `to`.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; !from.empty() && (at = text.find(from, at)) != std::string::npos;
         at += to.size()) {
        text.replace(at, from.size(), to);
    }
    return text;
}

std::string NamedOnce(const std::string& file, const std::exception& cause, const std::string& openedAs) {
    // The name is quoted before the message is cut to its first line: a line feed in a name is the
    // name's, not the end of the message.
    const std::string name = System::QuotedName(file);
    std::string text = cause.what();
    if (name != file) {
        text = Replaced(text, file, name);
    }
    std::string line = Replaced(text.substr(0, text.find('\n')), openedAs, name);
    // The readers name their file already ("photo.heic: 'ftyp' box: ..."), and a failed output is
    // the output's, not the input's.
    if (line.compare(0, name.size() + 2, name + ": ") == 0 ||
        dynamic_cast<const Image::OutputError*>(&cause)) {
        return line;
    }
    return name + ": " + line;
}

}  // namespace

FileFailure::FileFailure(const std::string& file, const std::exception& cause, const std::string& openedAs)
    : std::runtime_error(NamedOnce(file, cause, openedAs)), m_details(FailureDetails(cause)) {}

FileFailure::FileFailure(const std::string& line, const std::string& details)
    : std::runtime_error(line), m_details(details) {}

FileFailure FileFailure::Told(const std::string& line, const std::string& details) {
    return FileFailure(line, details);
}

bool KeptAsItIs(const std::string& output, bool keep, const std::function<void(const std::string&)>& note) {
    if (output == "-" || !keep) {
        return false;
    }
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(output, error))) {
        return false;
    }
    note("tessellix: " + System::QuotedName(output) + " exists; kept it as it is (--no-clobber)");
    return true;
}

bool KeptAsItIs(const std::string& output, const std::function<void(const std::string&)>& note) {
    return KeptAsItIs(output, Files::AtomicFile::KeepsExistingFiles(), note);
}

void ForFile(const std::string& file, const std::function<void()>& work, const std::string& openedAs) {
    try {
        work();
    } catch (const FileFailure&) {
        throw;
    } catch (const UsageError&) {
        throw;
    } catch (const std::exception& failure) {
        throw FileFailure(file == "-" ? "standard input" : file, failure, openedAs);
    }
}

void ConfigureLibraryLogging(bool verbose) {
    FLAGS_logtostderr = true;
    FLAGS_minloglevel = verbose ? google::GLOG_INFO : google::GLOG_FATAL;
    av_log_set_callback(verbose ? LogFfmpegLine : SilenceFfmpeg);
}

int RunCommand(const CommandSpec& spec, const std::vector<std::string>& args, std::ostream& out,
               std::ostream& err, const std::function<int(const CommandLine&)>& body) {
    bool verbose = VerboseFromEnvironment();
    System::FitAllocatorToAddressSpace();
    try {
        const CommandLine line(args, spec.valued, spec.flags);
        verbose = line.Verbose();
        ConfigureLibraryLogging(verbose);
        if (line.WantsHelp()) {
            out << spec.help << "\n" << kExitStatusHelp;
            return kExitSuccess;
        }
        return body(line);
    } catch (const UsageError& error) {
        out.flush();
        err << "tessellix " << spec.name << ": " << FailureLine(error) << " (see tessellix " << spec.name
            << " --help)\n";
        return kExitUsage;
    } catch (const std::exception& error) {
        out.flush();
        err << "tessellix: " << FailureLine(error) << "\n";
        if (verbose) {
            err << FailureDetails(error);
        }
        return kExitFailure;
    }
}

}  // namespace Tessellix::Tool
