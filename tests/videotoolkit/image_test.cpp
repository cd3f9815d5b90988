/*
 * Tests image creation, conversion to 8-bit precision, typed accessors, reference counting and
 * block reuse through the block allocators. The conversion test is table driven: each case fills a
 * 32-bit or float image from doubles, converts it to ppUInt8 and compares the bytes with the
 * expected mapping. The lifetime tests rest on Create returning an object with a count of zero.
 * Releasing the last reference gives two blocks, the pixel buffer and the object, back to the
 * pool. The next Create of the same shape picks both up again.
 */
#include "videotoolkit/image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "pipelinetesthelpers.h"

using CVI = CVideoToolkitInterface;
using CImageImpl = CVideoToolkit::CImageImplementation;

namespace {

// Holds one reference for the test's scope.
struct CImageRef
{
    // A fresh image from Create has a count of zero, so this reference brings it to one and the
    // destructor returns it to its allocator. Null is skipped so a failed Create reaches the
    // following ASSERT instead of dereferencing.
    explicit CImageRef(CVI::CImage* image) : p(image)
    {
        if (p)
            p->AddRef();
    }
    ~CImageRef()
    {
        if (p)
            p->Release();
    }
    CVI::CImage* operator->() const { return p; }
    // Public so tests can compare identities and can release early and clear it, which stops the
    // destructor from releasing a second time.
    CVI::CImage* p;
};

// One row of the conversion table. The values count must equal width * height * channels; the test
// checks this before any write.
struct CConversionCase
{
    const char* name;
    CVI::CImageFormat format;
    CVI::CPrecision precision;
    uint32_t width, height;
    std::vector<double> values; // channel values, converted to the precision's type
    // Bytes in channel order, compared against the start of the converted buffer.
    std::vector<uint8_t> expected;
};

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Worked rows: in 0..1, 0.25 * 255 = 63.75 gives 64, so floats round to nearest. In -2..2, 0 gives
// 2 * 255 / 4 = 127.5, which becomes 128. For uint32 10..13, 11 gives 1 * 255 / 3 = 85, truncated.
// 4294967295 * 255 needs more than 32 bits. For RGBX 100..300, 200 gives 100 * 255 / 200 = 127.5,
// which truncates to 127.
const CConversionCase kConversionCases[] = {
    {"float 0..1 to bytes, 0.5 rounds up to 128",
     CVI::pfRGB,
     CVI::ppFloat,
     2,
     2,
     {0.0, 0.25, 0.5, 0.75, 1.0, 0.1, 0.8, 0.5, 0.5, 0.0, 1.0, 0.2},
     {0, 64, 128, 191, 255, 26, 204, 128, 128, 0, 255, 51}},
    {"float range is stretched", CVI::pfGray, CVI::ppFloat, 3, 1, {-2.0, 0.0, 2.0}, {0, 128, 255}},
    {"uint32 truncates (v - min) * 255 / range",
     CVI::pfGray,
     CVI::ppUInt32,
     4,
     1,
     {10, 11, 12, 13},
     {0, 85, 170, 255}},
    {"uint32 uses 64-bit products", CVI::pfGray, CVI::ppUInt32, 2, 1, {0, 4294967295.0}, {0, 255}},
    {"uint32 all equal gives zeros",
     CVI::pfRGB,
     CVI::ppUInt32,
     2,
     1,
     {7, 7, 7, 7, 7, 7},
     {0, 0, 0, 0, 0, 0}},
    {"float all equal gives zeros", CVI::pfGray, CVI::ppFloat, 2, 1, {3.5, 3.5}, {0, 0}},
    // The fourth channel takes no part in the range; values outside it are clamped, not wrapped.
    {"rgbx fourth channel ignored for the range",
     CVI::pfRGBX,
     CVI::ppUInt32,
     2,
     1,
     {100, 200, 300, 0, 300, 200, 100, 1000},
     {0, 127, 255, 0, 255, 127, 0, 255}},
    {"rgbx float fourth channel clamped",
     CVI::pfRGBX,
     CVI::ppFloat,
     1,
     1,
     {0.0, 1.0, 0.5, -3.0},
     {0, 255, 128, 0}},
    // A NaN neither flattens the range nor turns into an arbitrary byte.
    {"float NaN maps to the smallest value",
     CVI::pfGray,
     CVI::ppFloat,
     3,
     1,
     {kNaN, 0.0, 1.0},
     {0, 0, 255}},
};

// Writes each value as float or uint32 according to the precision. It relies on the caller having
// checked that the values fit the buffer. The returned image still has a count of zero.
CVI::CImage* MakeImage(const CConversionCase& c, CBlockAllocatorInterface* allocator)
{
    CVI::CImage* image = CImageImpl::Create(c.format, c.precision, c.width, c.height, allocator);
    if (!image)
        return nullptr;
    for (size_t i = 0; i < c.values.size(); ++i) {
        if (c.precision == CVI::ppFloat)
            image->GetDataFloat()[i] = float(c.values[i]);
        else
            image->GetDataUInt32()[i] = uint32_t(c.values[i]);
    }
    return image;
}

} // namespace

