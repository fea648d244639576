// Marks the plug-in's two entry points for export; everything else in the plug-in is hidden.
#pragma once

#if defined(_WIN32)
#if defined(TESSELLIX_BUILDING_PLUGIN)
#define TESSELLIX_API __declspec(dllexport)
#else
#define TESSELLIX_API __declspec(dllimport)
#endif
#else
#define TESSELLIX_API __attribute__((visibility("default")))
#endif
