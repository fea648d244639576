// Reference counting of host objects, held through boost::intrusive_ptr.
#pragma once

#include <atomic>

#include <boost/intrusive_ptr.hpp>

#include "Host/HostExport.h"

namespace Quillo {

// Virtual base of every host object that is held by boost::intrusive_ptr. The most derived
// class supplies the count (usually through a RefCountImpl member) and deletes itself when the
// last reference goes.
//
// The order of the virtual functions is the host contract's (the destructor, then adding, reading
// and dropping a reference): across a library boundary the vtable layout is ABI.
class IRefCountable {
protected:
    virtual ~IRefCountable() = default;

public:
    virtual unsigned int AddRef() const = 0;
    virtual unsigned int GetRefCount() const = 0;
    // Returns the count after the release; the object is gone when it returns 0.
    virtual unsigned int Release() const = 0;
};

// The counter that an IRefCountable implementation embeds. The count is atomic, so that
// references may be taken and dropped on several threads at once; the release that reaches 0
// synchronises with every earlier release (acquire-release ordering), so the deleting thread sees
// all writes made through other references.
class RefCountImpl {
public:
    RefCountImpl() = default;
    RefCountImpl(const RefCountImpl&) = delete;
    RefCountImpl& operator=(const RefCountImpl&) = delete;

    unsigned int AddRefImpl() const { return m_count.fetch_add(1, std::memory_order_relaxed) + 1; }
    unsigned int GetRefCountImpl() const { return m_count.load(std::memory_order_acquire); }
    unsigned int ReleaseImpl() const { return m_count.fetch_sub(1, std::memory_order_acq_rel) - 1; }

private:
    mutable std::atomic<unsigned int> m_count{0};
};

QUILLO_HOST_API void intrusive_ptr_add_ref(const IRefCountable* object);
QUILLO_HOST_API void intrusive_ptr_release(const IRefCountable* object);

// Implements the three counting operations of IRefCountable for a final class with a
// RefCountImpl member named m_refCount.
#define QUILLO_IMPLEMENT_REFCOUNT                            \
public:                                                      \
    unsigned int AddRef() const override {                   \
        return m_refCount.AddRefImpl();                      \
    }                                                        \
    unsigned int GetRefCount() const override {              \
        return m_refCount.GetRefCountImpl();                 \
    }                                                        \
    unsigned int Release() const override {                  \
        const unsigned int count = m_refCount.ReleaseImpl(); \
        if (count == 0)                                      \
            delete this;                                     \
        return count;                                        \
    }                                                        \
                                                             \
private:                                                     \
    ::Quillo::RefCountImpl m_refCount;

}  // namespace Quillo
