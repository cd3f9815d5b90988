/*
 * Checks the frame's named slots. Each slot pairs an object with a type identifier, and a lookup
 * hands the object out only under that identifier; GetImage also refuses an object that is not an
 * image. The frame holds one reference per stored object and gives it up on replacement, removal
 * or its own destruction. Images and slot nodes come from the frame's allocator and return to it,
 * and a failing allocator shows that a slot that cannot be stored takes no reference and reports
 * an error.
 */
#include "videotoolkit/frame.h"

#include <gtest/gtest.h>

#include "pipelinetesthelpers.h"
#include "videotoolkit/image.h"

using CVI = CVideoToolkitInterface;
using CFrameImpl = CVideoToolkit::CFrame;

namespace {

// A type identifier that the tests expect the frame to treat as different from its image type.
const CObjectTypeId kOtherType = {{1}};

// Counts its own destruction.
class CTracked : public CCountableObject
{
public:
    explicit CTracked(int& destroyed) : m_destroyed(destroyed) {}
    // Counts in the destructor rather than in Destroy, so the tests create instances with new and
    // expect them deleted when their last reference goes.
    ~CTracked() override { ++m_destroyed; }

private:
    int& m_destroyed;
};

} // namespace

TEST(Frame, LookupsRespectTypeAndNeverCreateSlots)
{
    CBlockPool pool;
    CFrameImpl frame(&pool, 42);
    EXPECT_EQ(frame.GetFrameNumber(), 42u);
    EXPECT_EQ(frame.GetAllocator(), &pool);
    CVI::CImage* image = frame.CreateImage(CVI::pfGray, CVI::ppUInt8, 2, 2);
    ASSERT_NE(image, nullptr);
    frame.SetImage("in", image);

    EXPECT_EQ(frame.GetObjectType("in"), frame.GetImageTypeId());
    EXPECT_EQ(frame.GetImage("in"), image);
    EXPECT_EQ(frame.GetObject("in", frame.GetImageTypeId()), image);
    EXPECT_EQ(frame.GetObject("in", &kOtherType), nullptr);
    EXPECT_EQ(frame.GetObjectType("missing"), nullptr);
    EXPECT_EQ(frame.GetImage("missing"), nullptr);
    EXPECT_EQ(frame.GetObject("missing", &kOtherType), nullptr);
    EXPECT_FALSE(frame.RemoveObject("missing"));
    // Neither the failed lookups nor the failed removal of "missing" added a slot, so only "in"
    // remains.
    EXPECT_EQ(frame.GetSlotCount(), 1u);
}

TEST(Frame, ReplacingAndRemovingSlotsKeepsCountsRight)
{
    CBlockPool pool;
    int destroyed = 0;
    // A new object starts with no references, so b is held by the frame alone once it is stored.
    auto* a = new CTracked(destroyed);
    auto* b = new CTracked(destroyed);
    // The test's own reference keeps a alive after the frame lets go of it.
    a->AddRef(); // the test's own reference
    {
        CFrameImpl frame(&pool, 0);
        frame.SetObject("x", &kOtherType, a);
        EXPECT_EQ(a->GetRefCount(), 2u);
        // Storing the same object again must not free it on the way.
        frame.SetObject("x", &kOtherType, a);
        EXPECT_EQ(a->GetRefCount(), 2u);
        frame.SetObject("x", &kOtherType, b);
        // Replacing a with b drops the frame's reference on a (2 to 1) and takes one on b (0 to
        // 1).
        EXPECT_EQ(a->GetRefCount(), 1u);
        EXPECT_EQ(b->GetRefCount(), 1u);
        EXPECT_EQ(frame.GetObject("x", &kOtherType), b);
        // A null object is a valid slot content.
        frame.SetObject("empty", &kOtherType, nullptr);
        EXPECT_EQ(frame.GetObjectType("empty"), &kOtherType);
        EXPECT_TRUE(frame.RemoveObject("empty"));
        frame.SetObject("y", &kOtherType, a);
        EXPECT_EQ(a->GetRefCount(), 2u);
        EXPECT_TRUE(frame.RemoveObject("y"));
        EXPECT_EQ(a->GetRefCount(), 1u);
        EXPECT_EQ(destroyed, 0);
    }
    // The frame released b, its last holder.
    EXPECT_EQ(destroyed, 1);
    a->Release();
    EXPECT_EQ(destroyed, 2);
}

