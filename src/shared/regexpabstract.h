// CRegExpAbstract: the interface of the program's regular-expression engine (implemented by
// CRegExp), with the compile flags and error codes it uses.
//
// The object is reference counted: it starts with a count of 1 and Release at zero deletes it.
// Compile and Match keep their working state in the object, so one object is used by one thread
// at a time.
#pragma once

#include <cstdint>
#include <string_view>

// Compile flags, combined with "|".
enum RegExpFlag : uint32_t
{
    rfIgnoreCase = 0x1,    // ASCII letters match either case
    rfMultiLine = 0x2,     // "^" and "$" match at every line start and line end
    rfDotAll = 0x4,        // "." also matches line ends
    rfLineEndLF = 0x100,   // LF is a line end
    rfLineEndCR = 0x200,   // CR is a line end
    rfLineEndCRLF = 0x400, // the pair CR LF is a line end
    rfLineEndNUL = 0x800,  // NUL is a line end
};

// Error codes; GetErrorText gives the text of each.
enum RegExpError : int32_t
{
    reNoError = 0,
    reLowMemory = 1,
    reEmpty = 2,
    reTooBig = 3,
    reTooManyGroups = 4,
    reUnmatchedParen = 5,
    reEmptyOperand = 6,
    reNestedRepeat = 7,
    reUnmatchedBracket = 8,
    reRepeatFollowsNothing = 9,
    reTrailingBackslash = 10,
    reInternal = 11,
    reBadGroupPrefix = 12,
    reBadLookBehindPrefix = 13,
    reUnknownClass = 14,
    reBadHexEscape = 15,
    reStackOverflow = 16,
    reNotCompiled = 17,
    reThreadStart = 18,
    reVariableLookBehind = 19,
    // Only reported when a caller has set a match limit (CRegExp::SetMatchLimit).
    reMatchLimit = 20,
};

class CRegExpAbstract
{
public:
    virtual void AddRef() = 0;
    virtual void Release() = 0;
    // Compiles a NUL-terminated pattern. False on a bad pattern, with the error code set.
    virtual bool Compile(const char* pattern, uint32_t flags) = 0;
    // Searches text[0, length) for a match that starts at or after start; anchors and
    // look-behind see the whole text. False when there is none or on an error (see GetError).
    virtual bool Match(const char* text, uint32_t length, uint32_t start, uint32_t reserved) = 0;
    virtual bool IsOK() = 0;
    virtual int32_t GetError() = 0;
    virtual const char* GetErrorText() = 0;

    // Convenience for callers that hold a string; a text of 4 GiB or more does not match.
    bool Match(std::string_view text, uint32_t start = 0)
    {
        if (text.size() > UINT32_MAX)
            return false;
        return Match(text.data(), static_cast<uint32_t>(text.size()), start, 0);
    }

protected:
    virtual bool CompileImplementation(const char* pattern, uint32_t flags) = 0;
    virtual bool MatchImplementation(const char* text, uint32_t length, uint32_t start) = 0;

    // Objects are destroyed by Release only.
    ~CRegExpAbstract() = default;
};
