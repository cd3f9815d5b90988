// Compiles arbitrary patterns with arbitrary flags and matches them against arbitrary text.
//
// Input: flag byte (bits 0-2 become rfIgnoreCase, rfMultiLine, rfDotAll; bits 4-7 the four
// line-end flags), start-offset byte, the pattern up to the first NUL, then the text.
#include "shared/regexp.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Inputs are short: a catastrophic pattern must still end within the fuzzer's timeout, which the
// match limit below guarantees for texts of this size.
constexpr size_t kMaxInput = 4096;
constexpr uint64_t kMatchLimit = 200000;

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

void CheckGroups(const CRegExp& re, const char* text, size_t length, uint32_t start)
{
    for (int group = 0; group < re.GetGroupCount(); ++group) {
        const char* begin = re.GetGroupStart(group);
        const char* end = re.GetGroupEnd(group);
        Check((begin == nullptr) == (end == nullptr));
        if (!begin)
            continue;
        Check(begin >= text && end <= text + length && begin <= end);
    }
    Check(re.GetGroupStart(0) != nullptr);
    Check(re.GetGroupStart(0) >= text + start);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > kMaxInput)
        return 0;
    const uint32_t flags = (data[0] & 0x7u) | ((data[0] >> 4) & 0xFu) << 8;
    const uint32_t start = data[1];
    const char* rest = reinterpret_cast<const char*>(data + 2);
    const size_t restSize = size - 2;
    const void* nul = std::memchr(rest, 0, restSize);
    const size_t patternLength =
        nul ? static_cast<size_t>(static_cast<const char*>(nul) - rest) : restSize;
    const std::string pattern(rest, patternLength);
    // The text is its own allocation so that AddressSanitizer sees any read past its end.
    const size_t textLength = nul ? restSize - patternLength - 1 : 0;
    const std::string text(nul ? rest + patternLength + 1 : "", textLength);

    CRegExpPtr re(new CRegExp);
    re->SetMatchLimit(kMatchLimit);
    if (!re->Compile(pattern.c_str(), flags)) {
        const int32_t error = re->GetError();
        Check(error > reNoError && error <= reVariableLookBehind && error != reThreadStart);
        Check(!re->Match(text));
        Check(re->GetError() == reNotCompiled);
        return 0;
    }
    Check(re->GetProgram().size() < CRegExp::kMaxProgramSize);

    for (uint32_t offset : {0u, start}) {
        const bool matched = re->Match(text.data(), static_cast<uint32_t>(text.size()), offset, 0);
        const int32_t error = re->GetError();
        Check(error == reNoError || error == reStackOverflow || error == reMatchLimit);
        if (matched) {
            Check(error == reNoError);
            CheckGroups(*re, text.data(), text.size(), offset);
        }
        // The same input gives the same answer.
        const char* begin = re->GetGroupStart(0);
        const char* end = re->GetGroupEnd(0);
        Check(re->Match(text.data(), static_cast<uint32_t>(text.size()), offset, 0) == matched);
        Check(re->GetError() == error);
        Check(re->GetGroupStart(0) == begin && re->GetGroupEnd(0) == end);
    }
    return 0;
}
