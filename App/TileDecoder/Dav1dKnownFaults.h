// The AV1 data that the linked libdav1d is known to decode unsafely, found before dav1d sees it.
//
// libdav1d before 1.1 (Debian 12 ships 1.0.0) ends the process on x86 CPUs that take its AVX-512
// (Ice Lake) code when an 8-bit 4:2:0 frame restores chroma with the Wiener filter in units of 32
// samples and the chroma width leaves a last unit of 33 to 47 samples that starts at an odd
// multiple of 32 (chroma widths 64k+1 to 64k+15, k >= 1): that unit is filtered 64 samples at a
// time with an aligned 64-byte store to an address aligned to 32 only. Whether the unit really
// uses the Wiener filter is coded in the tile data, so every frame whose header allows it
// (Wiener or switchable restoration of a chroma plane) counts. libaom and avifenc never code
// chroma units of 32 (their smallest are 64), so their files are not affected.
//
// Where the library exports its CPU mask (Debian's does), the host keeps it off its AVX-512 code
// for the whole process before the first decoder opens: its AVX2 code decodes the same pictures
// with no fault, at a cost measured at 2 to 7 per cent of the decoding time. Only where that cannot
// be done is the data checked and refused before dav1d sees it.
//
// The frame headers are read as far as the restoration parameters for key and intra-only frames;
// an inter frame's header depends on the frames it refers to and is not read, so in a sequence
// where the fault is possible at all, an inter frame counts as affected.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Tessellix::TileDecoder {

// What of a frame's loop restoration decides the fault.
struct Av1ChromaRestoration {
    unsigned bitDepth = 8;
    bool subsampledX = true;
    bool subsampledY = true;
    unsigned upscaledWidth = 0;   // of the luma plane, after super-resolution
    unsigned chromaUnitSize = 0;  // 0: chroma is not restored
    bool chromaWiener = false;    // a chroma plane's frame type is Wiener or switchable
};

// Whether libdav1d 1.0's AVX-512 Wiener filter faults on such a frame.
bool Dav1dWienerStoreFaults(const Av1ChromaRestoration& frame);

// Whether the linked libdav1d is of a version with the fault and this CPU runs its AVX-512 code.
bool Dav1dWienerFaultPossibleHere();

// Called before any dav1d context is opened: where the fault is possible here, turns off the
// library's AVX-512 code for the process. False when the fault is possible and this could not be
// done, so that the data must be checked with FindDav1dWienerFault.
bool AvoidDav1dWienerFault();

// The first frame of `data` (OBUs) that the fault affects, as the reason it cannot be decoded
// safely; empty when there is none. Reads no more than `size` bytes; data that cannot be read
// is left to dav1d, which refuses it.
std::string FindDav1dWienerFault(const uint8_t* data, std::size_t size);

}  // namespace Tessellix::TileDecoder
