// Whether this test program is built with a sanitizer runtime (ASan, TSan, MSan). Such a runtime
// maps terabytes of shadow address space at start, so a test that limits the address space
// (RLIMIT_AS, prlimit --as) cannot run under it, and it keeps freed memory in quarantine.
#pragma once

namespace Tessellix::Test {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kUnderSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool kUnderSanitizer = true;
#else
constexpr bool kUnderSanitizer = false;
#endif
#else
constexpr bool kUnderSanitizer = false;
#endif

}  // namespace Tessellix::Test
