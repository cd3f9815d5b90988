/*
 * Tests CTraceLog end to end: the file-mode line format, how message text is split into lines,
 * tab-expanded and cut, stream formatting, counted Connect and Disconnect, the byte layout of
 * records sent to a server, the lines an actual trace server writes, capture of debug output and
 * lookup of the module holding an address. CConnectedTrace from the helpers connects a named log
 * in a chosen mode and reads its file back as Lines; CTraceObserver collects each reported line
 * with its type, text, source and line number. U32 and U64 read record fields for the byte-exact
 * checks.
 */
#include "shared/trace.h"

#include "platform/debugoutput.h"
#include "platform/namedevent.h"
#include "platform/paths.h"
#include "platform/perfcounter.h"
#include "processhelpers.h"
#include "shared/cstring.h"
#include "shared/messages.h"
#include "tracetesthelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <dlfcn.h>
#include <link.h>

using namespace TestHelpers;

namespace {

const char* const kHeader = "Type\tPID\tPName\tDate\tTime\tCounter [ms]\tModule\tLine\tMessage";

// Registered globally so that leftover shared objects from the tests are removed once, after all
// of them have run.
class LeftoverCleanup : public ::testing::Environment
{
public:
    void TearDown() override { RemoveLeftoverSharedObjects(); }
};
[[maybe_unused]] auto* const g_cleanup = ::testing::AddGlobalTestEnvironment(new LeftoverCleanup);

// memcpy reads four bytes at any offset, in host byte order, without needing the string data to be
// aligned.
uint32_t U32(const std::string& r, size_t offset)
{
    uint32_t v;
    std::memcpy(&v, r.data() + offset, 4);
    return v;
}

uint64_t U64(const std::string& r, size_t offset)
{
    uint64_t v;
    std::memcpy(&v, r.data() + offset, 8);
    return v;
}

} // namespace

TEST(TraceLog, FileModeStartsWithHeaderAndTheConnectionError)
{
    CConnectedTrace trace("filemode", TraceMode::File);
    ASSERT_TRUE(trace.log->IsFileMode());
    auto lines = trace.Lines();
    ASSERT_GE(lines.size(), 2u);
    // With no server, the file starts with the header followed by the connection error.
    EXPECT_EQ(lines[0], kHeader);
    auto fields = SplitTabs(lines[1]);
    ASSERT_EQ(fields.size(), 9u) << lines[1];
    EXPECT_EQ(fields[0], "Error");
    EXPECT_EQ(fields[1], std::to_string(::getpid()));
    EXPECT_EQ(fields[2], trace.processName);
    EXPECT_FALSE(fields[3].empty());
    EXPECT_FALSE(fields[4].empty());
    // The counter must be digits with exactly three after the point, e.g. 12.345 has the point at
    // 2 and size 6.
    const size_t point = fields[5].find('.');
    EXPECT_TRUE(point != std::string::npos && point > 0 && fields[5].size() == point + 4 &&
                fields[5].find_first_not_of("0123456789.") == std::string::npos)
        << "milliseconds with three decimals: " << fields[5];
    EXPECT_EQ(fields[6], "trace.cpp");
    EXPECT_GT(std::stoi(fields[7]), 0);
    EXPECT_EQ(fields[8], "Unable to connect trace server. ERR=0");
}