TEST(ImageConvert, MapsWideChannelsToBytes)
{
    CBlockPool pool;
    for (const CConversionCase& c : kConversionCases) {
        SCOPED_TRACE(c.name);
        // Both wide precisions use 4-byte channels, so buffer bytes / 4 is the channel count that
        // MakeImage will write.
        ASSERT_EQ(c.values.size(),
                  CVI::GetBufferSize(c.format, c.precision, c.width, c.height) / 4);
        CImageRef source(MakeImage(c, &pool));
        ASSERT_NE(source.p, nullptr);
        // Convert must produce a distinct image with the same format, size and allocator, holding
        // only the bytes given in the case.
        CImageRef converted(source->Convert(CVI::ppUInt8));
        ASSERT_NE(converted.p, nullptr);
        ASSERT_NE(converted.p, source.p);
        EXPECT_EQ(converted->GetFormat(), c.format);
        EXPECT_EQ(converted->GetPrecision(), CVI::ppUInt8);
        EXPECT_EQ(converted->GetWidth(), c.width);
        EXPECT_EQ(converted->GetHeight(), c.height);
        EXPECT_EQ(converted->GetAllocator(), &pool);
        std::vector<uint8_t> bytes(converted->GetDataUInt8(),
                                   converted->GetDataUInt8() + c.expected.size());
        EXPECT_EQ(bytes, c.expected);
    }
}

// Converting an 8-bit image to ppUInt8 hands back the same pointer without adding a reference, so
// the count stays 1. Every other target returns null and logs one error: three refusals, three
// messages.
TEST(ImageConvert, EightBitIsReturnedAsIsAndOtherTargetsAreRefused)
{
    CTraceCapture trace;
    CBlockPool pool;
    CImageRef byteImage(CImageImpl::Create(CVI::pfRGB, CVI::ppUInt8, 2, 2, &pool));
    ASSERT_NE(byteImage.p, nullptr);
    EXPECT_EQ(byteImage->Convert(CVI::ppUInt8), byteImage.p);
    EXPECT_EQ(byteImage->GetRefCount(), 1u);

    CImageRef floatImage(CImageImpl::Create(CVI::pfRGB, CVI::ppFloat, 2, 2, &pool));
    for (CVI::CPrecision target : {CVI::ppFloat, CVI::ppUInt32})
        EXPECT_EQ(floatImage->Convert(target), nullptr);
    EXPECT_EQ(byteImage->Convert(CVI::ppFloat), nullptr);
    EXPECT_EQ(trace.Count(mtError, "Unsupported conversion."), 3u);
}

// Exactly one typed accessor is non-null, the one matching the precision.
TEST(Image, TypedAccessorsMatchThePrecisionOnly)
{
    CBlockPool pool;
    for (CVI::CPrecision precision : {CVI::ppUInt8, CVI::ppUInt32, CVI::ppFloat}) {
        CImageRef image(CImageImpl::Create(CVI::pfGray, precision, 3, 2, &pool));
        ASSERT_NE(image.p, nullptr);
        EXPECT_EQ(image->GetDataUInt8() != nullptr, precision == CVI::ppUInt8);
        EXPECT_EQ(image->GetDataUInt32() != nullptr, precision == CVI::ppUInt32);
        EXPECT_EQ(image->GetDataFloat() != nullptr, precision == CVI::ppFloat);
        EXPECT_EQ(image->GetRefCount(), 1u);
    }
}

