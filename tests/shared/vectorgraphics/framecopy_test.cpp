/*
 * Checks every form of the pixel copies: dispatched, portable, and SSSE3 where the CPU has it.
 * Random 3-byte pixels go into 4-byte pixels, each of which must end in 0xFF. They come back out
 * to 3 bytes exactly, with the fourth byte dropped even when it is changed. Each copy writes into
 * a buffer with guard bytes on both sides, which must stay 0xA5, for pixel counts from zero up to
 * past a frame row.
 */
#include "shared/vectorgraphics/framecopy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using CopyFunction = void (*)(const uint8_t*, uint8_t*, size_t);

struct Form
{
    const char* name;
    CopyFunction in;  // 24 -> 32
    CopyFunction out; // 32 -> 24
    bool (*available)();
};

bool Always()
{
    return true;
}

// The ssse3 form is tested only where HasSsse3 returns true; the other two run everywhere.
const Form kForms[] = {
    {"dispatched", FrameCopy::Copy24To32, FrameCopy::Copy32To24, Always},
    {"portable", FrameCopy::Copy24To32Portable, FrameCopy::Copy32To24Portable, Always},
    {"ssse3", FrameCopy::Copy24To32Ssse3, FrameCopy::Copy32To24Ssse3, FrameCopy::HasSsse3},
};

// Pixel counts around the block sizes of every form (4 and 16 pixels), and a frame-sized run.
const size_t kCounts[] = {0, 1, 2, 3, 4, 5, 7, 15, 16, 17, 31, 32, 33, 47, 63, 64, 65, 640 * 3 + 1};

std::vector<uint8_t> RandomBytes(size_t count, unsigned seed)
{
    // Seeding with the count makes each count's data the same on every run.
    std::mt19937 gen(seed);
    std::vector<uint8_t> bytes(count);
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(gen());
    return bytes;
}

constexpr size_t kGuard = 64;
constexpr uint8_t kGuardByte = 0xA5;

// A buffer with guard bytes on both sides that a copy must leave alone.
struct Guarded
{
    // The vector holds size bytes between two 64-byte guards, and data() skips the front guard.
    explicit Guarded(size_t size) : bytes(size + 2 * kGuard, kGuardByte), size(size) {}
    uint8_t* data() { return bytes.data() + kGuard; }
    bool GuardsIntact() const
    {
        // A single loop checks both guards: bytes[i] in front and bytes[kGuard + size + i] behind.
        for (size_t i = 0; i < kGuard; ++i)
            if (bytes[i] != kGuardByte || bytes[kGuard + size + i] != kGuardByte)
                return false;
        return true;
    }
    std::vector<uint8_t> bytes;
    size_t size;
};

TEST(FrameCopyTest, EveryFormMovesThreeBytesPerPixelAndStaysInsideItsBuffers)
{
    for (const Form& form : kForms) {
        if (!form.available()) {
            std::printf("skipping the %s form: not supported here\n", form.name);
            continue;
        }
        for (size_t count : kCounts) {
            SCOPED_TRACE(std::string(form.name) + " count=" + std::to_string(count));
            const std::vector<uint8_t> frame = RandomBytes(3 * count, unsigned(count));

            Guarded surface(4 * count);
            form.in(frame.data(), surface.data(), count);
            EXPECT_TRUE(surface.GuardsIntact());
            for (size_t i = 0; i < count; ++i) {
                const uint8_t* px = surface.data() + 4 * i;
                ASSERT_EQ(px[0], frame[3 * i]) << i;
                ASSERT_EQ(px[1], frame[3 * i + 1]) << i;
                ASSERT_EQ(px[2], frame[3 * i + 2]) << i;
                ASSERT_EQ(px[3], 0xFF) << i;
            }

            // Back out, with something in the unused byte that must not leak into the frame.
            for (size_t i = 0; i < count; ++i)
                surface.data()[4 * i + 3] = static_cast<uint8_t>(i * 7);
            Guarded back(3 * count);
            form.out(surface.data(), back.data(), count);
            EXPECT_TRUE(back.GuardsIntact());
            // Exactly 3 * count bytes are compared; for count 0 the range is empty and only the
            // guards are checked.
            EXPECT_TRUE(std::equal(frame.begin(), frame.end(), back.data()));
        }
    }
}

} // namespace