TEST(TraceLog, FileLinesOfMessages)
{
    CConnectedTrace trace("lines", TraceMode::File);
    struct Case
    {
        uint32_t type;
        std::string text;
        std::string typeName;
        std::vector<std::string> lines;
    };
    // Tabs expand to the next multiple of 8: x then 7 spaces, while 8 characters before a tab move
    // z to column 16. A final newline adds no empty line but an inner one does, unknown types
    // print as Unknown, and 4000 characters are cut to 3777.
    const Case cases[] = {
        {mtInformation, "a\nb\n", "Information", {"a", "b"}},
        {mtWarning, "a\n\nb", "Warning", {"a", "", "b"}},
        {mtError, "x\ty", "Error", {"x       y"}},
        {mtError, "12345678\tz", "Error", {"12345678        z"}},
        {mtError, "ab\n\tq", "Error", {"ab", "        q"}},
        {mtHookedODS, "h", "HookedODS", {"h"}},
        {6, "six", "Unknown", {"six"}},
        {1000, "many", "Unknown", {"many"}},
        {mtInformation, std::string(4000, 'c'), "Information", {std::string(3777, 'c')}},
    };
    size_t seen = trace.Lines().size();
    for (const Case& c : cases) {
        Report(trace.log, c.type, c.text, "case.cpp", 99);
        auto lines = trace.Lines();
        ASSERT_EQ(lines.size() - seen, c.lines.size()) << c.text.substr(0, 20);
        std::vector<std::string> first;
        for (size_t i = 0; i < c.lines.size(); ++i) {
            auto fields = SplitTabs(lines[seen + i]);
            ASSERT_EQ(fields.size(), 9u);
            EXPECT_EQ(fields[0], c.typeName);
            EXPECT_EQ(fields[6], "case.cpp");
            EXPECT_EQ(fields[7], "99");
            EXPECT_EQ(fields[8], c.lines[i]);
            // The message field is dropped so that the other eight, date, time and counter among
            // them, can be compared with the first line's.
            fields.pop_back();
            if (i == 0)
                first = fields;
            EXPECT_EQ(fields, first) << "the lines of one message share date, time and counter";
        }
        seen = lines.size();
    }
}

TEST(TraceLog, StreamStartsEveryMessageAfresh)
{
    CConnectedTrace trace("stream", TraceMode::File);
    CTraceObserver observer;
    // Lock holds the log while the stream is filled; each message ends with a zero character
    // before Write sends it.
    trace.log->Lock();
    *trace.log << std::hex << 255 << " " << static_cast<const void*>(nullptr) << '\0';
    trace.log->Write(mtInformation, "s.cpp", 1);
    *trace.log << 255 << ' ' << -3 << ' ' << 7u << '\0';
    trace.log->Write(mtInformation, "s.cpp", 2);
    trace.log->Unlock();
    ASSERT_EQ(observer.lines.size(), 2u);
    EXPECT_EQ(observer.lines[0].text, "ff 0");
    EXPECT_EQ(observer.lines[1].text, "255 -3 7") << "formatting does not leak into the next";
}

TEST(TraceLog, OverlongLineIsCutAndKeepsItsLineEnd)
{
    CConnectedTrace trace("cut", TraceMode::File);
    // A name longer than 512 characters is kept to 512; Connect is counted, so undo it after.
    trace.log->Connect(std::string(600, 'n').c_str());
    const std::string module(3000, 'm');
    // 3777 tabs expand to spaces and, with the long module name, make the line longer than the
    // cap, so it is cut.
    Report(trace.log, mtInformation, std::string(3777, '\t'), module.c_str(), 5);
    trace.log->Disconnect();
    auto lines = trace.Lines();
    ASSERT_GE(lines.size(), 2u);
    const std::string& last = lines[lines.size() - 2]; // before "Disconnected from trace server."
    EXPECT_EQ(last.size() + 2, 32655u) << "the whole line with CR LF fits 32656 with its zero";
    auto fields = SplitTabs(last);
    ASSERT_EQ(fields.size(), 9u);
    EXPECT_EQ(fields[2], std::string(512, 'n'));
    EXPECT_EQ(fields[6], module);
    EXPECT_EQ(fields[8].find_first_not_of(' '), std::string::npos);
}