// A 4 x 3 RGB byte image has a 36-byte buffer. After the last Release the pool holds two blocks,
// one of them 36 bytes long. The next Create of that shape gets back the same object address and
// buffer and leaves the pool empty.
TEST(Image, ReleaseReturnsBothBlocksAndTheNextImageReusesThem)
{
    CBlockPool pool;
    CVI::CImage* first = CImageImpl::Create(CVI::pfRGB, CVI::ppUInt8, 4, 3, &pool);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetRefCount(), 0u);
    first->AddRef();
    uint8_t* firstData = first->GetDataUInt8();
    for (int i = 0; i < 36; ++i)
        firstData[i] = uint8_t(i * 7);
    EXPECT_EQ(pool.GetPooledBlockCount(), 0u);
    first->Release();
    EXPECT_EQ(pool.GetPooledBlockCount(), 2u);
    EXPECT_EQ(pool.GetPooledBlockCount(36), 1u);

    CImageRef second(CImageImpl::Create(CVI::pfRGB, CVI::ppUInt8, 4, 3, &pool));
    EXPECT_EQ(static_cast<void*>(second.p), static_cast<void*>(first));
    EXPECT_EQ(second->GetDataUInt8(), firstData);
    EXPECT_EQ(pool.GetPooledBlockCount(), 0u);
    // The buffer is not cleared: the earlier picture is still there.
    for (int i = 0; i < 36; ++i)
        ASSERT_EQ(second->GetDataUInt8()[i], uint8_t(i * 7));
}

// Each budget gets a cleared trace, so the single error counted belongs to that budget. With
// budget 1 the pixel buffer that did succeed must be freed again, or Live would stay at one.
TEST(Image, FailedAllocationGivesNullAndLosesNoBlock)
{
    CTraceCapture trace;
    // 0: the pixel buffer fails; 1: the buffer succeeds and the object fails.
    for (int budget : {0, 1}) {
        SCOPED_TRACE(budget);
        CFailingAllocator allocator(budget);
        trace.Clear();
        EXPECT_EQ(CImageImpl::Create(CVI::pfRGB, CVI::ppUInt8, 64, 48, &allocator), nullptr);
        EXPECT_EQ(allocator.Live(), 0);
        EXPECT_EQ(trace.CountErrors(), 1u);
    }
}

// The unknown precision logs the message once. The oversized image is refused without logging that
// message, and neither call leaves a block allocated.
TEST(Image, OversizedOrUnknownPrecisionImagesAreRefused)
{
    CTraceCapture trace;
    CFailingAllocator allocator(100);
    // 65536 x 65536 x 4 x 4 bytes does not fit in the pool's 32-bit block sizes.
    EXPECT_EQ(CImageImpl::Create(CVI::pfRGBX, CVI::ppFloat, 65536, 65536, &allocator), nullptr);
    EXPECT_EQ(CImageImpl::Create(CVI::pfRGB, CVI::CPrecision(7), 2, 2, &allocator), nullptr);
    EXPECT_EQ(allocator.Live(), 0);
    EXPECT_EQ(trace.Count(mtError, "Unsupported precision."), 1u);
}

// Format 9 still yields an image, sized as one channel: 5 * 2 * 4 = 40 bytes for ppUInt32. After
// the early Release, clearing p keeps CImageRef from releasing again.
TEST(Image, UnknownFormatIsReportedAndCountsOneChannel)
{
    CTraceCapture trace;
    CBlockPool pool;
    CImageRef image(CImageImpl::Create(CVI::CImageFormat(9), CVI::ppUInt32, 5, 2, &pool));
    ASSERT_NE(image.p, nullptr);
    EXPECT_GE(trace.Count(mtError, "Assertion failed: Unknown format."), 1u);
    image.p->Release();
    image.p = nullptr;
    EXPECT_EQ(pool.GetPooledBlockCount(5 * 2 * 4), 1u);
}

// Freed blocks are kept by exact size and handed out last-in first-out: a then b freed gives b,
// then a. Size 101 is kept apart from 100. Allocate(0) still gives a non-null block, and FreeAll
// empties every list.
TEST(BlockPool, RecyclesByExactSizeMostRecentFirst)
{
    CBlockPool pool;
    void* a = pool.Allocate(100);
    void* b = pool.Allocate(100);
    void* c = pool.Allocate(101);
    ASSERT_TRUE(a && b && c);
    pool.Free(a, 100);
    pool.Free(b, 100);
    pool.Free(c, 101);
    EXPECT_EQ(pool.GetPooledBlockCount(100), 2u);
    EXPECT_EQ(pool.Allocate(100), b);
    EXPECT_EQ(pool.Allocate(100), a);
    EXPECT_EQ(pool.Allocate(101), c);
    void* zero = pool.Allocate(0);
    EXPECT_NE(zero, nullptr);
    pool.Free(zero, 0);
    pool.Free(a, 100);
    pool.Free(b, 100);
    pool.Free(c, 101);
    pool.FreeAll();
    EXPECT_EQ(pool.GetPooledBlockCount(), 0u);
}
