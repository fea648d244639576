// A folder in which no file can be created, for tests of outputs that cannot be written: a scratch
// folder without write permission, or, for root (whom permissions do not stop), /sys, where no
// program may create a file. Nothing when neither refuses a file here.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "tests/Support/TestData.h"

namespace Tessellix::Test {

inline std::optional<std::string> UnwritableFolder() {
    std::string folder = "/sys";
    if (::geteuid() != 0) {
        folder = ScratchPath("unwritable");
        std::filesystem::create_directories(folder);
        std::filesystem::permissions(folder,
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    }
    const std::string probe = folder + "/.probe";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
        ::close(fd);
        ::unlink(probe.c_str());
        return std::nullopt;
    }
    return folder;
}

}  // namespace Tessellix::Test
