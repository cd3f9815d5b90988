// CRegExp: the program's regular-expression engine.
//
// A pattern compiles into a compact byte program of nodes (magic byte 156, then nodes of one
// opcode byte, a two-byte next offset high byte first, and their operands); matching walks the
// program with a recursive backtracking matcher. Syntax: literals, ".", "[...]" sets with ranges,
// escapes and "[:name:]" classes, "^" "$" "\A" "\Z" "\z" "\b" "\B", "\d" "\s" "\w" and their
// complements, "*" "+" "?" and their lazy forms, "|", "(...)" capturing groups (at most 255),
// "(?:...)", look-ahead "(?=" "(?!" and fixed-width look-behind "(?<=" "(?<!".
//
// Case folding and character classes follow fixed ASCII rules, whatever the process locale.
// The matcher bounds its recursion (kMaxMatchDepth, and the free stack of the calling thread) and
// reports reStackOverflow instead of exhausting the stack; the compiler bounds group nesting
// (kMaxNestingDepth) likewise.
#pragma once

#include "shared/regexpabstract.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class CRegExp final : public CRegExpAbstract
{
public:
    // Deepest recursion of the node matcher; one level per repeated group iteration or
    // alternative tried, roughly.
    static constexpr int kMaxMatchDepth = 10000;
    // Deepest nesting of groups and look-arounds in a pattern.
    static constexpr int kMaxNestingDepth = 500;
    // Capture groups including group 0.
    static constexpr int kMaxGroups = 256;
    // The program, magic byte included, must stay below this size.
    static constexpr size_t kMaxProgramSize = 32767;

    CRegExp();

    void AddRef() override;
    void Release() override;
    bool Compile(const char* pattern, uint32_t flags) override;
    bool Match(const char* text, uint32_t length, uint32_t start, uint32_t reserved) override;
    using CRegExpAbstract::Match;
    bool IsOK() override;
    int32_t GetError() override;
    const char* GetErrorText() override;

    // Text of any error code ("Unknown error." for codes outside the table).
    static const char* GetErrorText(int32_t error);

    // Results of the last successful Match: per group (0 = the whole match) the text positions of
    // its last capture, or null when the group took no part or is out of range. The count is
    // that of the compiled pattern (0 after a failed compile).
    int GetGroupCount() const;
    const char* GetGroupStart(int group) const;
    const char* GetGroupEnd(int group) const;

    // Optional bound on the work of one Match (node visits and repeated characters); a match that
    // needs more fails with reMatchLimit. 0, the default, means no bound.
    void SetMatchLimit(uint64_t steps) { m_matchLimit = steps; }

    // The compiled program and what the optimiser derived from it (for diagnostics and tests).
    const std::vector<uint8_t>& GetProgram() const { return m_program; }
    bool IsAnchored() const { return m_anchored; }
    char GetStartChar() const { return static_cast<char>(m_startChar); }
    std::string_view GetMustString() const;

protected:
    bool CompileImplementation(const char* pattern, uint32_t flags) override;
    bool MatchImplementation(const char* text, uint32_t length, uint32_t start) override;

private:
    struct CParsed;
    enum class GroupKind
    {
        gkTop,
        gkCapture,
        gkNonCapture,
    };

    ~CRegExp();

    // Compiler. Every step returns false after setting m_error. In the sizing pass
    // (m_emitting false) the emitters only count bytes and node offsets are meaningless.
    bool Fail(int32_t error);
    bool ParseExpression(GroupKind kind, CParsed& result);
    bool ParseAlternative(CParsed& result);
    bool ParsePiece(CParsed& result);
    bool ParseAtom(CParsed& result);
    bool ParseSet(CParsed& result);
    bool ParseSetClass(uint8_t* bitmap);
    bool ParseEscapedChar(char c, bool inSet, int& value);
    bool EmitLiteralChar(int c, CParsed& result);
    size_t EmitNode(uint8_t op);
    void EmitByte(uint8_t byte);
    void InsertNode(uint8_t op, size_t at);
    size_t NextOffset(size_t node) const;
    void SetTail(size_t node, size_t target);
    void SetOperandTail(size_t node, size_t target);
    void Optimise(bool startsWithStar);

    // Matcher.
    bool TryAt(const uint8_t* position);
    bool MatchNode(const uint8_t* scan);
    bool MatchRepeat(const uint8_t* scan, const uint8_t* next);
    enum class LookResult
    {
        lrFailed,
        lrContinue, // the look-around holds; go on with the next node
        lrMatched,  // the look-around and the rest of the program matched
    };
    LookResult MatchLookAround(const uint8_t* scan, const uint8_t* next);
    size_t CountRepeat(const uint8_t* node);
    bool MatchesOne(const uint8_t* node, const uint8_t* position) const;
    bool MatchLiteral(const uint8_t* literal);
    bool FindMustString(const uint8_t* from) const;
    bool AtLineStart(const uint8_t* position) const;
    bool AtLineEnd(const uint8_t* position) const;
    bool AtFinalLineEnd(const uint8_t* position) const;
    bool AtWordBoundary(const uint8_t* position) const;
    void CountSteps(uint64_t steps);
    void ClearGroups();

    int32_t m_groupCount = 1;
    // Start positions of the groups, then their end positions (2 x m_groupCount).
    std::vector<const char*> m_groups;
    int32_t m_refCount = 1;
    int32_t m_error = reNoError;
    uint32_t m_flags = 0;
    bool m_compiled = false;
    uint8_t m_startChar = 0;
    bool m_anchored = false;
    size_t m_mustOffset = 0; // into m_program; meaningful when m_mustLength > 0
    uint32_t m_mustLength = 0;
    std::vector<uint8_t> m_program;
    bool m_ignoreCase = false;

    // Compile-time cursors.
    const char* m_parse = nullptr;
    bool m_emitting = false;
    size_t m_size = 0;
    int m_nesting = 0;

    // Match-time cursors.
    const uint8_t* m_input = nullptr;
    const uint8_t* m_textStart = nullptr;
    const uint8_t* m_textEnd = nullptr;
    int m_depth = 0;
    uintptr_t m_stackFloor = 0; // the deepest frame address recursion may reach, or 0
    uint64_t m_steps = 0;
    uint64_t m_matchLimit = 0;
    // Group slots (index into m_groups) filled since the try began, in order, so that a
    // look-around whose result is later discarded can empty the slots it filled.
    std::vector<uint16_t> m_filledSlots;
};

// Releases a CRegExpAbstract (or CRegExp) held by a std::unique_ptr.
struct CRegExpRelease
{
    void operator()(CRegExpAbstract* regExp) const
    {
        if (regExp)
            regExp->Release();
    }
};
using CRegExpPtr = std::unique_ptr<CRegExp, CRegExpRelease>;
