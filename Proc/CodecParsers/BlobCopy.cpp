/*
 * Creates blobs through BlobFF and passes each result through one null check, so callers never
 * receive a null blob.
 */
#include "Proc/CodecParsers/BlobCopy.h"

#include "Proc/Errors/Exceptions.h"

namespace Quillo::Proc::CodecParsers {

namespace {

// A template, so that mutable and const blob pointers share the check and keep their own type.
template <class Blob>
Blob Refused(Blob blob) {
    if (!blob) {
        QUILLO_THROW(Exception, "Can't create BlobFF");
    }
    return blob;
}

}  // namespace

boost::intrusive_ptr<IBlob> CreateBlobOfSize(std::size_t size) {
    return Refused(BlobFF::Create(size));
}

boost::intrusive_ptr<const IBlob> CopyToBlob(const unsigned char* bytes, std::size_t size) {
    return Refused(boost::intrusive_ptr<const IBlob>(BlobFF::Create(bytes, size)));
}

boost::intrusive_ptr<const IBlob> CopyToBlob(const std::string& bytes) {
    return CopyToBlob(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

}  // namespace Quillo::Proc::CodecParsers
