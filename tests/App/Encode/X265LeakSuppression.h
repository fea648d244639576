// libx265 3.5 keeps 1168 bytes per opened encoder that it never frees (an FFmpeg program that only
// opens and closes the libx265 encoder shows the same), so LeakSanitizer is told to pass over
// allocations made inside libx265. Include once in each test program that opens the encoder.
#pragma once

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libx265.so\n";
}
