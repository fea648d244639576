// The reference-counting interface's layout is part of the host contract: a host compiled against
// the contract's declaration calls these functions through its own vtable slots.
#include "Host/RefCount.h"

#include <gtest/gtest.h>

#include "Host/Blob.h"

namespace Tessellix::Test {

// The interface exactly as the host contract declares it: the protected virtual destructor first,
// then adding, reading and dropping a reference. Not in an anonymous namespace: the compiler would
// know it has no implementation and turn the calls below into pure-virtual calls.
class ContractRefCountable {
public:
    ContractRefCountable(const ContractRefCountable&) = delete;
    ContractRefCountable& operator=(const ContractRefCountable&) = delete;

protected:
    ContractRefCountable() = default;
    virtual ~ContractRefCountable() = default;

public:
    virtual unsigned int AddRef() const = 0;
    virtual unsigned int GetRefCount() const = 0;
    virtual unsigned int Release() const = 0;
};

namespace {

TEST(RefCountTest, VirtualFunctionsSitWhereTheHostContractPutsThem) {
    const boost::intrusive_ptr<Quillo::IBlob> blob = Quillo::BlobFF::Create(4);
    ASSERT_TRUE(blob);
    const boost::intrusive_ptr<Quillo::IBlob> held = blob;
    const Quillo::IRefCountable* object = blob.get();
    ASSERT_EQ(object->GetRefCount(), 2u);
    // What a host does with the object that it got across the library boundary.
    const auto* contract = reinterpret_cast<const ContractRefCountable*>(object);
    EXPECT_EQ(contract->AddRef(), 3u);
    EXPECT_EQ(contract->GetRefCount(), 3u);
    EXPECT_EQ(object->GetRefCount(), 3u);
    EXPECT_EQ(contract->Release(), 2u);
    EXPECT_EQ(object->GetRefCount(), 2u);
}

}  // namespace
}  // namespace Tessellix::Test
