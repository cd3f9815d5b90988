/*
 * Exercises CMessageChannel, a named shared-memory block through which sender processes pass
 * size-prefixed records to a single receiver. Tests fork children with the TestHelpers functions
 * so sender and receiver run in separate processes, and use CPipe bytes to order their steps. Each
 * record starts with its size and a sender id that the channel fills in, and MakeRecord derives
 * the rest from a sequence number so the receiver can check content. RawBlock opens the same
 * shared objects by name to write bad header and size fields directly, and a global environment
 * removes shared-memory names that forked or killed children left when the tests end.
 */
#include "shared/messages.h"

#include "platform/namedevent.h"
#include "platform/sharedmemory.h"
#include "processhelpers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <vector>

using namespace TestHelpers;

namespace {

// A record of size bytes: size, sender id (filled by the channel), then a sequence number and a
// byte pattern derived from it.
std::vector<uint8_t> MakeRecord(uint32_t size, uint32_t sequence)
{
    // At least 8 bytes are allocated so the size and sender-id words always fit, even for the
    // undersized records the size test sends; a record of size 4 still carries 4 in its first
    // word.
    std::vector<uint8_t> record(std::max<uint32_t>(size, 8));
    std::memcpy(record.data(), &size, 4);
    // The sequence number and pattern go only into records of 12 bytes or more; for example size
    // 16 with sequence 1 gives bytes 12 to 15 the values 13, 14, 15 and 16.
    if (size >= 12)
        std::memcpy(record.data() + 8, &sequence, 4);
    for (size_t i = 12; i < record.size(); ++i)
        record[i] = static_cast<uint8_t>(sequence + i);
    return record;
}

// Reads a 32-bit word through memcpy, so any offset inside a record or block can be read
// regardless of alignment.
uint32_t U32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Direct access to a channel's shared block, the way a faulty or hostile process would have it.
struct RawBlock
{
    Platform::CSharedMemory memory;
    Platform::CNamedEvent haveMessage;
    explicit RawBlock(const std::string& channel)
    {
        // The shared objects are found by the channel name plus fixed suffixes; the block is
        // opened with the channel's own kBlockSize so the offsets match.
        EXPECT_TRUE(memory.Open(channel + " - Buffer v1", CMessageChannel::kBlockSize));
        EXPECT_TRUE(haveMessage.Open(channel + " - Have Message"));
    }
    uint8_t* Bytes() { return static_cast<uint8_t*>(memory.Data()); }
    // Offset 8 of the block holds the bytes-in-use count that the tests overwrite.
    void SetU32(size_t offset, uint32_t value) { std::memcpy(Bytes() + offset, &value, 4); }
    uint32_t GetU32(size_t offset) { return U32(Bytes() + offset); }
};

// Runs once after all tests, removing names that children killed mid-test could not clean up.
class LeftoverCleanup : public ::testing::Environment
{
public:
    void TearDown() override { RemoveLeftoverSharedObjects(); }
};
// Registering at static initialization needs no custom main; gtest takes ownership of the
// environment.
[[maybe_unused]] auto* const g_cleanup = ::testing::AddGlobalTestEnvironment(new LeftoverCleanup);

} // namespace

TEST(MessageChannel, RecordsArriveInOrderFromAnotherProcessThroughAFullBlock)
{
    const std::string name = UniqueName("kvtest channel order");
    CMessageChannel receiver(name.c_str(), ChannelRole::Receiver, ChannelReport::Verbose);
    ASSERT_TRUE(receiver.IsConnected());

    constexpr uint32_t kCount = 400; // far more than one block holds, so senders wait for room
    // The child opens its own sender after the fork; its exit code tells which step failed: 2 when
    // it could not connect, 3 when a send did not get room within 10000.
    pid_t child = Fork([&] {
        CMessageChannel sender(name.c_str(), ChannelRole::Sender, ChannelReport::Verbose);
        if (!sender.IsConnected())
            return 2;
        for (uint32_t i = 0; i < kCount; ++i) {
            // Sizes cycle through 12 + (i * 37) % 900, so neighbouring records differ in length; i
            // = 25 gives 12 + 925 % 900 = 37.
            std::vector<uint8_t> record = MakeRecord(12 + (i * 37) % 900, i);
            if (!sender.Send(record.data(), 10000))
                return 3;
        }
        return 0;
    });

    uint32_t expected = 0;
    bool intact = true;
    uint32_t senderId = UINT32_MAX;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The loop ends when all records arrived or after 20 seconds, so a lost record shows as a
    // short count instead of a hang.
    while (expected < kCount && std::chrono::steady_clock::now() < deadline) {
        receiver.Receive(
            [&](const uint8_t* record, uint32_t size) {
                std::vector<uint8_t> want = MakeRecord(12 + (expected * 37) % 900, expected);
                if (senderId == UINT32_MAX)
                    senderId = U32(record + 4);
                intact = intact && size == want.size() && U32(record + 4) == senderId &&
                         std::memcmp(record + 8, want.data() + 8, size - 8) == 0;
                ++expected;
            },
            100);
    }
    // The child's exit code is checked first so a failed connect or send is reported as such.
    EXPECT_EQ(Join(child), 0);
    EXPECT_EQ(expected, kCount);
    EXPECT_TRUE(intact) << "records lost, reordered or damaged";
    EXPECT_EQ(senderId, 0u) << "the first sender of a block gets id 0";
}

