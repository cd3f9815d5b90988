// CRegExp beside POSIX regcomp/regexec and std::regex: compiling a pattern and searching device and
// file names of realistic length with it, as the video source does, and searching alone with a
// compiled pattern. Every engine gets the same patterns, case-insensitive, with "." matching any
// character, and the same names; the run aborts if the engines disagree on any result.
#include "shared/regexp.h"

#include <benchmark/benchmark.h>

#include <regex.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace {

// The six patterns every engine is timed on, picked by the benchmark argument 0 to 5. They are
// compiled as written by all three engines, so each must mean the same in CRegExp, POSIX extended
// syntax and ECMAScript.
const char* const kPatterns[] = {
    "..+:",                        // is the source a live device ("dv:" names)?
    "sony.*xcd-x710cr",            // the camera that needs its vendor filter
    "^dv:",                        //
    "\\.(avi|mp4|mkv|mov)$",       // file type
    "[[:digit:]]+x[[:digit:]]+",   // a resolution inside a name
    "(usb|firewire|1394).*camera", // a device class
};

// The names searched in every round, in this order. Each Count function walks all eight, so a
// round's result lies between 0 and 8.
const std::vector<std::string> kNames = {
    "dv:Sony XCD-X710CR",
    "Sony Corporation XCD-X710CR (IEEE 1394 digital camera)",
    "/home/clinic/Videos/tremor/patient-017/left-hand-2026-03-14-1280x720.avi",
    "C:\\Videos\\hand.avi",
    "dv:USB2.0 HD UVC WebCam: USB2.0 HD camera",
    "dv:Integrated Camera: Integrated C",
    "/media/usb/recordings/session 4 - right hand, rest tremor.mkv",
    "rtsp://192.168.1.20:554/stream1",
};

// CRegExp gets these two flags. POSIX gets REG_ICASE and std::regex gets icase instead. Dot-all
// only changes how "." treats a line break, and no name here contains one, so the three engines
// still see the same input.
constexpr uint32_t kFlags = rfIgnoreCase | rfDotAll;

struct CPosixRegexFree
{
    // regfree releases what regcomp allocated inside the regex_t. Only then may delete free the
    // struct itself, which came from make_unique in CompilePosix.
    void operator()(regex_t* re) const
    {
        regfree(re);
        delete re;
    }
};
using CPosixRegex = std::unique_ptr<regex_t, CPosixRegexFree>;

CPosixRegex CompilePosix(const char* pattern)
{
    auto re = std::make_unique<regex_t>();
    // REG_NOSUB means only match or no match is asked for, which is why every regexec call passes
    // no match array. A failed compile aborts, so regfree is never called on a regex_t that
    // regcomp rejected.
    if (regcomp(re.get(), pattern, REG_EXTENDED | REG_ICASE | REG_NOSUB) != 0) {
        std::fprintf(stderr, "regcomp failed for %s\n", pattern);
        std::abort();
    }
    // Ownership moves from the default-deleting pointer to CPosixRegex, so cleanup goes through
    // regfree.
    return CPosixRegex(re.release());
}

std::regex CompileStd(const char* pattern)
{
    // nosubs keeps no submatch data, like REG_NOSUB. A bad pattern throws std::regex_error, which
    // nothing here catches, so the program ends.
    return std::regex(pattern, std::regex::ECMAScript | std::regex::icase | std::regex::nosubs);
}

CRegExpPtr CompileOurs(const char* pattern)
{
    CRegExpPtr re(new CRegExp);
    // Compile returns false on a bad pattern, and GetErrorText then explains why.
    if (!re->Compile(pattern, kFlags)) {
        std::fprintf(stderr, "Compile failed for %s: %s\n", pattern, re->GetErrorText());
        std::abort();
    }
    return re;
}

int CountOurs(CRegExp& re)
{
    int matches = 0;
    // Each Match result counts as 0 or 1 toward the total.
    for (const std::string& name : kNames)
        matches += re.Match(name);
    return matches;
}

