// A shared library loaded by its path, as a host loads a plug-in: LoadLibrary and GetProcAddress on
// Windows, dlopen and dlsym elsewhere. Unloaded when the object goes.
#pragma once

#include <string>

namespace Tessellix::Test {

class LoadedLibrary {
public:
    explicit LoadedLibrary(const std::string& path);
    ~LoadedLibrary();
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;

    bool IsLoaded() const { return m_handle != nullptr; }
    // Why the load or the last look-up failed, as the system says it.
    const std::string& Error() const { return m_error; }

    // The address of the exported symbol `name` (as the export table spells it), null when absent.
    template <class Function>
    Function* Find(const std::string& name) {
        return reinterpret_cast<Function*>(Address(name));
    }

private:
    void (*Address(const std::string& name))();

    void* m_handle = nullptr;
    std::string m_error;
};

}  // namespace Tessellix::Test
