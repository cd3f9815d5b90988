/*
 * Compiles a pattern into a byte program of linked nodes and runs a backtracking matcher over it.
 * Compile runs the same parser twice: a sizing pass (m_emitting false) only adds up bytes in
 * m_size, then an emitting pass writes the program, which must come out at exactly that size, and
 * Optimise derives the anchored flag, a start character and a must string from it. Each node is an
 * opcode byte and a two-byte big-endian offset to the next node, followed by its operand. Match
 * clears the groups, filters with the must string and start character, and calls TryAt at
 * candidate positions. MatchNode walks the chain and recurses to backtrack, and throws CMatchAbort
 * when the depth, stack or step limits are passed.
 */
#include "shared/regexp.h"

#include "shared/cstring.h"

#include <algorithm>
#include <cstring>
#include <new>

#include <pthread.h>

namespace {

// The values are written into program bytes, and Optimise tests the range opStar..opLazyPlus, so
// their order matters.
enum Opcode : uint8_t
{
    // Ends the whole program and each look-around body; MatchNode returns true when it reaches it.
    opEnd = 0,
    opLineStart = 1,
    opLineEnd = 2,
    opTextStart = 3,
    // "$" without rfMultiLine, and "\Z": the end of the text, or just before one final line end
    // (see AtFinalLineEnd).
    opTextEndOrFinalLineEnd = 4,
    opTextEnd = 5,
    opWordBoundary = 6,
    opNotWordBoundary = 7,
    opAnyButLineEnd = 8,
    opAny = 9,
    // Operand: a kSetBytes bitmap with one bit per byte value.
    opSet = 10,
    // One alternative, whose operand is its chain; a run of BRANCH nodes linked by their next
    // offsets is tried in order.
    opBranch = 11,
    // Tries what follows it first and its operand only after that.
    opLazyBranch = 12,
    // Its offset counts backwards; it closes a loop back to a branch.
    opBack = 13,
    // Operand: a NUL-terminated literal, stored lower-cased under rfIgnoreCase.
    opExactly = 14,
    // Matches the empty string; used as a joint where chains meet.
    opNothing = 15,
    // STAR to LAZY_PLUS take one single-character node as operand and are matched by MatchRepeat.
    opStar = 16,
    opPlus = 17,
    opLazyStar = 18,
    opLazyPlus = 19,
    // OPEN and CLOSE carry the group number as a one-byte operand.
    opOpen = 20,
    opClose = 21,
    opLookAhead = 22,
    opNegativeLookAhead = 23,
    // Look-behind nodes carry a two-byte width in native byte order before their body.
    opLookBehind = 24,
    opNegativeLookBehind = 25,
};

// The first byte of every program, checked before each match; the first real node therefore starts
// at offset 1.
constexpr uint8_t kMagic = 156;
// Opcode byte plus two offset bytes.
constexpr size_t kNodeHeader = 3;
// 256 bits, one for each byte value.
constexpr size_t kSetBytes = 32;
// What NextOffset returns at the end of a chain.
constexpr size_t kNoNode = SIZE_MAX;

// What the parser reports about each node it builds.
constexpr int pfHasWidth = 1;       // matches at least one character
// Lets a repeat wrap the node in a STAR or PLUS node instead of building a branch loop.
constexpr int pfSimple = 2;         // matches exactly one character, as one node
constexpr int pfStartsWithStar = 4; // begins with a "*" or "?" piece

// Thrown from deep in the matcher to abandon a match; caught by MatchImplementation.
struct CMatchAbort
{
    // One of the re* codes; MatchImplementation copies it into m_error.
    int32_t error;
};

// Fixed ASCII classification: the program's classes never follow the process locale.
bool IsDigit(int c)
{
    return c >= '0' && c <= '9';
}
bool IsUpper(int c)
{
    return c >= 'A' && c <= 'Z';
}
bool IsLower(int c)
{
    return c >= 'a' && c <= 'z';
}
bool IsAlpha(int c)
{
    return IsUpper(c) || IsLower(c);
}
bool IsAlnum(int c)
{
    return IsAlpha(c) || IsDigit(c);
}
bool IsAscii(int c)
{
    // Callers pass byte values 0..255, so this is the lower half.
    return c < 128;
}
bool IsCntrl(int c)
{
    return c < 32 || c == 127;
}
bool IsGraph(int c)
{
    return c > 32 && c < 127;
}
bool IsPrint(int c)
{
    return c >= 32 && c < 127;
}
bool IsPunct(int c)
{
    return IsGraph(c) && !IsAlnum(c);
}
bool IsSpace(int c)
{
    // Space and the codes from tab to carriage return (9..13).
    return c == ' ' || (c >= '\t' && c <= '\r');
}
bool IsWord(int c)
{
    return IsAlnum(c) || c == '_';
}
bool IsXDigit(int c)
{
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A "[:name:]" class inside a set: the text that must follow "[:" and the test for each byte.
struct CNamedClass
{
    const char* name; // with the closing ":]"
    // Called with every byte value 0..255 by AddClassToSet.
    bool (*contains)(int c);
};

// Looked up in this order by comparing the text after "[:" (or "[:^") with each name.
constexpr CNamedClass kNamedClasses[] = {
    {"alnum:]", IsAlnum},   {"alpha:]", IsAlpha}, {"ascii:]", IsAscii}, {"cntrl:]", IsCntrl},
    {"digit:]", IsDigit},   {"graph:]", IsGraph}, {"lower:]", IsLower}, {"print:]", IsPrint},
    {"punct:]", IsPunct},   {"space:]", IsSpace}, {"upper:]", IsUpper}, {"word:]", IsWord},
    {"xdigit:]", IsXDigit},
};

// Indexed directly by the error code; GetErrorText checks the bounds.
constexpr const char* kErrorTexts[] = {
    "No error.",
    "Low memory.",
    "Regular expression is empty.",
    "Regular expression is too big.",
    "Too many ().",
    "Unmatched ().",
    "*+ operand could be empty.",
    "Nested *?+.",
    "Unmatched [].",
    "?+* follows nothing.",
    "Trailing \\.",
    "Internal disaster.",
    "Expecting one of :=!< after (?",
    "Expecting one of =! after (?<",
    "Unknown POSIX class name.",
    "Expecting two hexadecimal digits after \\x.",
    "Stack overflow",
    "Compiled expression required.",
    "Unable to start new thread.",
    "Look-behind pattern has not fixed width.",
    "Match limit exceeded.",
};

// -1 for any other character, NUL included, so a short "\x" escape is detected at the end of the
// pattern.
int HexValue(char c)
{
    if (IsDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Byte c >> 3, bit c & 7: 'A' (65) sets bit 1 of byte 8.
void AddToSet(uint8_t* bitmap, int c)
{
    bitmap[c >> 3] |= static_cast<uint8_t>(1u << (c & 7));
}

bool InSet(const uint8_t* bitmap, uint8_t c)
{
    return (bitmap[c >> 3] >> (c & 7)) & 1;
}

// Only ever sets bits; with complement it adds every byte the class lacks, so "\D" adds all 246
// non-digits.
void AddClassToSet(uint8_t* bitmap, bool (*contains)(int), bool complement)
{
    for (int c = 0; c < 256; ++c)
        if (contains(c) != complement)
            AddToSet(bitmap, c);
}

bool IsRepeatChar(char c)
{
    return c == '*' || c == '+' || c == '?';
}

// The offset is big-endian in bytes 1 and 2; bytes 0x00 0x05 give node + 5, or node - 5 for BACK.
// Zero marks the end of a chain.
const uint8_t* NextNode(const uint8_t* node)
{
    const unsigned offset = (static_cast<unsigned>(node[1]) << 8) | node[2];
    if (offset == 0)
        return nullptr;
    return node[0] == opBack ? node - offset : node + offset;
}

// Stack that must stay free below the deepest frame of the matcher or compiler: room for
// the code that reports the overflow and for whatever the caller still runs.
constexpr uintptr_t kStackReserve = 128 * 1024;

// The lowest address of the calling thread's stack (0 when unknown), found once per thread: the
// main thread's answer comes from /proc, too slow to ask on every match.
uintptr_t ThreadStackLow()
{
    // The lambda runs once per thread and its result is kept for that thread.
    thread_local const uintptr_t low = [] {
        uintptr_t result = 0;
        pthread_attr_t attributes;
        // A failed query leaves 0, which switches the stack check off.
        if (pthread_getattr_np(pthread_self(), &attributes) != 0)
            return result;
        void* address = nullptr;
        size_t size = 0;
        // pthread_attr_getstack reports the lowest address of the stack and its size.
        if (pthread_attr_getstack(&attributes, &address, &size) == 0)
            result = reinterpret_cast<uintptr_t>(address);
        pthread_attr_destroy(&attributes);
        return result;
    }();
    return low;
}

// Below this address a recursive step gives up; 0 disables the check.
uintptr_t StackFloor()
{
    const uintptr_t low = ThreadStackLow();
    // With a downward-growing stack, a frame below low + 128 KiB leaves less than kStackReserve.
    return low ? low + kStackReserve : 0;
}

bool BelowStackFloor(uintptr_t floor)
{
    // Compares this call's own frame address with the floor.
    return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < floor;
}

// Counts the matcher's recursion and abandons the match before the stack runs out: at a fixed
// depth, or earlier on a thread whose stack is small (or frames large, as in sanitizer builds).
class CDepthGuard
{
public:
    // Counts the depth before the check; MatchImplementation resets m_depth to 0 before each
    // match.
    CDepthGuard(int& depth, uintptr_t stackFloor) : m_depth(depth)
    {
        if (++m_depth > CRegExp::kMaxMatchDepth || BelowStackFloor(stackFloor))
            throw CMatchAbort{reStackOverflow};
    }
    ~CDepthGuard() { --m_depth; }
    CDepthGuard(const CDepthGuard&) = delete;
    CDepthGuard& operator=(const CDepthGuard&) = delete;

private:
    int& m_depth;
};

} // namespace

struct CRegExp::CParsed
{
    size_t node = 0;   // offset of the first node (meaningless in the sizing pass)
    int flags = 0;     // pf* bits
    int64_t width = 0; // characters matched, or -1 when variable
};

CRegExp::CRegExp() = default;
CRegExp::~CRegExp() = default;

// Intrusive reference count: Release deletes the object at zero, so it must come from new.
void CRegExp::AddRef()
{
    ++m_refCount;
}

void CRegExp::Release()
{
    if (--m_refCount == 0)
        delete this;
}

bool CRegExp::Compile(const char* pattern, uint32_t flags)
{
    return CompileImplementation(pattern, flags);
}

// The fourth argument is ignored.
bool CRegExp::Match(const char* text, uint32_t length, uint32_t start, uint32_t)
{
    return MatchImplementation(text, length, start);
}

bool CRegExp::IsOK()
{
    return m_error == reNoError;
}

int32_t CRegExp::GetError()
{
    return m_error;
}

const char* CRegExp::GetErrorText()
{
    return GetErrorText(m_error);
}

const char* CRegExp::GetErrorText(int32_t error)
{
    // Codes outside the table get a fixed text instead of an index past its end.
    if (error < 0 || static_cast<size_t>(error) >= std::size(kErrorTexts))
        return "Unknown error.";
    return kErrorTexts[error];
}

int CRegExp::GetGroupCount() const
{
    // m_groups holds two slots per group, starts in the first half and ends in the second; group 0
    // is the whole match, so the count includes it.
    return static_cast<int>(m_groups.size() / 2);
}

const char* CRegExp::GetGroupStart(int group) const
{
    if (group < 0 || group >= GetGroupCount())
        return nullptr;
    // Null when the group took no part in the last match or when no match was made.
    return m_groups[static_cast<size_t>(group)];
}

const char* CRegExp::GetGroupEnd(int group) const
{
    if (group < 0 || group >= GetGroupCount())
        return nullptr;
    // The end of group g sits at GetGroupCount() + g.
    return m_groups[static_cast<size_t>(GetGroupCount() + group)];
}

std::string_view CRegExp::GetMustString() const
{
    // Points into m_program, so it stays valid only until the program is compiled again.
    if (m_mustLength == 0)
        return {};
    return {reinterpret_cast<const char*>(m_program.data() + m_mustOffset), m_mustLength};
}

// ---------------------------------------------------------------------------------------------
// Compiler

bool CRegExp::CompileImplementation(const char* pattern, uint32_t flags)
{
    // Every field is reset first, so a failed compile leaves no state from the previous pattern.
    m_flags = flags;
    m_ignoreCase = (flags & rfIgnoreCase) != 0;
    m_error = reNoError;
    m_compiled = false;
    m_startChar = 0;
    m_anchored = false;
    m_mustLength = 0;
    // Nothing of an earlier program survives a failed compile.
    m_program.clear();
    m_groups.clear();
    m_filledSlots.clear();
    // A missing pattern is a caller's mistake; refuse it rather than read through null.
    if (!pattern)
        return Fail(reEmpty);

    // The compiler's recursion is checked against the stack of the thread that compiles.
    m_stackFloor = StackFloor();
    try {
        // First pass: parse and count the program's bytes without writing any.
        m_groupCount = 1;
        // Counts the kMagic byte the second pass writes first.
        m_size = 1;
        m_emitting = false;
        m_parse = pattern;
        m_nesting = 0;
        CParsed top;
        if (!ParseExpression(GroupKind::gkTop, top))
            return false;
        // Checked before anything is allocated for the program.
        if (m_size >= kMaxProgramSize)
            return Fail(reTooBig);

        m_program.clear();
        // Reserves the exact size counted by the first pass.
        m_program.reserve(m_size);
        // Two null slots per group, start and end.
        m_groups.assign(2 * static_cast<size_t>(m_groupCount), nullptr);
        m_filledSlots.clear();
        m_filledSlots.reserve(2 * static_cast<size_t>(m_groupCount));

        // Second pass: the same parse, now writing the program.
        m_groupCount = 1;
        m_emitting = true;
        m_parse = pattern;
        m_nesting = 0;
        m_program.push_back(kMagic);
        if (!ParseExpression(GroupKind::gkTop, top))
            return false;
        // A size different from the first pass means the two passes parsed differently.
        if (m_program.size() != m_size)
            return Fail(reInternal);
        Optimise((top.flags & pfStartsWithStar) != 0);
    } catch (const std::bad_alloc&) {
        // Vector growth in either pass can throw; it becomes reLowMemory.
        return Fail(reLowMemory);
    }
    m_compiled = true;
    m_error = reNoError;
    return true;
}

// Returns false so callers can write "return Fail(...)".
bool CRegExp::Fail(int32_t error)
{
    m_error = error;
    return false;
}

// In the sizing pass it returns 0, which SetTail and SetOperandTail ignore because they do nothing
// while not emitting.
size_t CRegExp::EmitNode(uint8_t op)
{
    if (!m_emitting) {
        m_size += kNodeHeader;
        return 0;
    }
    const size_t at = m_program.size();
    m_program.push_back(op);
    // A zero offset means "no next node yet".
    m_program.push_back(0);
    m_program.push_back(0);
    return at;
}

void CRegExp::EmitByte(uint8_t byte)
{
    if (!m_emitting) {
        ++m_size;
        return;
    }
    m_program.push_back(byte);
}

// Puts a node with an empty next offset in front of the node at offset at, whose subtree
// becomes its operand. Nothing before at links into the moved bytes yet.
void CRegExp::InsertNode(uint8_t op, size_t at)
{
    if (!m_emitting) {
        m_size += kNodeHeader;
        return;
    }
    const uint8_t node[kNodeHeader] = {op, 0, 0};
    m_program.insert(m_program.begin() + static_cast<ptrdiff_t>(at), node, node + kNodeHeader);
}

size_t CRegExp::NextOffset(size_t node) const
{
    const uint8_t* next = NextNode(m_program.data() + node);
    return next ? static_cast<size_t>(next - m_program.data()) : kNoNode;
}

// Links the last node of the chain that starts at node to target.
void CRegExp::SetTail(size_t node, size_t target)
{
    if (!m_emitting)
        return;
    size_t scan = node;
    for (size_t next = NextOffset(scan); next != kNoNode; next = NextOffset(scan))
        scan = next;
    const size_t offset = m_program[scan] == opBack ? scan - target : target - scan;
    // High byte first, the order NextNode reads.
    m_program[scan + 1] = static_cast<uint8_t>(offset >> 8);
    m_program[scan + 2] = static_cast<uint8_t>(offset);
}

// SetTail on the operand chain of a BRANCH node; other nodes are left alone.
void CRegExp::SetOperandTail(size_t node, size_t target)
{
    if (!m_emitting)
        return;
    if (m_program[node] == opBranch || m_program[node] == opLazyBranch)
        SetTail(node + kNodeHeader, target);
}

// Alternatives separated by "|": the whole pattern, the inside of a group, or a look-around body.
bool CRegExp::ParseExpression(GroupKind kind, CParsed& result)
{
    // Nesting is the compiler's recursion; bound it like the matcher's.
    struct CNesting
    {
        int& depth;
        ~CNesting() { --depth; }
    } nesting{++m_nesting};
    // A depth limit and a stack floor, the same pair the matcher uses.
    if (m_nesting > kMaxNestingDepth || BelowStackFloor(m_stackFloor))
        return Fail(reStackOverflow);

    // Starts as "has width" and loses it as soon as any alternative may match empty.
    result.flags = pfHasWidth;
    result.width = 0;
    size_t first = kNoNode;
    int group = 0;
    // A capture group's chain starts with an OPEN node carrying its number; the BRANCH nodes of
    // the alternatives hang after it.
    if (kind == GroupKind::gkCapture) {
        if (m_groupCount >= kMaxGroups)
            return Fail(reTooManyGroups);
        // Groups are numbered in the order their "(" appear.
        group = m_groupCount++;
        first = EmitNode(opOpen);
        EmitByte(static_cast<uint8_t>(group));
    }

    bool firstAlternative = true;
    for (;;) {
        CParsed alternative;
        if (!ParseAlternative(alternative))
            return false;
        // Each further BRANCH is linked to the end of the chain so far, so the alternatives form
        // one run of BRANCH nodes.
        if (first == kNoNode)
            first = alternative.node;
        else
            SetTail(first, alternative.node);
        if (!(alternative.flags & pfHasWidth))
            result.flags &= ~pfHasWidth;
        result.flags |= alternative.flags & pfStartsWithStar;
        // All alternatives must share one width: "ab|cd" has width 2, while "a|bc" gets -1.
        if (firstAlternative)
            result.width = alternative.width;
        else if (alternative.width != result.width)
            result.width = -1;
        firstAlternative = false;
        if (*m_parse != '|')
            break;
        ++m_parse;
    }

    // The closing node: CLOSE for a capture, END for the whole pattern, NOTHING for a
    // non-capturing group or look-around body.
    const uint8_t endOp = kind == GroupKind::gkCapture ? opClose
                          : kind == GroupKind::gkTop   ? opEnd
                                                       : opNothing;
    const size_t ender = EmitNode(endOp);
    if (kind == GroupKind::gkCapture)
        EmitByte(static_cast<uint8_t>(group));
    // The last BRANCH and the tail of each alternative's operand both lead to the ender, so every
    // alternative continues with what follows the group.
    SetTail(first, ender);
    if (m_emitting)
        for (size_t node = first; node != kNoNode; node = NextOffset(node))
            SetOperandTail(node, ender);

    if (kind == GroupKind::gkTop) {
        // Only a ")" without its "(" stops the top level early.
        if (*m_parse != '\0')
            return Fail(reUnmatchedParen);
    } else {
        // A group or look-around body must end with ")".
        if (*m_parse != ')')
            return Fail(reUnmatchedParen);
        ++m_parse;
    }
    result.node = first;
    return true;
}

// One alternative: a BRANCH node and its chain of pieces.
bool CRegExp::ParseAlternative(CParsed& result)
{
    result.flags = 0;
    result.width = 0;
    result.node = EmitNode(opBranch);
    bool havePiece = false;
    size_t chain = 0;
    while (*m_parse != '\0' && *m_parse != '|' && *m_parse != ')') {
        CParsed piece;
        if (!ParsePiece(piece))
            return false;
        // An alternative has width when any of its pieces has.
        result.flags |= piece.flags & pfHasWidth;
        if (!havePiece)
            result.flags |= piece.flags & pfStartsWithStar;
        else
            SetTail(chain, piece.node);
        havePiece = true;
        chain = piece.node;
        // -1 sticks once any piece has a variable width.
        result.width = (result.width < 0 || piece.width < 0) ? -1 : result.width + piece.width;
    }
    // An empty alternative, as in "a|", gets a NOTHING so its operand still exists.
    if (!havePiece)
        EmitNode(opNothing);
    return true;
}

// An atom with an optional "*", "+" or "?", each optionally lazy.
bool CRegExp::ParsePiece(CParsed& result)
{
    CParsed atom;
    if (!ParseAtom(atom))
        return false;
    const char op = *m_parse;
    if (!IsRepeatChar(op)) {
        result = atom;
        return true;
    }
    // "*" or "+" on something that can match empty would loop without consuming; "?" is allowed.
    if (!(atom.flags & pfHasWidth) && op != '?')
        return Fail(reEmptyOperand);
    ++m_parse;
    bool lazy = false;
    if (*m_parse == '?') {
        lazy = true;
        ++m_parse;
    }

    const size_t node = atom.node;
    const uint8_t branchOp = lazy ? opLazyBranch : opBranch;
    // A single-character operand is wrapped in one STAR or PLUS node; MatchRepeat reads the
    // operand at scan + kNodeHeader.
    if ((atom.flags & pfSimple) && op != '?') {
        if (op == '*')
            InsertNode(lazy ? opLazyStar : opStar, node);
        else
            InsertNode(lazy ? opLazyPlus : opPlus, node);
    } else if (op == '*') {
        // x* as (x&|), where & loops back to the branch.
        InsertNode(branchOp, node);
        SetOperandTail(node, EmitNode(opBack));
        SetOperandTail(node, node);
        // The second alternative is a BRANCH whose operand is the NOTHING emitted right after it;
        // that NOTHING is also the piece's exit.
        SetTail(node, EmitNode(opBranch));
        SetTail(node, EmitNode(opNothing));
    } else if (op == '+') {
        // x+ as x(&|).
        const size_t branch = EmitNode(branchOp);
        SetTail(node, branch);
        SetTail(EmitNode(opBack), node);
        // The empty second alternative and exit, built as in the "*" case.
        SetTail(branch, EmitNode(opBranch));
        SetTail(node, EmitNode(opNothing));
    } else {
        // x? as (x|).
        InsertNode(branchOp, node);
        SetTail(node, EmitNode(opBranch));
        const size_t nothing = EmitNode(opNothing);
        SetTail(node, nothing);
        SetOperandTail(node, nothing);
    }
    result.node = node;
    result.width = -1;
    // Only "+" keeps pfHasWidth, so "(a*)*" fails with reEmptyOperand because its group can match
    // empty.
    result.flags = op == '+' ? pfHasWidth : pfStartsWithStar;
    // "a**" or "a+*" fails here; a lazy "?" has already been consumed above.
    if (IsRepeatChar(*m_parse))
        return Fail(reNestedRepeat);
    return true;
}

bool CRegExp::ParseAtom(CParsed& result)
{
    result.flags = 0;
    result.width = 0;
    const char c = *m_parse;
    // A repeat with nothing before it, as in "*a", ends up here.
    if (c == '\0' || c == '|' || c == ')' || IsRepeatChar(c))
        return Fail(reRepeatFollowsNothing);
    ++m_parse;

    switch (c) {
    case '^':
        // Under rfMultiLine "^" matches after each line end, otherwise only at the start of the
        // text.
        result.node = EmitNode((m_flags & rfMultiLine) ? opLineStart : opTextStart);
        return true;
    case '$':
        result.node = EmitNode((m_flags & rfMultiLine) ? opLineEnd : opTextEndOrFinalLineEnd);
        return true;
    case '.':
        // Under rfDotAll "." also matches a line end.
        result.node = EmitNode((m_flags & rfDotAll) ? opAny : opAnyButLineEnd);
        result.flags = pfHasWidth | pfSimple;
        result.width = 1;
        return true;
    case '[':
        return ParseSet(result);
    case '(': {
        if (*m_parse != '?') {
            CParsed group;
            if (!ParseExpression(GroupKind::gkCapture, group))
                return false;
            result.node = group.node;
            // A group is never marked simple, so a repeat of it always builds a branch loop.
            result.flags = group.flags & (pfHasWidth | pfStartsWithStar);
            result.width = group.width;
            return true;
        }
        ++m_parse;
        const char kindChar = *m_parse;
        if (kindChar == ':') {
            ++m_parse;
            CParsed group;
            if (!ParseExpression(GroupKind::gkNonCapture, group))
                return false;
            result.node = group.node;
            result.flags = group.flags & (pfHasWidth | pfStartsWithStar);
            result.width = group.width;
            return true;
        }
        uint8_t op;
        if (kindChar == '=' || kindChar == '!') {
            op = kindChar == '=' ? opLookAhead : opNegativeLookAhead;
        } else if (kindChar == '<') {
            ++m_parse;
            if (*m_parse != '=' && *m_parse != '!')
                return Fail(reBadLookBehindPrefix);
            op = *m_parse == '=' ? opLookBehind : opNegativeLookBehind;
        } else {
            return Fail(reBadGroupPrefix);
        }
        ++m_parse;
        const bool behind = op == opLookBehind || op == opNegativeLookBehind;
        // The look-around node's operand is its body, placed after the width bytes for a
        // look-behind.
        result.node = EmitNode(op);
        const size_t widthAt = m_program.size();
        if (behind) {
            EmitByte(0);
            EmitByte(0);
        }
        CParsed body;
        if (!ParseExpression(GroupKind::gkNonCapture, body))
            return false;
        // The body's closing NOTHING leads to an END, so the nested MatchNode in MatchLookAround
        // stops at the end of the body instead of running on into the rest of the pattern.
        SetTail(body.node, EmitNode(opEnd));
        if (behind) {
            // A look-behind needs one fixed width up to 65535: "(?<=ab|cd)" gives 2, while
            // "(?<=a|bc)" is refused.
            if (body.width < 0 || body.width > UINT16_MAX)
                return Fail(reVariableLookBehind);
            if (m_emitting) {
                const uint16_t width = static_cast<uint16_t>(body.width);
                // Written in native order into the two bytes reserved above; MatchLookAround reads
                // them back with memcpy.
                std::memcpy(&m_program[widthAt], &width, sizeof width);
            }
        }
        return true;
    }
    case '\\': {
        const char escaped = *m_parse;
        if (escaped == '\0')
            return Fail(reTrailingBackslash);
        ++m_parse;
        // Anchors take no width and add no flags.
        uint8_t anchor = 0;
        bool (*contains)(int) = nullptr;
        switch (escaped) {
        case 'A':
            anchor = opTextStart;
            break;
        case 'B':
            anchor = opNotWordBoundary;
            break;
        case 'Z':
            anchor = opTextEndOrFinalLineEnd;
            break;
        case 'b':
            anchor = opWordBoundary;
            break;
        case 'z':
            anchor = opTextEnd;
            break;
        case 'd':
        case 'D':
            contains = IsDigit;
            break;
        case 's':
        case 'S':
            contains = IsSpace;
            break;
        case 'w':
        case 'W':
            contains = IsWord;
            break;
        default:
            break;
        }
        if (anchor) {
            result.node = EmitNode(anchor);
            return true;
        }
        if (contains) {
            uint8_t bitmap[kSetBytes] = {};
            // An upper-case escape ("\D", "\S", "\W") adds the complement of its class.
            AddClassToSet(bitmap, contains, IsUpper(escaped));
            result.node = EmitNode(opSet);
            for (uint8_t byte : bitmap)
                EmitByte(byte);
            result.flags = pfHasWidth | pfSimple;
            result.width = 1;
            return true;
        }
        int value;
        // Any other escape is a literal character.
        if (!ParseEscapedChar(escaped, false, value))
            return false;
        return EmitLiteralChar(value, result);
    }
    default: {
        // The longest run of ordinary characters; a repeat after it applies to its last one.
        const char* run = m_parse - 1;
        // The run ends at the first metacharacter; for "ab.c" it is "ab".
        size_t length = std::strcspn(run, "^$.[()|?+*\\");
        // In "abc*" the run becomes "ab", and "c" is parsed again as a simple atom for the "*" to
        // apply to.
        if (length > 1 && IsRepeatChar(run[length]))
            --length;
        if (length == 0)
            return Fail(reInternal);
        result.node = EmitNode(opExactly);
        for (size_t i = 0; i < length; ++i) {
            const auto byte = static_cast<uint8_t>(run[i]);
            // Stored lower-cased; the matcher lower-cases the text before comparing.
            EmitByte(m_ignoreCase ? g_LowerCaseTable[byte] : byte);
        }
        // The pattern is a C string, so a run never contains NUL and can be terminated by one.
        EmitByte(0);
        m_parse = run + length;
        // Only a one-character run is simple, so only it can become a STAR or PLUS operand.
        result.flags = pfHasWidth | (length == 1 ? pfSimple : 0);
        result.width = static_cast<int64_t>(length);
        return true;
    }
    }
}

// A one-character literal from an escape. NUL cannot live in a NUL-terminated EXACTLY operand,
// so it becomes a one-member set.
bool CRegExp::EmitLiteralChar(int c, CParsed& result)
{
    // Bit 0 of the first bitmap byte is the byte value 0.
    if (c == 0) {
        result.node = EmitNode(opSet);
        EmitByte(1);
        for (size_t i = 1; i < kSetBytes; ++i)
            EmitByte(0);
    } else {
        result.node = EmitNode(opExactly);
        const auto byte = static_cast<uint8_t>(c);
        EmitByte(m_ignoreCase ? g_LowerCaseTable[byte] : byte);
        EmitByte(0);
    }
    result.flags = pfHasWidth | pfSimple;
    result.width = 1;
    return true;
}

// The character an escape other than an anchor or class stands for; m_parse is past c.
bool CRegExp::ParseEscapedChar(char c, bool inSet, int& value)
{
    switch (c) {
    case 'a':
        value = 7;
        return true;
    case 'b':
        // Inside a set, "\b" is backspace.
        value = inSet ? 8 : 'b';
        return true;
    case 'f':
        value = 12;
        return true;
    case 'n':
        value = 10;
        return true;
    case 'r':
        value = 13;
        return true;
    case 't':
        value = 9;
        return true;
    case 'x': {
        // The low digit is read only when the high one is valid, so nothing past a terminating NUL
        // is read. "\x41" gives 65, and "\x4g" fails.
        const int high = HexValue(m_parse[0]);
        const int low = high < 0 ? -1 : HexValue(m_parse[1]);
        if (low < 0)
            return Fail(reBadHexEscape);
        m_parse += 2;
        value = high * 16 + low;
        return true;
    }
    default:
        // Any other escaped character stands for itself: "\." is a dot.
        value = static_cast<uint8_t>(c);
        return true;
    }
}

// Adds the named class that starts at m_parse ("[:" already read) to bitmap.
bool CRegExp::ParseSetClass(uint8_t* bitmap)
{
    // "[:^digit:]" adds every byte that is not a digit.
    bool complement = false;
    if (*m_parse == '^') {
        complement = true;
        ++m_parse;
    }
    for (const CNamedClass& named : kNamedClasses) {
        const size_t length = std::strlen(named.name);
        // Compares a prefix that includes ":]", so "[:alpha:]" does not match "alnum:]".
        if (std::strncmp(m_parse, named.name, length) == 0) {
            AddClassToSet(bitmap, named.contains, complement);
            m_parse += length;
            return true;
        }
    }
    return Fail(reUnknownClass);
}

// "[...]": m_parse is past the "[".
bool CRegExp::ParseSet(CParsed& result)
{
    uint8_t bitmap[kSetBytes] = {};
    bool complement = false;
    if (*m_parse == '^') {
        complement = true;
        ++m_parse;
    }

    // One member: a character (value) or a class added to bitmap (value -1).
    auto parseItem = [&](int& value) {
        const char c = *m_parse++;
        // "[:" starts a named class; a "[" on its own is a literal.
        if (c == '[' && *m_parse == ':') {
            ++m_parse;
            value = -1;
            return ParseSetClass(bitmap);
        }
        if (c != '\\') {
            value = static_cast<uint8_t>(c);
            return true;
        }
        const char escaped = *m_parse;
        if (escaped == '\0')
            return Fail(reTrailingBackslash);
        ++m_parse;
        bool (*contains)(int) = nullptr;
        switch (escaped) {
        case 'd':
        case 'D':
            contains = IsDigit;
            break;
        case 's':
        case 'S':
            contains = IsSpace;
            break;
        case 'w':
        case 'W':
            contains = IsWord;
            break;
        default:
            // Other escapes go through ParseEscapedChar with inSet set.
            return ParseEscapedChar(escaped, true, value);
        }
        AddClassToSet(bitmap, contains, IsUpper(escaped));
        value = -1;
        return true;
    };

    // "]" and "-" are literal as the first member; a named class there is one member like any
    // other, so "[[:alpha:]0-9]" keeps its digits.
    for (bool first = true;; first = false) {
        if (*m_parse == '\0')
            return Fail(reUnmatchedBracket);
        // "]" as the first member is literal: "[]a]" holds "]" and "a".
        if (*m_parse == ']' && !first) {
            ++m_parse;
            break;
        }
        int low;
        if (!parseItem(low))
            return false;
        // A class cannot start a range.
        if (low < 0)
            continue;
        // A "-" before "]" or at the end is not a range: in "[a-]" the "a" is added now and the
        // "-" as the next member.
        if (m_parse[0] != '-' || m_parse[1] == ']' || m_parse[1] == '\0') {
            AddToSet(bitmap, low);
            continue;
        }
        ++m_parse;
        int high;
        if (!parseItem(high))
            return false;
        if (high < 0) {
            // A class cannot end a range: the "-" is literal.
            AddToSet(bitmap, low);
            AddToSet(bitmap, '-');
            continue;
        }
        // A reversed range such as "z-a" holds nothing.
        for (int c = low; c <= high; ++c)
            AddToSet(bitmap, c);
    }

    // Under rfIgnoreCase both cases of every member are added before the complement, so "[^a]"
    // excludes both "a" and "A".
    if (m_ignoreCase)
        for (int c = 0; c < 256; ++c)
            if (InSet(bitmap, static_cast<uint8_t>(c))) {
                AddToSet(bitmap, g_LowerCaseTable[c]);
                AddToSet(bitmap, g_UpperCaseTable[c]);
            }
    // Flips all 256 bits, so "[^x]" also matches NUL and line ends.
    if (complement)
        for (uint8_t& byte : bitmap)
            byte = static_cast<uint8_t>(~byte);

    result.node = EmitNode(opSet);
    for (uint8_t byte : bitmap)
        EmitByte(byte);
    result.flags = pfHasWidth | pfSimple;
    result.width = 1;
    return true;
}

// Derives the anchored flag, the start character and the must string from the program.
void CRegExp::Optimise(bool startsWithStar)
{
    m_startChar = 0;
    m_anchored = false;
    m_mustLength = 0;
    // The top-level BRANCH right after kMagic.
    const size_t first = 1;
    const size_t afterFirst = NextOffset(first);
    // Only a single top-level alternative says something about every match.
    if (afterFirst == kNoNode || m_program[afterFirst] != opEnd)
        return;
    // The first node of the single alternative's operand.
    size_t scan = first + kNodeHeader;
    const uint8_t op = m_program[scan];
    // Its first literal byte, lower-cased when ignoring case, becomes the start character.
    if (op == opExactly)
        m_startChar = m_program[scan + kNodeHeader];
    else if (op == opTextStart)
        m_anchored = true;
    else if (op >= opStar && op <= opLazyPlus && m_program[scan + kNodeHeader] == opAny)
        m_anchored = true;

    // A pattern that starts with "x*" or "x?" gains little from its start; the longest literal
    // on the top-level chain is a cheap filter instead.
    if (!startsWithStar)
        return;
    size_t longest = 0;
    // Walks only the top-level chain, whose literals every match must contain.
    for (; scan != kNoNode; scan = NextOffset(scan)) {
        if (m_program[scan] != opExactly)
            continue;
        const size_t at = scan + kNodeHeader;
        const size_t length = std::strlen(reinterpret_cast<const char*>(&m_program[at]));
        // ">=" keeps the last of equally long literals: for "a*bc.de" the must string is "de".
        if (length >= longest) {
            longest = length;
            m_mustOffset = at;
        }
    }
    m_mustLength = static_cast<uint32_t>(longest);
}

// ---------------------------------------------------------------------------------------------
// Matcher

bool CRegExp::MatchImplementation(const char* text, uint32_t length, uint32_t start)
{
    m_error = reNoError;
    // Cleared before any early return, so no failure leaves the groups of an earlier match.
    ClearGroups();
    if (!m_compiled)
        return Fail(reNotCompiled);
    // A start at or past the end, empty text included, fails without an error.
    if (start >= length || !text)
        return false;
    if (m_program.empty() || m_program[0] != kMagic)
        return Fail(reInternal);

    m_textStart = reinterpret_cast<const uint8_t*>(text);
    m_textEnd = m_textStart + length;
    m_depth = 0;
    m_steps = 0;
    // Recomputed here because matching may run on a thread other than the one that compiled.
    m_stackFloor = StackFloor();
    const uint8_t* from = m_textStart + start;
    try {
        // One search from the start position; if the must string is absent, no position can match.
        if (m_mustLength > 0 && !FindMustString(from))
            return false;
        // Anchored patterns are tried at the start position only.
        if (m_anchored)
            return TryAt(from);
        if (m_startChar) {
            for (const uint8_t* p = from; p < m_textEnd; ++p) {
                // The start character was lower-cased at compile, so the text byte is lowered the
                // same way.
                const uint8_t c = m_ignoreCase ? g_LowerCaseTable[*p] : *p;
                if (c == m_startChar && TryAt(p))
                    return true;
            }
            return false;
        }
        for (const uint8_t* p = from; p < m_textEnd; ++p)
            if (TryAt(p))
                return true;
        return false;
    } catch (const CMatchAbort& abort) {
        ClearGroups();
        return Fail(abort.error);
    }
}

bool CRegExp::FindMustString(const uint8_t* from) const
{
    const uint8_t* must = m_program.data() + m_mustOffset;
    // Stops when fewer than m_mustLength bytes remain: with 10 bytes and a must string of 3, the
    // last start checked is offset 7.
    for (const uint8_t* p = from; static_cast<size_t>(m_textEnd - p) >= m_mustLength; ++p) {
        uint32_t i = 0;
        while (i < m_mustLength && (m_ignoreCase ? g_LowerCaseTable[p[i]] : p[i]) == must[i])
            ++i;
        if (i == m_mustLength)
            return true;
    }
    return false;
}

bool CRegExp::TryAt(const uint8_t* position)
{
    // Only slots the previous try filled can be set.
    for (uint16_t slot : m_filledSlots)
        m_groups[slot] = nullptr;
    m_filledSlots.clear();
    // Each try counts as a step, so a long text with no match also reaches the limit.
    CountSteps(1);
    m_input = position;
    // Offset 1 skips kMagic.
    if (!MatchNode(m_program.data() + 1))
        return false;
    // Group 0 is written only on success; m_input has moved past the match.
    m_groups[0] = reinterpret_cast<const char*>(position);
    m_groups[m_groupCount] = reinterpret_cast<const char*>(m_input);
    return true;
}

void CRegExp::CountSteps(uint64_t steps)
{
    // A limit of 0 turns step counting off.
    if (m_matchLimit == 0)
        return;
    m_steps += steps;
    if (m_steps > m_matchLimit)
        throw CMatchAbort{reMatchLimit};
}

bool CRegExp::AtLineStart(const uint8_t* position) const
{
    if (position == m_textStart)
        return true;
    const uint8_t previous = position[-1];
    // Only the line ends enabled in m_flags count; under rfLineEndCRLF the position after "\r\n"
    // starts a line.
    return (previous == '\n' && (m_flags & rfLineEndLF)) ||
           (previous == '\r' && (m_flags & rfLineEndCR)) ||
           (previous == '\0' && (m_flags & rfLineEndNUL)) ||
           ((m_flags & rfLineEndCRLF) && position - m_textStart > 1 && previous == '\n' &&
            position[-2] == '\r');
}

bool CRegExp::AtLineEnd(const uint8_t* position) const
{
    if (position >= m_textEnd)
        return true;
    const uint8_t c = *position;
    // Under rfLineEndCRLF the "\r" of a "\r\n" pair is a line end.
    return (c == '\n' && (m_flags & rfLineEndLF)) || (c == '\r' && (m_flags & rfLineEndCR)) ||
           (c == '\0' && (m_flags & rfLineEndNUL)) ||
           ((m_flags & rfLineEndCRLF) && c == '\r' && m_textEnd - position > 1 &&
            position[1] == '\n');
}

bool CRegExp::AtFinalLineEnd(const uint8_t* position) const
{
    // True at the end, before one last line-end byte, or before a final "\r\n"; for "abc\n" with
    // rfLineEndLF both offsets 3 and 4 qualify.
    const ptrdiff_t remaining = m_textEnd - position;
    if (remaining == 0)
        return true;
    const uint8_t c = *position;
    if (remaining == 1)
        return (c == '\n' && (m_flags & rfLineEndLF)) || (c == '\r' && (m_flags & rfLineEndCR)) ||
               (c == '\0' && (m_flags & rfLineEndNUL));
    return remaining == 2 && (m_flags & rfLineEndCRLF) && c == '\r' && position[1] == '\n';
}

bool CRegExp::AtWordBoundary(const uint8_t* position) const
{
    // Positions outside the text count as non-word characters.
    const bool before = position > m_textStart && IsWord(position[-1]);
    const bool after = position < m_textEnd && IsWord(*position);
    return before != after;
}

bool CRegExp::MatchLiteral(const uint8_t* literal)
{
    // The literal's length comes from its NUL terminator.
    const size_t length = std::strlen(reinterpret_cast<const char*>(literal));
    if (static_cast<size_t>(m_textEnd - m_input) < length)
        return false;
    // Only the text is lowered; the literal was lowered at compile.
    if (m_ignoreCase) {
        for (size_t i = 0; i < length; ++i)
            if (g_LowerCaseTable[m_input[i]] != literal[i])
                return false;
    } else if (std::memcmp(m_input, literal, length) != 0) {
        return false;
    }
    m_input += length;
    return true;
}

// Whether the single-character node matches the byte at position.
bool CRegExp::MatchesOne(const uint8_t* node, const uint8_t* position) const
{
    // Past the end nothing matches.
    if (position >= m_textEnd)
        return false;
    switch (node[0]) {
    case opAny:
        return true;
    case opAnyButLineEnd:
        return !AtLineEnd(position);
    case opSet:
        return InSet(node + kNodeHeader, *position);
    case opExactly:
        // A simple EXACTLY holds one byte; only that byte is compared.
        return (m_ignoreCase ? g_LowerCaseTable[*position] : *position) == node[kNodeHeader];
    default:
        // Only single-character nodes may be STAR or PLUS operands.
        throw CMatchAbort{reInternal};
    }
}

// How often the single-character node matches in a row from m_input.
size_t CRegExp::CountRepeat(const uint8_t* node)
{
    const uint8_t* p = m_input;
    // ANY matches every byte, so the count is simply the rest of the text.
    if (node[0] == opAny)
        p = m_textEnd;
    else
        while (MatchesOne(node, p))
            ++p;
    const auto count = static_cast<size_t>(p - m_input);
    // The scanned bytes count as steps.
    CountSteps(count);
    return count;
}

bool CRegExp::MatchRepeat(const uint8_t* scan, const uint8_t* next)
{
    const uint8_t op = scan[0];
    const uint8_t* operand = scan + kNodeHeader;
    // When a literal follows, only counts after which its first byte comes are worth trying.
    const int nextChar = next && next[0] == opExactly ? next[kNodeHeader] : -1;
    auto worthTrying = [&](const uint8_t* p) {
        return nextChar < 0 ||
               (p < m_textEnd && (m_ignoreCase ? g_LowerCaseTable[*p] : *p) == nextChar);
    };
    // PLUS needs at least one match, STAR none.
    const size_t minimum = (op == opPlus || op == opLazyPlus) ? 1 : 0;
    const uint8_t* start = m_input;

    // Greedy: take the longest run, then back off one count at a time.
    if (op == opStar || op == opPlus) {
        size_t count = CountRepeat(operand);
        if (count < minimum)
            return false;
        for (;;) {
            const uint8_t* p = start + count;
            if (worthTrying(p)) {
                m_input = p;
                if (MatchNode(next))
                    return true;
            }
            if (count == minimum)
                return false;
            --count;
            CountSteps(1);
            // Jump straight to the next shorter count that the literal can follow. Folding
            // changes only letters, so any other byte is found as it is.
            if (nextChar >= 0 && !(m_ignoreCase && IsAlpha(nextChar))) {
                // Searches bytes start + minimum through start + count for the last nextChar. For
                // ".*x" on "axbxc", count 5 becomes 3, the offset of the second "x".
                const void* found = memrchr(start + minimum, nextChar, count - minimum + 1);
                if (!found)
                    return false;
                count = static_cast<size_t>(static_cast<const uint8_t*>(found) - start);
            }
        }
    }

    // Lazy: take the minimum, then extend one byte at a time, trying the rest after each.
    const uint8_t* p = start;
    if (minimum) {
        if (!MatchesOne(operand, p))
            return false;
        ++p;
    }
    for (;;) {
        if (worthTrying(p)) {
            m_input = p;
            if (MatchNode(next))
                return true;
        }
        // Extension stops at the first byte the operand refuses.
        if (!MatchesOne(operand, p))
            return false;
        ++p;
        CountSteps(1);
    }
}

// Look-ahead and look-behind. Groups captured inside a look-around whose result the match then
// discards are emptied again, so that a group that took no part in the match stays null.
CRegExp::LookResult CRegExp::MatchLookAround(const uint8_t* scan, const uint8_t* next)
{
    const uint8_t op = scan[0];
    const bool negative = op == opNegativeLookAhead || op == opNegativeLookBehind;
    const uint8_t* save = m_input;
    // Slots filled from here on belong to this look-around.
    const size_t mark = m_filledSlots.size();
    bool found = false;
    if (op == opLookAhead || op == opNegativeLookAhead) {
        // The body ends with END, so this returns at the end of the body.
        found = MatchNode(scan + kNodeHeader);
    } else {
        uint16_t width;
        std::memcpy(&width, scan + kNodeHeader, sizeof width);
        // Fewer than width bytes before the position means no match.
        if (save - m_textStart >= width) {
            m_input = save - width;
            found = MatchNode(scan + kNodeHeader + sizeof width);
        }
    }
    // A look-around consumes no input.
    m_input = save;

    auto discard = [&] {
        for (size_t i = mark; i < m_filledSlots.size(); ++i)
            m_groups[m_filledSlots[i]] = nullptr;
        m_filledSlots.resize(mark);
    };
    // Fails when a positive look-around found nothing or a negative one found something.
    if (found == negative) {
        discard();
        return LookResult::lrFailed;
    }
    // Nothing captured: the caller simply goes on. Otherwise find out here whether the rest
    // matches, to take the captures back if it does not.
    if (m_filledSlots.size() == mark)
        return LookResult::lrContinue;
    // The rest is matched here; lrMatched makes the caller return true at once.
    if (MatchNode(next))
        return LookResult::lrMatched;
    discard();
    m_input = save;
    return LookResult::lrFailed;
}

// The node matcher: follows the chain from scan, recursing where it has to backtrack. On success
// m_input is past the match.
bool CRegExp::MatchNode(const uint8_t* scan)
{
    // One guard per recursion level; leaving the call releases its depth.
    CDepthGuard depth(m_depth, m_stackFloor);
    while (scan) {
        // Every node visited counts as one step.
        CountSteps(1);
        const uint8_t* next = NextNode(scan);
        switch (scan[0]) {
        case opEnd:
            return true;
        case opLineStart:
            if (!AtLineStart(m_input))
                return false;
            break;
        case opLineEnd:
            if (!AtLineEnd(m_input))
                return false;
            break;
        case opTextStart:
            if (m_input != m_textStart)
                return false;
            break;
        case opTextEndOrFinalLineEnd:
            if (!AtFinalLineEnd(m_input))
                return false;
            break;
        case opTextEnd:
            if (m_input != m_textEnd)
                return false;
            break;
        case opWordBoundary:
        case opNotWordBoundary:
            if (AtWordBoundary(m_input) != (scan[0] == opWordBoundary))
                return false;
            break;
        case opAnyButLineEnd:
        case opAny:
        case opSet:
            if (!MatchesOne(scan, m_input))
                return false;
            ++m_input;
            break;
        case opExactly:
            if (!MatchLiteral(scan + kNodeHeader))
                return false;
            break;
        case opBranch: {
            // With a single alternative, the operand is entered directly, without recursion.
            if (!next || next[0] != opBranch) {
                // A lone alternative: no choice to make.
                next = scan + kNodeHeader;
                break;
            }
            const uint8_t* save = m_input;
            do {
                // Each alternative's operand chain leads on to the rest of the pattern, so the
                // recursive call matches everything that follows.
                if (MatchNode(scan + kNodeHeader))
                    return true;
                m_input = save;
                scan = NextNode(scan);
            } while (scan && scan[0] == opBranch);
            return false;
        }
        case opLazyBranch: {
            const uint8_t* save = m_input;
            // Lazy: the rest is tried first, then the operand.
            if (MatchNode(next))
                return true;
            m_input = save;
            next = scan + kNodeHeader;
            break;
        }
        case opBack:
        case opNothing:
            break;
        case opStar:
        case opPlus:
        case opLazyStar:
        case opLazyPlus:
            // MatchRepeat matches the rest itself, so this call ends here.
            return MatchRepeat(scan, next);
        case opOpen:
        case opClose: {
            const unsigned group = scan[kNodeHeader];
            // Group 0 or a number past the count can only come from a corrupt program.
            if (group == 0 || group >= static_cast<unsigned>(m_groupCount))
                throw CMatchAbort{reInternal};
            const uint8_t* save = m_input;
            // Captures are recorded only after the rest has matched. With "(a)+" on "aa", the
            // second pass records first while unwinding, so the group spans the second "a".
            if (!MatchNode(next))
                return false;
            // Later passes through the group have recorded first; they hold its last capture.
            const size_t slot = (scan[0] == opOpen ? 0 : m_groupCount) + group;
            if (!m_groups[slot]) {
                m_groups[slot] = reinterpret_cast<const char*>(save);
                m_filledSlots.push_back(static_cast<uint16_t>(slot));
            }
            return true;
        }
        case opLookAhead:
        case opNegativeLookAhead:
        case opLookBehind:
        case opNegativeLookBehind: {
            const LookResult result = MatchLookAround(scan, next);
            if (result != LookResult::lrContinue)
                return result == LookResult::lrMatched;
            break;
        }
        default:
            throw CMatchAbort{reInternal};
        }
        scan = next;
    }
    // A chain that ends without END means a corrupt program.
    throw CMatchAbort{reInternal};
}

void CRegExp::ClearGroups()
{
    // Empties every slot and the list of filled slots.
    std::fill(m_groups.begin(), m_groups.end(), nullptr);
    m_filledSlots.clear();
}
