#include "Host/Blob.h"

#include <cstdint>
#include <cstring>
#include <limits>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
}

namespace Quillo {

namespace {

// A view of bytes inside a reference-counted FFmpeg buffer; the blob holds its own reference.
class BlobOnBuffer final : public IBlob {
    QUILLO_IMPLEMENT_REFCOUNT
public:
    BlobOnBuffer(AVBufferRef* buffer, unsigned char* data, std::size_t size)
        : m_buffer(buffer), m_data(data), m_size(size) {}

    const unsigned char* GetBytes() const override { return m_data; }
    unsigned char* GetWritableBytes() override { return m_data; }
    std::size_t GetSize() const override { return m_size; }

private:
    ~BlobOnBuffer() override { av_buffer_unref(&m_buffer); }

    AVBufferRef* m_buffer;
    unsigned char* m_data;
    std::size_t m_size;
};

}  // namespace

boost::intrusive_ptr<IBlob> BlobFF::Create(std::size_t size) {
    if (size > std::numeric_limits<std::size_t>::max() - AV_INPUT_BUFFER_PADDING_SIZE) {
        return nullptr;
    }
    AVBufferRef* buffer = av_buffer_allocz(size + AV_INPUT_BUFFER_PADDING_SIZE);
    if (buffer == nullptr) {
        return nullptr;
    }
    return new BlobOnBuffer(buffer, buffer->data, size);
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
    if (start < begin || start - begin > buffer->size || size > buffer->size - (start - begin)) {
        return nullptr;
    }
    AVBufferRef* reference = av_buffer_ref(buffer);
    if (reference == nullptr) {
        return nullptr;
    }
    return new BlobOnBuffer(reference, data, size);
}

}  // namespace Quillo
