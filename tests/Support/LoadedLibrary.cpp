#include "tests/Support/LoadedLibrary.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace Tessellix::Test {

#if defined(_WIN32)

namespace {

std::string LastError() {
    const DWORD code = GetLastError();
    char* text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = length != 0 ? std::string(text, length) : "error " + std::to_string(code);
    LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
        message.pop_back();
    }
    return message;
}

}  // namespace

LoadedLibrary::LoadedLibrary(const std::string& path) {
    // The loader takes backslashes only; a path from the build (forward slashes) means the same.
    std::string windowsPath = path;
    for (char& character : windowsPath) {
        if (character == '/') {
            character = '\\';
        }
    }
    m_handle = LoadLibraryA(windowsPath.c_str());
    if (m_handle == nullptr) {
        m_error = windowsPath + ": " + LastError();
    }
}

LoadedLibrary::~LoadedLibrary() {
    if (m_handle != nullptr) {
        FreeLibrary(static_cast<HMODULE>(m_handle));
    }
}

void (*LoadedLibrary::Address(const std::string& name))() {
    if (m_handle == nullptr) {
        return nullptr;
    }
    const FARPROC address = GetProcAddress(static_cast<HMODULE>(m_handle), name.c_str());
    if (address == nullptr) {
        m_error = name + ": " + LastError();
    }
    return reinterpret_cast<void (*)()>(address);
}

#else

LoadedLibrary::LoadedLibrary(const std::string& path) {
    m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_handle == nullptr) {
        const char* error = dlerror();
        m_error = error != nullptr ? error : path + ": cannot load";
    }
}

LoadedLibrary::~LoadedLibrary() {
    if (m_handle != nullptr) {
        dlclose(m_handle);
    }
}

void (*LoadedLibrary::Address(const std::string& name))() {
    if (m_handle == nullptr) {
        return nullptr;
    }
    dlerror();
    void* const address = dlsym(m_handle, name.c_str());
    if (address == nullptr) {
        const char* error = dlerror();
        m_error = error != nullptr ? error : name + ": not found";
    }
    return reinterpret_cast<void (*)()>(address);
}

#endif

}  // namespace Tessellix::Test
