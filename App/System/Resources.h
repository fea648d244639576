// What this process may use of the machine: the CPUs it is allowed to run on and the memory that
// is free for it. Thread and job counts default from these, never from the machine's core count
// alone: under `taskset` or a container's limits the two differ.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Tessellix::System {

// CPUs in this process's affinity mask (sched_getaffinity); at least 1.
unsigned AvailableCpus();

// Bytes this process can still allocate without swapping: MemAvailable of /proc/meminfo, lowered
// to what the cgroup's memory.max leaves. 0 when neither can be read (nothing known).
uint64_t AvailableMemory();

// How many pictures needing `peakBytes` each fit in `available` bytes, leaving a quarter of it to
// everything else; at least 1. `available` 0 means unknown: no limit (UINT32_MAX).
unsigned PicturesThatFit(uint64_t available, uint64_t peakBytes);

// Tile threads for the next picture of a batch running `jobs` pictures at once on `cpus`, with
// `remaining` pictures (this one included) not yet started: while every job slot is taken each
// picture gets its share; towards the end, the CPUs the finished slots leave go to the last ones.
unsigned ThreadsPerPicture(unsigned cpus, unsigned jobs, std::size_t remaining);

}  // namespace Tessellix::System
