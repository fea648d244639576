// Marks what the host's shared library offers to the modules that link it: its classes and
// functions defined out of line. On Windows that is the DLL's export table, and only what is
// marked is exported (no copy of a standard-library or Boost template the DLL happens to hold).
// On Linux the library keeps its default visibility, so the mark there changes nothing; the
// modules that include these headers keep their own visibility.
#pragma once

#if defined(_WIN32)
#if defined(QUILLO_HOST_BUILDING)
#define QUILLO_HOST_API __declspec(dllexport)
#else
#define QUILLO_HOST_API __declspec(dllimport)
#endif
#elif defined(QUILLO_HOST_BUILDING)
#define QUILLO_HOST_API __attribute__((visibility("default")))
#else
#define QUILLO_HOST_API
#endif