TEST(TraceLog, ConnectIsCountedAndTheLastDisconnectDestroys)
{
    CConnectedTrace trace("count", TraceMode::File);
    // One extra Connect and Disconnect leave the fixture's own connection open.
    trace.log->Connect(trace.processName.c_str());
    trace.log->Disconnect();
    EXPECT_NE(CTraceLog::GetExisting(), nullptr) << "one Connect is still open";
    trace.Disconnect();
    EXPECT_EQ(CTraceLog::GetExisting(), nullptr);
    CTraceObserver observer;
    // After the last Disconnect no log exists, so KV_INFO reaches no observer.
    KV_INFO("dropped");
    EXPECT_TRUE(observer.lines.empty()) << "a report without a trace log is dropped";
    auto lines = trace.Lines();
    EXPECT_EQ(SplitTabs(lines.back())[8], "Disconnected from trace server.");
}

TEST(TraceLog, NoServerLeavesOneDebugLineAndASecondConnectAddsNothing)
{
    // The debug line goes to standard error, or into the trace log where an earlier test left
    // the capture installed: count both.
    const std::string missing = "Nemohu otevrit startovni mutex -- server zrejmne jeste nebezi.";
    CTraceObserver observer;
    ::testing::internal::CaptureStderr();
    // The fixture connects with no server running, which reports the missing server once.
    CConnectedTrace trace("quiet", TraceMode::File);
    const size_t lines = trace.Lines().size();
    trace.log->Connect(trace.processName.c_str());
    const std::string err = ::testing::internal::GetCapturedStderr();
    size_t count = 0;
    for (size_t at = err.find(missing); at != std::string::npos; at = err.find(missing, at + 1))
        ++count;
    for (const ObservedLine& line : observer.lines)
        count += line.text.find(missing) != std::string::npos;
    EXPECT_EQ(count, 1u) << err;
    ASSERT_TRUE(trace.log->IsFileMode());
    EXPECT_EQ(trace.Lines().size(), lines) << "the second Connect wrote to the file";
    trace.log->Disconnect(); // the second Connect's
}

TEST(TraceLog, ServerThatEndsAtOnceLeavesFileMode)
{
    // The broken server mode falls back to file mode with the same connection error as when no
    // server runs.
    CConnectedTrace trace("broken", TraceMode::BrokenServer);
    EXPECT_TRUE(trace.log->IsFileMode());
    auto lines = trace.Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(SplitTabs(lines[1])[8], "Unable to connect trace server. ERR=0");
}

