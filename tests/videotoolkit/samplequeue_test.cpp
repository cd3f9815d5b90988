/*
 * Checks the sample queue on one thread: the order samples come out, and which ones a full live
 * queue drops and how Push reports it. It also checks the reference each stored image holds and
 * hands to the caller in Pop, and how Stop changes Push, Pop and WaitUntilEmpty. The fixture gives
 * each image one test-owned reference and releases it in TearDown. Every count checked here is
 * therefore that 1 plus the queue's share.
 */
#include "videotoolkit/samplequeue.h"

#include <gtest/gtest.h>

#include <vector>

#include "pipelinetesthelpers.h"
#include "videotoolkit/image.h"

using CVI = CVideoToolkitInterface;
using CQueue = CVideoToolkit::CSampleQueue;

namespace {

class SampleQueueTest : public testing::Test
{
protected:
    // A new image with the test's reference, released in TearDown.
    CVI::CImage* NewImage()
    {
        CVI::CImage* image =
            CVideoToolkit::CImageImplementation::Create(CVI::pfGray, CVI::ppUInt8, 2, 2, &m_pool);
        image->AddRef();
        m_images.push_back(image);
        return image;
    }

    void TearDown() override
    {
        for (CVI::CImage* image : m_images)
            image->Release();
    }

    CBlockPool m_pool;
    std::vector<CVI::CImage*> m_images;
};

// One table row: the frame numbers pushed in order, what each Push must return (false when that
// push made the live queue drop its oldest sample), and the numbers Pop must yield.
struct CPushPopCase
{
    const char* name;
    CQueue::Mode mode;
    uint32_t capacity;
    std::vector<uint32_t> pushed;
    std::vector<bool> pushResults;
    std::vector<uint32_t> popped;
};

const CPushPopCase kPushPopCases[] = {
    {"fifo", CQueue::Mode::KeepAllFrames, 3, {5, 6, 7}, {true, true, true}, {5, 6, 7}},
    {"live capacity 1 keeps the newest", CQueue::Mode::Live, 1, {1, 2}, {true, false}, {2}},
    {"live capacity 2 drops the oldest",
     CQueue::Mode::Live,
     2,
     {1, 2, 3},
     {true, true, false},
     {2, 3}},
    {"live drops repeatedly",
     CQueue::Mode::Live,
     2,
     {1, 2, 3, 4, 5},
     {true, true, false, false, false},
     {4, 5}},
    {"capacity 0 counts as 1", CQueue::Mode::Live, 0, {8, 9}, {true, false}, {9}},
};

} // namespace

TEST_F(SampleQueueTest, PushPopOrderAndLiveDropping)
{
    for (const CPushPopCase& c : kPushPopCases) {
        SCOPED_TRACE(c.name);
        CQueue queue(c.mode, c.capacity);
        std::vector<CVI::CImage*> images;
        for (size_t i = 0; i < c.pushed.size(); ++i) {
            images.push_back(NewImage());
            EXPECT_EQ(queue.Push(images.back(), c.pushed[i]), c.pushResults[i]);
        }
        // Dropped is pushes minus pops: in "live drops repeatedly" 5 - 2 = 3. In the following
        // loop only the last popped.size() images are still stored, so there images 3 and 4 read 2
        // and images 0 to 2 read 1.
        EXPECT_EQ(queue.GetDroppedCount(), c.pushed.size() - c.popped.size());
        // Dropped samples gave their reference back; the stored ones hold one each.
        for (size_t i = 0; i < images.size(); ++i)
            EXPECT_EQ(images[i]->GetRefCount(), i + c.popped.size() >= images.size() ? 2u : 1u);

        for (uint32_t expected : c.popped) {
            CVI::CImage* image = nullptr;
            uint32_t frame = 0;
            ASSERT_TRUE(queue.Pop(image, frame));
            EXPECT_EQ(frame, expected);
            // The caller now owns the queue's reference.
            EXPECT_EQ(image->GetRefCount(), 2u);
            image->Release();
        }
        EXPECT_EQ(queue.GetSize(), 0u);
    }
}

TEST_F(SampleQueueTest, StoppedQueueRefusesPopAndReleasesTheRestAtDestruction)
{
    CVI::CImage* a = NewImage();
    CVI::CImage* b = NewImage();
    {
        CQueue queue(CQueue::Mode::KeepAllFrames, 2);
        ASSERT_TRUE(queue.Push(a, 1));
        ASSERT_TRUE(queue.Push(b, 2));
        queue.Stop();
        // A non-null marker and a set frame number show that a refused Pop writes neither output.
        CVI::CImage* image = reinterpret_cast<CVI::CImage*>(0x1);
        uint32_t frame = 1234;
        EXPECT_FALSE(queue.Pop(image, frame));
        EXPECT_EQ(image, reinterpret_cast<CVI::CImage*>(0x1));
        EXPECT_EQ(frame, 1234u);
        EXPECT_EQ(queue.WaitUntilEmpty(), CQueue::WaitResult::Stopped);
        // Keep-all-frames push after Stop returns at once, stores nothing, takes no reference.
        CVI::CImage* c = NewImage();
        EXPECT_TRUE(queue.Push(c, 3));
        EXPECT_EQ(c->GetRefCount(), 1u);
        EXPECT_EQ(queue.GetSize(), 2u);
        EXPECT_EQ(a->GetRefCount(), 2u);
    }
    // Destroying the stopped queue gave back the two references it still held.
    EXPECT_EQ(a->GetRefCount(), 1u);
    EXPECT_EQ(b->GetRefCount(), 1u);
}

TEST_F(SampleQueueTest, LiveQueueStillStoresAfterStop)
{
    CQueue queue(CQueue::Mode::Live, 1);
    queue.Stop();
    CVI::CImage* a = NewImage();
    CVI::CImage* b = NewImage();
    // A live queue still stores after Stop: b replaces a, so a is back to the test's single
    // reference while b also holds the queue's; the false reports the drop.
    EXPECT_TRUE(queue.Push(a, 1));
    EXPECT_FALSE(queue.Push(b, 2));
    EXPECT_EQ(a->GetRefCount(), 1u);
    EXPECT_EQ(b->GetRefCount(), 2u);
}
