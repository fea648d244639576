/*
 * Appends big-endian fields to one growing byte vector and frames them as boxes. The wider integer
 * writers split their value down to U8, high half first. BeginBox leaves a zero size and returns
 * the box's start as a token, and EndBox fills the size in once the content is known.
 * WriteTransformProperty uses this framing to write one display transform as one box.
 */
#include "App/Heif/ByteWriter.h"

#include <stdexcept>

namespace Tessellix::Heif {

void ByteWriter::U16(uint32_t value) {
    U8(value >> 8);
    U8(value);
}

void ByteWriter::U32(uint32_t value) {
    U16(value >> 16);
    U16(value);
}

void ByteWriter::U64(uint64_t value) {
    U32(static_cast<uint32_t>(value >> 32));
    U32(static_cast<uint32_t>(value));
}

void ByteWriter::Unsigned(uint64_t value, int bytes) {
    if (bytes == 4) {
        U32(static_cast<uint32_t>(value));
    } else if (bytes == 8) {
        U64(value);
    } else if (bytes != 0) {
        throw std::logic_error("unsupported field width");
    }
}

void ByteWriter::FourCC(const char* code) {
    Bytes(code, 4);
}

void ByteWriter::Bytes(const void* data, std::size_t size) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    m_bytes.insert(m_bytes.end(), bytes, bytes + size);
}

void ByteWriter::CString(const std::string& text) {
    // The extra byte is the terminating zero that c_str() guarantees.
    Bytes(text.c_str(), text.size() + 1);
}

std::size_t ByteWriter::BeginBox(const char* type) {
    const std::size_t token = m_bytes.size();
    U32(0);
    FourCC(type);
    return token;
}

std::size_t ByteWriter::BeginFullBox(const char* type, uint8_t version, uint32_t flags) {
    const std::size_t token = BeginBox(type);
    U32(static_cast<uint32_t>(version) << 24 | (flags & 0xffffff));
    return token;
}

void ByteWriter::EndBox(std::size_t token) {
    // The size runs from the token to the current end, header included, so a box must be closed
    // after its inner boxes and before anything that follows it.
    const std::size_t size = m_bytes.size() - token;
    if (size > 0xffffffffu) {
        throw std::length_error("box too large");
    }
    // A size of 20 is written over the placeholder as 0, 0, 0, 20.
    for (int i = 0; i < 4; ++i) {
        m_bytes[token + i] = static_cast<uint8_t>(size >> (24 - 8 * i));
    }
}

void WriteTransformProperty(ByteWriter& out, const HeifTransform& transform) {
    switch (transform.kind) {
        case HeifTransform::Crop: {
            const std::size_t box = out.BeginBox("clap");
            const HeifClap& clap = transform.crop;
            for (uint32_t field :
                 {clap.widthN, clap.widthD, clap.heightN, clap.heightD, static_cast<uint32_t>(clap.horizOffN),
                  clap.horizOffD, static_cast<uint32_t>(clap.vertOffN), clap.vertOffD}) {
                out.U32(field);
            }
            out.EndBox(box);
            break;
        }
        case HeifTransform::Turn: {
            const std::size_t box = out.BeginBox("irot");
            // The box holds quarter turns in two bits: 90 becomes 1 and 270 becomes 3.
            out.U8(static_cast<uint32_t>(transform.rotation / 90) & 3);
            out.EndBox(box);
            break;
        }
        case HeifTransform::Mirror: {
            const std::size_t box = out.BeginBox("imir");
            out.U8(static_cast<uint32_t>(transform.mirrorAxis) & 1);
            out.EndBox(box);
            break;
        }
    }
}

}  // namespace Tessellix::Heif
