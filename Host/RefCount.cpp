/*
 * Forwards boost::intrusive_ptr's hooks, found by argument-dependent lookup, to each object's own
 * count.
 */
#include "Host/RefCount.h"

namespace Quillo {

void intrusive_ptr_add_ref(const IRefCountable* object) {
    object->AddRef();
}

void intrusive_ptr_release(const IRefCountable* object) {
    object->Release();
}

}  // namespace Quillo
