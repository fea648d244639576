/*
 * Passes strip work on to System::RunInOrder and sets strip size from the picture's bytes alone.
 */
#include "App/Formats/OrderedStrips.h"

#include <algorithm>

#include "App/System/OrderedWork.h"

namespace Tessellix::Formats {
namespace {

constexpr std::size_t kLeastStripInputBytes = 256u << 10;
constexpr std::size_t kMostStripInputBytes = 4u << 20;
// Strips a large picture is cut into: enough to keep a many-core machine busy.
constexpr uint64_t kStripsOfALargePicture = 32;

}  // namespace

void RunOrderedStrips(std::size_t count, unsigned threads,
                      const std::function<StripBytes(std::size_t)>& produce,
                      const std::function<void(std::size_t, StripBytes&)>& consume) {
    System::RunInOrder<StripBytes>(count, threads, produce, consume);
}

std::size_t StripInputBytes(uint64_t pictureBytes) {
    // A 64 MiB picture gets strips of 2 MiB. For 1 MiB the share of 32 KiB is raised to 256 KiB,
    // and for 1 GiB the share of 32 MiB is cut to 4 MiB.
    return static_cast<std::size_t>(std::clamp<uint64_t>(pictureBytes / kStripsOfALargePicture,
                                                         kLeastStripInputBytes, kMostStripInputBytes));
}

}  // namespace Tessellix::Formats
