/*
 * Provides byte blobs whose memory is owned by FFmpeg's reference-counted buffers. Both Create
 * overloads allocate a fresh buffer, the copying one by filling the blob that the other returns,
 * while Wrap takes a further reference to a buffer that already exists. Each path ends in the same
 * blob class, and failures come back as null.
 */
#include "Host/Blob.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
}

#include "Host/FFmpegOwners.h"

namespace Quillo {

namespace {

// A view of bytes inside a reference-counted FFmpeg buffer; the blob holds its own reference.
class BlobOnBuffer final : public IBlob {
    QUILLO_IMPLEMENT_REFCOUNT
public:
    BlobOnBuffer(AVBufferRefPtr buffer, unsigned char* data, std::size_t size)
        : m_buffer(std::move(buffer)), m_data(data), m_size(size) {}

    const unsigned char* GetBytes() const override { return m_data; }
    unsigned char* GetWritableBytes() override { return m_data; }
    std::size_t GetSize() const override { return m_size; }

private:
    ~BlobOnBuffer() override = default;

    // Keeps the memory behind m_data alive; m_data may point into the middle of the buffer.
    AVBufferRefPtr m_buffer;
    unsigned char* m_data;
    std::size_t m_size;
};

}  // namespace

boost::intrusive_ptr<IBlob> BlobFF::Create(std::size_t size) {
    // Without this check the sum below could wrap round to a tiny allocation.
    if (size > std::numeric_limits<std::size_t>::max() - AV_INPUT_BUFFER_PADDING_SIZE) {
        return nullptr;
    }
    AVBufferRefPtr buffer(av_buffer_allocz(size + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!buffer) {
        return nullptr;
    }
    // Read before the move: argument evaluation order is unspecified, so `buffer` might already be
    // empty inside the call below.
    unsigned char* data = buffer->data;
    return new BlobOnBuffer(std::move(buffer), data, size);
}

boost::intrusive_ptr<IBlob> BlobFF::Create(const unsigned char* bytes, std::size_t size) {
    if (bytes == nullptr && size != 0) {
        return nullptr;
    }
    boost::intrusive_ptr<IBlob> blob = Create(size);
    if (blob && size != 0) {
        std::memcpy(blob->GetWritableBytes(), bytes, size);
    }
    return blob;
}

boost::intrusive_ptr<IBlob> BlobFF::Wrap(const AVBufferRef* buffer, unsigned char* data, std::size_t size) {
    if (buffer == nullptr || data == nullptr) {
        return nullptr;
    }
    // Compare as addresses: a pointer outside the buffer may not be subtracted from one inside it.
    const auto begin = reinterpret_cast<std::uintptr_t>(buffer->data);
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    // The offset is tested before it is subtracted from the buffer size, so nothing wraps. In a
    // 100-byte buffer at offset 40, size 60 passes and 61 fails.
    if (start < begin || start - begin > buffer->size || size > buffer->size - (start - begin)) {
        return nullptr;
    }
    AVBufferRefPtr reference(av_buffer_ref(buffer));
    if (!reference) {
        return nullptr;
    }
    return new BlobOnBuffer(std::move(reference), data, size);
}

}  // namespace Quillo
