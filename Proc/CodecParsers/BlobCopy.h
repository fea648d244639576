// Blobs that the toolkit hands back: one place that asks the host's blob factory and refuses its null.
#pragma once

#include <cstddef>
#include <string>

#include <boost/intrusive_ptr.hpp>

#include "Host/Blob.h"
#include "Proc/CodecParsers/CodecParsersExport.h"

namespace Quillo::Proc::CodecParsers {

// A new blob of `size` bytes, uninitialised (BlobFF::Create(size)).
QUILLO_CODECPARSERS_API boost::intrusive_ptr<IBlob> CreateBlobOfSize(std::size_t size);
// A new blob holding a copy of the `size` bytes at `bytes` (BlobFF::Create(bytes, size)).
QUILLO_CODECPARSERS_API boost::intrusive_ptr<const IBlob> CopyToBlob(const unsigned char* bytes,
                                                                     std::size_t size);
QUILLO_CODECPARSERS_API boost::intrusive_ptr<const IBlob> CopyToBlob(const std::string& bytes);
// All three throw Quillo::Exception "Can't create BlobFF" when the factory gives no blob.

}  // namespace Quillo::Proc::CodecParsers
