// Marks what the bitstream toolkit's shared library offers to the modules that link it (the
// plug-in, the host-side programs, the tests): on Windows that is the DLL's export table, and only
// what is marked is exported. On Linux the library keeps its default visibility, so the mark there
// changes nothing.
#pragma once

#if defined(_WIN32)
#if defined(QUILLO_CODECPARSERS_BUILDING)
#define QUILLO_CODECPARSERS_API __declspec(dllexport)
#else
#define QUILLO_CODECPARSERS_API __declspec(dllimport)
#endif
#elif defined(QUILLO_CODECPARSERS_BUILDING)
#define QUILLO_CODECPARSERS_API __attribute__((visibility("default")))
#else
#define QUILLO_CODECPARSERS_API
#endif