// A receiver of our own stands in for the trace server and hands every record back unchanged.
TEST(TraceLog, ServerRecordsAreByteExact)
{
    CPipe ready;
    CPipe records;
    pid_t child = 0;
    uint64_t before = Platform::GetSystemTimeAsFileTime();
    int64_t counterBefore = Platform::QueryPerformanceCounter();
    // Given the channel name, the callback forks a child that receives on it, and blocks on the
    // ready pipe until the child reports whether it connected.
    CConnectedTrace trace("records", TraceMode::OwnReceiver, [&](const std::string& channel) {
        child = Fork([&] {
            CMessageChannel receiver(channel.c_str(), ChannelRole::Receiver,
                                     ChannelReport::Verbose);
            ready.Signal(receiver.IsConnected() ? '1' : '0');
            bool done = false;
            for (int i = 0; i < 200 && !done; ++i) {
                receiver.Receive(
                    [&](const uint8_t* record, uint32_t size) {
                        uint32_t id, type;
                        std::memcpy(&id, record + 4, 4);
                        std::memcpy(&type, record + 8, 4);
                        // A connect record is answered by setting the named event built from the
                        // channel name and the record's sender id.
                        if (type == mtConnect) {
                            Platform::CNamedEvent confirm;
                            if (confirm.Open(channel + " - Connect - " + std::to_string(id)))
                                confirm.Set();
                        }
                        (void)!::write(records.WriteFd(), record, size);
                        done = type == mtDisconnect;
                    },
                    50);
            }
            // The child exits with 0 only if a disconnect record arrived within 200 receive calls.
            return done ? 0 : 1;
        });
        ASSERT_EQ(ready.Await(), '1');
    });
    ASSERT_FALSE(trace.log->IsFileMode());
    CTraceObserver observer;
    const std::string longSource(300, 's');
    // The 300-character source reaches the record cut to 259, and the negative line number is
    // kept.
    Report(trace.log, mtWarning, "a\nb", longSource.c_str(), -42);
    Report(trace.log, mtError, std::string(4000, 'e'), "e.cpp", 3);
    // The longest text with the longest source would make a record of 4082 bytes, which the
    // channel refuses: the text gives up one character instead of the message being lost.
    Report(trace.log, mtInformation, std::string(4000, 'f'), longSource.c_str(), 4);
    trace.Disconnect();
    ASSERT_EQ(Join(child), 0);
    uint64_t after = Platform::GetSystemTimeAsFileTime();
    EXPECT_EQ(observer.lines.size(), 5u) << "the observer sees server-mode lines too";

    std::string data;
    char buffer[65536];
    ::close(records.WriteFd());
    for (ssize_t n; (n = ::read(records.ReadFd(), buffer, sizeof buffer)) > 0;)
        data.append(buffer, static_cast<size_t>(n));
    std::vector<std::string> list;
    // Records are split by their leading size field, and each one must be at least 8 bytes.
    for (size_t offset = 0; offset + 4 <= data.size();) {
        uint32_t size = U32(data, offset);
        ASSERT_GE(size, 8u);
        list.push_back(data.substr(offset, size));
        offset += size;
    }
    // connect, "Connected", a, b, e..., f..., "Disconnected", disconnect
    ASSERT_EQ(list.size(), 8u);
    const uint32_t pid = static_cast<uint32_t>(::getpid());
    const uint32_t senderId = U32(list[0], 4);
    for (const std::string& r : list)
        EXPECT_EQ(U32(r, 4), senderId);

    const std::string& connect = list[0];
    // A connect record is 20 bytes of fields (size, sender id, type, process id and name length),
    // then the name with its terminator.
    EXPECT_EQ(U32(connect, 0), 20 + trace.processName.size() + 1);
    EXPECT_EQ(U32(connect, 8), 4u);
    EXPECT_EQ(U32(connect, 12), pid);
    EXPECT_EQ(U32(connect, 16), trace.processName.size() + 1);
    EXPECT_EQ(connect.substr(20), trace.processName + '\0');

    auto checkMessage = [&](const std::string& r, uint32_t type, const std::string& text,
                            const std::string& source, int line) {
        // A message record has a 44-byte head: size, sender id, type, process id, a 64-bit system
        // time at 16, a 64-bit counter at 24, source length, line and text length. Text and source
        // follow, each with its terminator.
        EXPECT_EQ(U32(r, 0), 44 + text.size() + 1 + source.size() + 1);
        EXPECT_EQ(U32(r, 8), type);
        EXPECT_EQ(U32(r, 12), pid);
        EXPECT_GE(U64(r, 16), before);
        EXPECT_LE(U64(r, 16), after);
        EXPECT_GE(static_cast<int64_t>(U64(r, 24)), counterBefore);
        EXPECT_EQ(U32(r, 32), source.size() + 1);
        EXPECT_EQ(static_cast<int>(U32(r, 36)), line);
        EXPECT_EQ(U32(r, 40), text.size() + 1);
        EXPECT_EQ(r.substr(44), text + '\0' + source + '\0');
    };
    checkMessage(list[1], mtInformation, "Connected to trace server.", "trace.cpp",
                 static_cast<int>(U32(list[1], 36)));
    checkMessage(list[2], mtWarning, "a", std::string(259, 's'), -42);
    checkMessage(list[3], mtWarning, "b", std::string(259, 's'), -42);
    EXPECT_EQ(U64(list[2], 16), U64(list[3], 16)) << "one time for all lines of a message";
    EXPECT_EQ(U64(list[2], 24), U64(list[3], 24));
    checkMessage(list[4], mtError, std::string(3777, 'e'), "e.cpp", 3);
    // 3776 f plus 259 s gives 44 + 3777 + 260 = 4081 bytes, one under the 4082 that the channel
    // refuses.
    checkMessage(list[5], mtInformation, std::string(3776, 'f'), std::string(259, 's'), 4);
    EXPECT_EQ(list[5].size(), 4081u);
    // The 32 bytes cover the text with its terminator.
    EXPECT_EQ(list[6].substr(44, 32), std::string("Disconnected from trace server.", 32));
    // The disconnect record carries only size, sender id, type and process id.
    EXPECT_EQ(list[7].size(), 16u);
    EXPECT_EQ(U32(list[7], 0), 16u);
    EXPECT_EQ(U32(list[7], 8), 5u);
    EXPECT_EQ(U32(list[7], 12), pid);
}

