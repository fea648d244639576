// Byte blobs on FFmpeg buffers.
#pragma once

#include <cstddef>

#include "Host/HostExport.h"
#include "Host/RefCount.h"

extern "C" {
struct AVBufferRef;
}

namespace Quillo {

class IBlob : public virtual IRefCountable {
public:
    virtual const unsigned char* GetBytes() const = 0;
    virtual unsigned char* GetWritableBytes() = 0;
    virtual std::size_t GetSize() const = 0;
};

// Blobs whose bytes live in an FFmpeg buffer. Every blob made here is followed by
// AV_INPUT_BUFFER_PADDING_SIZE zero bytes, so its bytes may be handed to FFmpeg's parsers.
class QUILLO_HOST_API BlobFF {
public:
    // A new blob of `size` bytes (zeroed), or null when the memory cannot be had. Size 0 gives
    // an empty blob, not null.
    static boost::intrusive_ptr<IBlob> Create(std::size_t size);
    // A new blob holding a copy of `size` bytes at `bytes`, or null when the memory cannot be had
    // (or `bytes` is null with a non-zero size).
    static boost::intrusive_ptr<IBlob> Create(const unsigned char* bytes, std::size_t size);
    // A blob over `size` bytes at `data` inside `buffer`, which it references (not copies); null
    // when the range does not lie inside the buffer.
    static boost::intrusive_ptr<IBlob> Wrap(const AVBufferRef* buffer, unsigned char* data, std::size_t size);
};

}  // namespace Quillo
