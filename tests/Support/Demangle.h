// C++ symbol names as GCC's ABI spells them (ELF and MinGW alike), made readable.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>

#include <cxxabi.h>

namespace Tessellix::Test {

// The demangled form of `name`; `name` itself when it is not a mangled C++ name.
inline std::string Demangle(const std::string& name) {
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> text(
        abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status), &std::free);
    return status == 0 && text ? std::string(text.get()) : name;
}

}  // namespace Tessellix::Test
