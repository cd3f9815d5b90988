#include "videotoolkit/countableobject.h"

#include <gtest/gtest.h>

#include "pipelinetesthelpers.h"

namespace {

class CCounted : public CCountableObject
{
public:
    explicit CCounted(int& destroyed) : m_destroyed(destroyed) {}
    void Destroy() override { ++m_destroyed; }

private:
    int& m_destroyed;
};

} // namespace

TEST(CountableObject, LastReleaseDestroysOnceAndAStrayReleaseIsRefused)
{
    CTraceCapture trace;
    int destroyed = 0;
    CCounted object(destroyed); // Destroy only counts, so the object may live on the stack
    EXPECT_EQ(object.GetRefCount(), 0u);
    object.AddRef();
    object.AddRef();
    object.Release();
    EXPECT_EQ(destroyed, 0);
    object.Release();
    EXPECT_EQ(destroyed, 1);
    // A Release without a reference must not wrap the count around.
    object.Release();
    EXPECT_EQ(object.GetRefCount(), 0u);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(trace.Count(mtError, "Assertion failed: RefCount > 0"), 1u);
}
