#include "App/Files/KeptOutput.h"

#include <filesystem>

#include "App/Files/AtomicFile.h"
#include "App/System/QuotedName.h"

namespace Tessellix::Files {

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
    return KeptAsItIs(output, AtomicFile::KeepsExistingFiles(), note);
}

}  // namespace Tessellix::Files