TEST(MessageChannel, SizeLimitsOfRecordsAndBlock)
{
    const std::string name = UniqueName("kvtest channel sizes");
    CMessageChannel receiver(name.c_str(), ChannelRole::Receiver, ChannelReport::Verbose);
    CMessageChannel sender(name.c_str(), ChannelRole::Sender, ChannelReport::Verbose);
    ASSERT_TRUE(sender.IsConnected());
    // Each further sender on the same channel gets the next id.
    CMessageChannel second(name.c_str(), ChannelRole::Sender, ChannelReport::Verbose);
    EXPECT_EQ(second.GetSenderId(), sender.GetSenderId() + 1);

    // The refused sends write their messages to standard error, captured here until Restore.
    CStderrCapture debugOutput;
    struct Case
    {
        uint32_t size;
        bool accepted;
    };
    // 4081 is the largest accepted size and 4082 is refused, as are 5000, 4 and 0; the Receive
    // after each send empties the block for the next case.
    for (Case c :
         {Case{4082, false}, Case{5000, false}, Case{4, false}, Case{0, false}, Case{4081, true}}) {
        std::vector<uint8_t> record = MakeRecord(c.size, 1);
        EXPECT_EQ(sender.Send(record.data(), 0), c.accepted) << c.size;
        receiver.Receive(nullptr, 0);
    }
    debugOutput.Restore();
    // The captured text must hold the source location prefix and the refusal line that follows it.
    EXPECT_NE(debugOutput.Text().find("messages.cpp("), std::string::npos);
    EXPECT_NE(debugOutput.Text().find("):\tZprava je prisis velka\n"), std::string::npos);
    EXPECT_TRUE(sender.IsConnected()) << "a refused record leaves the channel open";

    // Exactly filling the block (12 + 4000 + 82 = 4094) is fine; one record more waits for room
    // until the time limit, and the channel stays open.
    std::vector<uint8_t> big = MakeRecord(4000, 2);
    std::vector<uint8_t> rest = MakeRecord(82, 3);
    std::vector<uint8_t> more = MakeRecord(8, 4);
    // With a time limit of 0 the first two sends fit at once; the third, given 50, gets no room
    // because nothing was received and returns false.
    EXPECT_TRUE(sender.Send(big.data(), 0));
    EXPECT_TRUE(sender.Send(rest.data(), 0));
    EXPECT_FALSE(sender.Send(more.data(), 50));
    EXPECT_TRUE(sender.IsConnected());
    std::vector<uint32_t> sizes;
    // Receive returns how many records it delivered, here both in the order sent.
    EXPECT_EQ(receiver.Receive([&](const uint8_t*, uint32_t size) { sizes.push_back(size); }, 0),
              2);
    EXPECT_EQ(sizes, (std::vector<uint32_t>{4000, 82}));
    EXPECT_TRUE(sender.Send(more.data(), 0)) << "room again after the receiver emptied the block";
}