int CountPosix(const regex_t* re)
{
    int matches = 0;
    for (const std::string& name : kNames)
        matches += regexec(re, name.c_str(), 0, nullptr, 0) == 0;
    return matches;
}

int CountStd(const std::regex& re)
{
    int matches = 0;
    // regex_search, like regexec, finds a match anywhere in the name. Only the "^" and "$" anchors
    // in a pattern tie it to an end.
    for (const std::string& name : kNames)
        matches += std::regex_search(name, re);
    return matches;
}

// The comparison only means something when every engine finds the same names.
void CheckAgreement()
{
    // Compiles each pattern once per engine and compares the results name by name. Checking a
    // against b and a against c catches every disagreement, since two equalities force the third.
    for (const char* pattern : kPatterns) {
        CRegExpPtr ours = CompileOurs(pattern);
        CPosixRegex posix = CompilePosix(pattern);
        const std::regex standard = CompileStd(pattern);
        for (const std::string& name : kNames) {
            const bool a = ours->Match(name);
            const bool b = regexec(posix.get(), name.c_str(), 0, nullptr, 0) == 0;
            const bool c = std::regex_search(name, standard);
            if (a != b || a != c) {
                std::fprintf(stderr, "engines disagree: %s on %s (%d %d %d)\n", pattern,
                             name.c_str(), a, b, c);
                std::abort();
            }
        }
    }
}

void CompileAndMatch_CRegExp(benchmark::State& state)
{
    const char* pattern = kPatterns[state.range(0)];
    // A fresh compile in every iteration, so the time covers compiling, eight searches and freeing
    // the pattern.
    for (auto _ : state) {
        CRegExpPtr re = CompileOurs(pattern);
        benchmark::DoNotOptimize(CountOurs(*re));
    }
}

void CompileAndMatch_Posix(benchmark::State& state)
{
    const char* pattern = kPatterns[state.range(0)];
    for (auto _ : state) {
        CPosixRegex re = CompilePosix(pattern);
        benchmark::DoNotOptimize(CountPosix(re.get()));
    }
}

void CompileAndMatch_StdRegex(benchmark::State& state)
{
    const char* pattern = kPatterns[state.range(0)];
    for (auto _ : state) {
        const std::regex re = CompileStd(pattern);
        benchmark::DoNotOptimize(CountStd(re));
    }
}

void Match_CRegExp(benchmark::State& state)
{
    // Compiled once before the loop, so only the eight searches are timed.
    CRegExpPtr re = CompileOurs(kPatterns[state.range(0)]);
    for (auto _ : state)
        benchmark::DoNotOptimize(CountOurs(*re));
}

void Match_Posix(benchmark::State& state)
{
    CPosixRegex re = CompilePosix(kPatterns[state.range(0)]);
    for (auto _ : state)
        benchmark::DoNotOptimize(CountPosix(re.get()));
}

void Match_StdRegex(benchmark::State& state)
{
    const std::regex re = CompileStd(kPatterns[state.range(0)]);
    for (auto _ : state)
        benchmark::DoNotOptimize(CountStd(re));
}

// Six patterns, so each DenseRange(0, 5) registers one run per pattern.
constexpr int kPatternCount = static_cast<int>(std::size(kPatterns));

BENCHMARK(CompileAndMatch_CRegExp)->DenseRange(0, kPatternCount - 1);
BENCHMARK(CompileAndMatch_Posix)->DenseRange(0, kPatternCount - 1);
BENCHMARK(CompileAndMatch_StdRegex)->DenseRange(0, kPatternCount - 1);
BENCHMARK(Match_CRegExp)->DenseRange(0, kPatternCount - 1);
BENCHMARK(Match_Posix)->DenseRange(0, kPatternCount - 1);
BENCHMARK(Match_StdRegex)->DenseRange(0, kPatternCount - 1);

} // namespace

int main(int argc, char** argv)
{
    // Runs before the arguments are parsed, so every invocation checks agreement first and aborts
    // before any timing.
    CheckAgreement();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
