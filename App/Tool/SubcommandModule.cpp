#include "App/Tool/SubcommandModule.h"

#include <dlfcn.h>
#include <unistd.h>

#include <limits.h>
#include <cstdio>
#include <string>
#include <vector>

namespace Tessellix::Tool {
namespace {

#define TESSELLIX_STRINGIFY_(name) #name
#define TESSELLIX_STRINGIFY(name) TESSELLIX_STRINGIFY_(name)

#ifndef TESSELLIX_MODULE_DIR_FROM_BIN
#define TESSELLIX_MODULE_DIR_FROM_BIN "../lib/tessellix"
#endif

// The modules are built into lib/tessellix beside the tool's bin folder, and installed into the
// library folder's tessellix/ (which the build tells as a path from the installed tool's folder).
std::string ModulePath(const std::string& name) {
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string folder = ".";
    if (length > 0) {
        folder.assign(self, static_cast<std::size_t>(length));
        folder.erase(folder.rfind('/') == std::string::npos ? 0 : folder.rfind('/'));
    }
    const std::string file = "/tessellix_" + name + ".so";
    const std::string installed = folder + "/" + TESSELLIX_MODULE_DIR_FROM_BIN + file;
    return access(installed.c_str(), F_OK) == 0 ? installed : folder + "/../lib/tessellix" + file;
}

}  // namespace

int RunSubcommandModule(const std::string& module, const std::string& command,
                        const std::vector<std::string>& args) {
    const std::string path = ModulePath(module);
    // Never unloaded: the process ends soon after the command, and static destructors of the
    // module's libraries must not run before theirs. Bound lazily, as a program's own libraries
    // are: binding every symbol of libavcodec's hundred libraries up front costs a millisecond.
    void* library = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "tessellix: %s: cannot load the command's module: %s\n", command.c_str(),
                     dlerror());
        return 1;
    }
    auto* entry = reinterpret_cast<TessellixSubcommandEntry*>(
        dlsym(library, TESSELLIX_STRINGIFY(TESSELLIX_SUBCOMMAND_ENTRY)));
    if (entry == nullptr) {
        std::fprintf(stderr, "tessellix: %s: %s has no command entry\n", command.c_str(), path.c_str());
        return 1;
    }
    std::vector<const char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& arg : args) {
        argv.push_back(arg.c_str());
    }
    argv.push_back(nullptr);
    return entry(static_cast<int>(args.size()), argv.data());
}

}  // namespace Tessellix::Tool