TEST(MessageChannel, WaitingSenderGetsRoomWhenTheReceiverEmptiesTheBlock)
{
    const std::string name = UniqueName("kvtest channel room");
    // ready reports whether the child's receiver connected; go holds the child back until the
    // parent has filled the block.
    CPipe ready;
    CPipe go;
    pid_t child = Fork([&] {
        CMessageChannel receiver(name.c_str(), ChannelRole::Receiver, ChannelReport::Verbose);
        ready.Signal(receiver.IsConnected() ? '1' : '0');
        go.Await();
        int total = 0;
        // The child polls at most 50 times with 100 as the wait for the three records and exits
        // with 0 only if all three arrived.
        for (int i = 0; i < 50 && total < 3; ++i)
            total += receiver.Receive(nullptr, 100);
        return total == 3 ? 0 : 1;
    });
    ASSERT_EQ(ready.Await(), '1');
    CMessageChannel sender(name.c_str(), ChannelRole::Sender, ChannelReport::Verbose);
    std::vector<uint8_t> record = MakeRecord(3000, 1);
    // Two 3000-byte records do not fit in the block together, so the next send must wait for the
    // child to empty it.
    EXPECT_TRUE(sender.Send(record.data(), 0));
    go.Signal();
    EXPECT_TRUE(sender.Send(record.data(), -1)) << "waits without limit until there is room";
    EXPECT_TRUE(sender.Send(MakeRecord(8, 2).data(), -1));
    EXPECT_EQ(Join(child), 0);
}

TEST(MessageChannel, ReceiverEndingClosesTheWaitingSender)
{
    const std::string name = UniqueName("kvtest channel end");
    CPipe ready;
    pid_t child = Fork([&] {
        CMessageChannel receiver(name.c_str(), ChannelRole::Receiver, ChannelReport::Verbose);
        ready.Signal(receiver.IsConnected() ? '1' : '0');
        for (;;)
            ::pause(); // never empties the block
        return 0;
    });
    ASSERT_EQ(ready.Await(), '1');
    CMessageChannel sender(name.c_str(), ChannelRole::Sender, ChannelReport::Verbose);
    ASSERT_TRUE(sender.IsConnected());
    // On connecting, the sender learns the receiver's process id, here the forked child's pid.
    EXPECT_EQ(sender.GetReceiverProcessId(), static_cast<uint32_t>(child));
    // A 4000-byte record leaves too little room for a second one, so the next send has to wait.
    std::vector<uint8_t> record = MakeRecord(4000, 1);
    EXPECT_TRUE(sender.Send(record.data(), 0));
    ::kill(child, SIGKILL);
    // The receiver was killed while the block is full; the send with no time limit must still
    // return false and close the channel instead of waiting forever.
    EXPECT_FALSE(sender.Send(record.data(), -1));
    EXPECT_FALSE(sender.IsConnected());
    Join(child);
}

TEST(MessageChannel, SecondReceiverIsRefusedAndAReplacementClosesOldSenders)
{
    const std::string name = UniqueName("kvtest channel second");
    // Held in a unique_ptr so the first receiver can be destroyed partway through the test.
    auto first = std::make_unique<CMessageChannel>(name.c_str(), ChannelRole::Receiver,
                                                   ChannelReport::Verbose);
    ASSERT_TRUE(first->IsConnected());
    {
        CStderrCapture debugOutput;
        CMessageChannel second(name.c_str(), ChannelRole::Receiver, ChannelReport::Verbose);
        // A second receiver on a running channel fails whether Verbose or Quiet, and only the
        // Verbose one writes its line.
        CMessageChannel quiet(name.c_str(), ChannelRole::Receiver, ChannelReport::Quiet);
        EXPECT_FALSE(second.IsConnected());
        EXPECT_FALSE(quiet.IsConnected());
        debugOutput.Restore();
        const std::string text = debugOutput.Text();
        const std::string line = "Prijemce '" + name + "' uz bezi.\n";
        EXPECT_NE(text.find(line), std::string::npos) << text;
        // find and rfind agree only when the line occurs once.
        EXPECT_EQ(text.find(line), text.rfind(line)) << "the quiet one writes nothing";
    }

    CMessageChannel sender(name.c_str(), ChannelRole::Sender, ChannelReport::Verbose);
    ASSERT_TRUE(sender.IsConnected());
    // Destroying the first receiver lets the child start a replacement under the same name.
    first.reset();
    CPipe ready;
    CPipe done;
    pid_t child = Fork([&] {
        CMessageChannel replacement(name.c_str(), ChannelRole::Receiver, ChannelReport::Verbose);
        ready.Signal(replacement.IsConnected() ? '1' : '0');
        done.Await();
        return 0;
    });
    ASSERT_EQ(ready.Await(), '1');
    // Once another receiver has started, the old sender's next send fails and leaves it
    // disconnected.
    EXPECT_FALSE(sender.Send(MakeRecord(8, 1).data(), 0)) << "another receiver took over";
    EXPECT_FALSE(sender.IsConnected());
    done.Signal();
    EXPECT_EQ(Join(child), 0);
}