TEST(Frame, ImagesAreFoundOnlyUnderTheImageType)
{
    CBlockPool pool;
    int destroyed = 0;
    CFrameImpl frame(&pool, 0);
    // Something that is not an image stored under the image identifier is not handed out as one.
    frame.SetObject("fake", frame.GetImageTypeId(), new CTracked(destroyed));
    EXPECT_EQ(frame.GetImage("fake"), nullptr);
    CVI::CImage* image = frame.CreateImage(CVI::pfRGB, CVI::ppUInt8, 1, 1);
    frame.SetObject("img", &kOtherType, image);
    EXPECT_EQ(frame.GetImage("img"), nullptr);
}

TEST(Frame, DestructionReturnsImagesToThePoolAndNodesAreReused)
{
    CBlockPool pool;
    {
        CFrameImpl frame(&pool, 1);
        frame.SetImage("a", frame.CreateImage(CVI::pfRGB, CVI::ppUInt8, 8, 8));
        frame.SetImage("b", frame.CreateImage(CVI::pfGray, CVI::ppFloat, 8, 8));
    }
    const size_t pooled = pool.GetPooledBlockCount();
    // Two images (object + buffer each) and two map nodes.
    EXPECT_EQ(pooled, 6u);
    {
        CFrameImpl frame(&pool, 2);
        frame.SetImage("a", frame.CreateImage(CVI::pfRGB, CVI::ppUInt8, 8, 8));
        frame.SetImage("b", frame.CreateImage(CVI::pfGray, CVI::ppFloat, 8, 8));
        // The second frame takes all six pooled blocks back out for the same sizes, so none is
        // freshly allocated.
        EXPECT_EQ(pool.GetPooledBlockCount(), 0u);
    }
    EXPECT_EQ(pool.GetPooledBlockCount(), pooled);
}

TEST(Frame, SlotNamesOrderByUnsignedBytes)
{
    CBlockPool pool;
    CFrameImpl frame(&pool, 0);
    int destroyed = 0;
    // "\xe9" sorts after "z" as an unsigned byte; both must stay distinct slots.
    frame.SetObject("\xe9", &kOtherType, new CTracked(destroyed));
    frame.SetObject("z", &kOtherType, new CTracked(destroyed));
    frame.SetObject("Z", &kOtherType, new CTracked(destroyed));
    EXPECT_EQ(frame.GetSlotCount(), 3u);
    EXPECT_TRUE(CString("z") < CString("\xe9"));
}

TEST(Frame, SlotThatCannotBeStoredTakesNoReference)
{
    CTraceCapture trace;
    CBlockPool imagePool;
    // Every allocation through this allocator fails, so neither the slot node nor a new image can
    // be made.
    CFailingAllocator noMemory(0);
    CVI::CImage* image =
        CVideoToolkit::CImageImplementation::Create(CVI::pfGray, CVI::ppUInt8, 2, 2, &imagePool);
    image->AddRef();
    {
        CFrameImpl frame(&noMemory, 3);
        frame.SetImage("in", image);
        EXPECT_EQ(frame.GetImage("in"), nullptr);
        EXPECT_EQ(frame.GetSlotCount(), 0u);
        // Only the test's own reference is left, so the failed store took none.
        EXPECT_EQ(image->GetRefCount(), 1u);
        EXPECT_EQ(frame.CreateImage(CVI::pfGray, CVI::ppUInt8, 2, 2), nullptr);
    }
    EXPECT_EQ(image->GetRefCount(), 1u);
    EXPECT_EQ(trace.Count(mtError, "Cannot store frame slot `in'."), 1u);
    image->Release();
}