TEST(TraceLog, TraceServerWritesTheSameLinesAsTheFile)
{
    // This mode runs the traceserver program, so the file holds the server's own lines, framed by
    // a Connect row and a Disconnect row.
    CConnectedTrace trace("server", TraceMode::Server);
    ASSERT_FALSE(trace.log->IsFileMode()) << "is traceserver built beside the test?";
    Report(trace.log, mtError, "x\ty\nsecond", "served.cpp", 12);
    trace.Disconnect();
    // The file is read only after the server has written its line for the disconnect.
    ASSERT_TRUE(trace.WaitForLine("Process disconnected."));
    auto lines = trace.Lines();
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0], kHeader);
    std::vector<std::vector<std::string>> rows;
    for (size_t i = 1; i < lines.size(); ++i) {
        rows.push_back(SplitTabs(lines[i]));
        ASSERT_EQ(rows.back().size(), 9u) << lines[i];
        EXPECT_EQ(rows.back()[1], std::to_string(::getpid()));
        EXPECT_EQ(rows.back()[2], trace.processName);
    }
    EXPECT_EQ(rows[0][0], "Connect");
    EXPECT_EQ(rows[1][8], "Connected to trace server.");
    EXPECT_EQ(rows[2][0], "Error");
    EXPECT_EQ(rows[2][6], "served.cpp");
    EXPECT_EQ(rows[2][7], "12");
    EXPECT_EQ(rows[2][8], "x       y");
    EXPECT_EQ(rows[3][8], "second");
    EXPECT_EQ(rows[4][8], "Disconnected from trace server.");
    EXPECT_EQ(rows[5][0], "Disconnect");
}

TEST(TraceLog, DebugOutputSentInPiecesIsOneRecord)
{
    CConnectedTrace trace("ods", TraceMode::File);
    ASSERT_TRUE(trace.log->HookOutputDebugString());
    CTraceObserver observer;
    // Pieces without a newline are held until a newline completes them, so abc and def become one
    // record; without a file(line) prefix the source is ? and the line is 0.
    OutputDebugStringA("abc");
    OutputDebugStringA("def\n");
    OutputDebugStringA("C:\\dir\\file.cpp(12) :  x\n");
    ASSERT_EQ(observer.lines.size(), 2u);
    EXPECT_EQ(observer.lines[0].type, mtHookedODS);
    EXPECT_EQ(observer.lines[0].text, "abcdef");
    EXPECT_EQ(observer.lines[0].source, "?");
    EXPECT_EQ(observer.lines[0].line, 0);
    EXPECT_EQ(observer.lines[1].source, "C:\\dir\\file.cpp");
    EXPECT_EQ(observer.lines[1].line, 12);
    EXPECT_EQ(observer.lines[1].text, "x");
    auto fields = SplitTabs(trace.Lines().back());
    EXPECT_EQ(fields[0], "HookedODS");
    EXPECT_EQ(fields[6], "C:\\dir\\file.cpp");

    // Hooking the same module again must not make the capture call itself.
    EXPECT_TRUE(trace.log->HookOutputDebugString());
    OutputDebugStringA("again\n");
    EXPECT_EQ(observer.lines.back().text, "again");
}