TEST(MessageChannel, SenderWithoutReceiver)
{
    const std::string name = UniqueName("kvtest channel none");
    // Neither sender finds a receiver; the captured output must hold the line exactly once, from
    // the Verbose one.
    CStderrCapture debugOutput;
    CMessageChannel verbose(name.c_str(), ChannelRole::Sender, ChannelReport::Verbose);
    CMessageChannel quiet(name.c_str(), ChannelRole::Sender, ChannelReport::Quiet);
    debugOutput.Restore();
    EXPECT_FALSE(verbose.IsConnected());
    EXPECT_FALSE(quiet.IsConnected());
    const std::string text = debugOutput.Text();
    const std::string line = "):\tNemohu otevrit startovni mutex -- server zrejmne jeste nebezi.\n";
    EXPECT_NE(text.find(line), std::string::npos) << text;
    EXPECT_EQ(text.find(line), text.rfind(line));
    // A sender that never connected refuses to send.
    EXPECT_FALSE(verbose.Send(MakeRecord(8, 1).data(), 0));
}

TEST(MessageChannel, CorruptedBlockIsRejectedWithoutLeavingIt)
{
    const std::string name = UniqueName("kvtest channel hostile");
    CMessageChannel receiver(name.c_str(), ChannelRole::Receiver, ChannelReport::Verbose);
    RawBlock block(name);
    ASSERT_TRUE(block.memory.IsOpen());

    // A bytes-in-use field outside the block: the receiver drops it, a sender refuses to write.
    for (uint32_t used : {0u, 3u, 11u, 4095u, 5000u, 0xFFFFFFFFu}) {
        // Each value tried is either below 12, which an empty block holds, or above 4094, a full
        // block; a new sender is opened per value because each refused send disconnects it.
        CMessageChannel sender(name.c_str(), ChannelRole::Sender, ChannelReport::Verbose);
        ASSERT_TRUE(sender.IsConnected());
        block.SetU32(8, used);
        CStderrCapture debugOutput;
        EXPECT_FALSE(sender.Send(MakeRecord(16, 1).data(), 0)) << used;
        EXPECT_FALSE(sender.IsConnected());
        // The value is written again and the event set so the receiver reads it on its next
        // Receive; it must deliver nothing and reset bytes in use to 12.
        block.SetU32(8, used);
        block.haveMessage.Set();
        EXPECT_EQ(receiver.Receive(nullptr, 0), 0);
        EXPECT_EQ(block.GetU32(8), 12u) << "the receiver resets the block";
    }

    // Records whose size is zero, too short or past the used part end the framing there.
    struct Case
    {
        std::vector<uint32_t> sizes; // record size fields written back to back
        uint32_t used;               // bytes in use to claim
        int expected;
    };
    // Sizes are laid out at 16-byte steps from offset 12; {16, 200} with 44 bytes in use delivers
    // the first record and stops at the second, whose 200 bytes pass the used part, sizes 0 and 4
    // stop framing the same way, and {16, 16} gives both.
    const Case cases[] = {
        {{0}, 12 + 16, 0},       {{16, 0}, 12 + 32, 1},  {{16, 4}, 12 + 32, 1},
        {{16, 200}, 12 + 32, 1}, {{16, 16}, 12 + 32, 2},
    };
    for (const Case& c : cases) {
        for (uint32_t i = 0; i < c.sizes.size(); ++i)
            block.SetU32(12 + 16 * i, c.sizes[i]);
        block.SetU32(8, c.used);
        block.haveMessage.Set();
        std::vector<uint32_t> seen;
        EXPECT_EQ(receiver.Receive([&](const uint8_t*, uint32_t size) { seen.push_back(size); }, 0),
                  c.expected);
        // Every delivered record must report 16 bytes, so a record framed from a bad size field
        // would show here.
        for (uint32_t size : seen)
            EXPECT_EQ(size, 16u);
    }
}