TEST(TraceLog, DebugOutputLinesAreSplitIntoSourceLineAndText)
{
    CConnectedTrace trace("assembler", TraceMode::File);
    struct Case
    {
        std::string input;
        std::string source;
        int line;
        std::string text;
    };
    const std::string channelLine = "messages.cpp(105):\tNemohu otevrit startovni mutex.";
    const Case cases[] = {
        {"C:\\dir\\file.cpp(12) :  x", "C:\\dir\\file.cpp", 12, "x"},
        {channelLine, "messages.cpp", 105, "Nemohu otevrit startovni mutex."},
        {"plain text without a group", "?", 0, "plain text without a group"},
        {"file.cpp(1a2) : x", "?", 0, "file.cpp(1a2) : x"},
        {"file.cpp() : x", "?", 0, "file.cpp() : x"},
        {"file.cpp(12) x: y", "?", 0, "file.cpp(12) x: y"},
        {"file.cpp(12)", "?", 0, "file.cpp(12)"},
        {"a(1b)(34) : z", "a(1b)", 34, "z"},
        {"f((7)\t: w", "f(", 7, "w"},
        {"f(7): ", "f", 7, ""},
    };
    CTraceObserver observer;
    for (const Case& c : cases) {
        trace.log->FeedDebugOutput((c.input + "\n").c_str());
        ASSERT_EQ(observer.lines.size(), 1u) << c.input;
        EXPECT_EQ(observer.lines[0].type, mtHookedODS);
        EXPECT_EQ(observer.lines[0].source, c.source) << c.input;
        EXPECT_EQ(observer.lines[0].line, c.line) << c.input;
        EXPECT_EQ(observer.lines[0].text, c.text) << c.input;
        observer.lines.clear();
    }
    // A line of more than 1023 characters is completed at 1023; the rest starts the next.
    trace.log->FeedDebugOutput((std::string(1023, 'L') + "rest\n").c_str());
    ASSERT_EQ(observer.lines.size(), 2u);
    EXPECT_EQ(observer.lines[0].text, std::string(1023, 'L'));
    EXPECT_EQ(observer.lines[1].text, "rest");
}

namespace {
// A function in the test executable, so its address falls in the main program.
int FunctionInTheTest()
{
    return 1;
}
} // namespace

TEST(TraceLog, ModuleFromAddress)
{
    CConnectedTrace trace("module", TraceMode::File);
    CTraceObserver observer;
    char path[260];
    void* module =
        trace.log->GetModuleFromAddress(reinterpret_cast<void*>(&FunctionInTheTest), path);
    Dl_info info{};
    ASSERT_TRUE(::dladdr(reinterpret_cast<void*>(&FunctionInTheTest), &info));
    // The module handle is the load base that dladdr reports, and the path is the executable's
    // own.
    EXPECT_EQ(module, info.dli_fbase);
    EXPECT_EQ(std::string(path), Platform::GetExecutablePath());
    ASSERT_FALSE(observer.lines.empty());
    EXPECT_EQ(observer.lines.back().text.rfind(
                  "Found module " + Platform::GetExecutablePath() + " with hadle 0x", 0),
              0u);

    // A function of a shared library: the library's own path.
    void* function = reinterpret_cast<void*>(&::getpid);
    Dl_info libraryInfo{};
    ASSERT_TRUE(::dladdr(function, &libraryInfo));
    EXPECT_EQ(trace.log->GetModuleFromAddress(function, path), libraryInfo.dli_fbase);
    EXPECT_STREQ(path, libraryInfo.dli_fname);

    observer.lines.clear();
    // Address 16 lies in no module: the result is null, an empty path and a single error with the
    // address in hex.
    EXPECT_EQ(trace.log->GetModuleFromAddress(reinterpret_cast<void*>(16), path), nullptr);
    EXPECT_STREQ(path, "");
    ASSERT_EQ(observer.lines.size(), 1u);
    EXPECT_EQ(observer.lines[0].type, mtError);
    EXPECT_EQ(observer.lines[0].text, "No module found at address 0x10");
}
