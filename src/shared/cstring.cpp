/*
 * Implements a reference-counted copy-on-write string. Each buffer is one malloc block holding a
 * 12-byte header (reference count, length with terminator, capacity) followed directly by the
 * characters, and m_data points just past that header. Copies share a buffer and raise its count,
 * and every change goes through MakeWritable, which first gives this object a private buffer with
 * enough room. Default and empty-constructed strings share one static buffer whose count of -1
 * makes Release and copying leave it alone. Case changes use two 256-byte tables built at compile
 * time that alter only ASCII letters.
 */
#include "shared/cstring.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

struct CStringHeader
{
    std::atomic<int32_t> refs; // negative: the static empty buffer, never released
    uint32_t length;           // including the terminating zero
    uint32_t capacity;         // bytes for characters, including the zero
};
// Header() and Allocate place the characters right after these 12 bytes, so the size must not
// change.
static_assert(sizeof(CStringHeader) == 12, "the header is three 32-bit words");

namespace {

// Only ASCII letters change. Every other byte value, including bytes of 128 and above, maps to
// itself.
constexpr unsigned char FoldByte(int c, bool upper)
{
    if (upper && c >= 'a' && c <= 'z')
        return static_cast<unsigned char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z')
        return static_cast<unsigned char>(c - 'A' + 'a');
    return static_cast<unsigned char>(c);
}

struct CEmptyString
{
    // Length 1 and capacity 1 describe a string holding only its terminator, and the refs of -1
    // keep this buffer from being counted or freed.
    CStringHeader header{{-1}, 1, 1};
    char zero[4] = {};
};
CEmptyString g_empty;

char* EmptyData()
{
    return g_empty.zero;
}

} // namespace

// Each row expands to 16 folded byte values, and the table's 16 rows cover all 256.
#define KV_CASE_ROW(base, upper)                                                                   \
    FoldByte(base + 0, upper), FoldByte(base + 1, upper), FoldByte(base + 2, upper),               \
        FoldByte(base + 3, upper), FoldByte(base + 4, upper), FoldByte(base + 5, upper),           \
        FoldByte(base + 6, upper), FoldByte(base + 7, upper), FoldByte(base + 8, upper),           \
        FoldByte(base + 9, upper), FoldByte(base + 10, upper), FoldByte(base + 11, upper),         \
        FoldByte(base + 12, upper), FoldByte(base + 13, upper), FoldByte(base + 14, upper),        \
        FoldByte(base + 15, upper)
#define KV_CASE_TABLE(upper)                                                                       \
    {                                                                                              \
        KV_CASE_ROW(0, upper), KV_CASE_ROW(16, upper), KV_CASE_ROW(32, upper),                     \
            KV_CASE_ROW(48, upper), KV_CASE_ROW(64, upper), KV_CASE_ROW(80, upper),                \
            KV_CASE_ROW(96, upper), KV_CASE_ROW(112, upper), KV_CASE_ROW(128, upper),              \
            KV_CASE_ROW(144, upper), KV_CASE_ROW(160, upper), KV_CASE_ROW(176, upper),             \
            KV_CASE_ROW(192, upper), KV_CASE_ROW(208, upper), KV_CASE_ROW(224, upper),             \
            KV_CASE_ROW(240, upper)                                                                \
    }

const unsigned char g_LowerCaseTable[256] = KV_CASE_TABLE(false);
const unsigned char g_UpperCaseTable[256] = KV_CASE_TABLE(true);

#undef KV_CASE_TABLE
#undef KV_CASE_ROW

CStringHeader* CString::Header() const
{
    return reinterpret_cast<CStringHeader*>(m_data - sizeof(CStringHeader));
}

size_t CString::GetLength() const
{
    // The stored length counts the terminator, so an empty string has 1 and returns 0 here.
    return Header()->length - 1;
}

char* CString::Allocate(size_t capacity)
{
    // Capacity plus header must fit the 32-bit capacity field, so larger requests fail like a
    // failed allocation.
    if (capacity > UINT32_MAX - sizeof(CStringHeader))
        throw std::bad_alloc();
    auto* header = static_cast<CStringHeader*>(std::malloc(sizeof(CStringHeader) + capacity));
    if (!header)
        throw std::bad_alloc();
    // A fresh buffer starts with one reference and holds only the terminator.
    new (header) CStringHeader{{1}, 1, static_cast<uint32_t>(capacity)};
    char* data = reinterpret_cast<char*>(header + 1);
    data[0] = '\0';
    return data;
}

void CString::Release(char* data)
{
    auto* header = reinterpret_cast<CStringHeader*>(data - sizeof(CStringHeader));
    // The static empty buffer is never freed. Its count is only ever read, so a relaxed load is
    // enough.
    if (header->refs.load(std::memory_order_relaxed) < 0)
        return;
    // acq_rel makes every earlier write by other holders visible before the last holder frees the
    // block.
    if (header->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        header->~CStringHeader();
        std::free(header);
    }
}

CString::CString() : m_data(EmptyData()) {}

CString::CString(const char* text) : CString(text, text ? std::strlen(text) : 0) {}

// A zero length keeps the shared empty buffer and allocates nothing.
CString::CString(const char* text, size_t length) : m_data(EmptyData())
{
    if (length == 0)
        return;
    m_data = Allocate(length + 1);
    std::memcpy(m_data, text, length);
    m_data[length] = '\0';
    Header()->length = static_cast<uint32_t>(length + 1);
}

CString::CString(std::string_view text) : CString(text.data(), text.size()) {}

CString::CString(const CString& other) : m_data(other.m_data)
{
    // The static empty buffer is shared without counting.
    if (Header()->refs.load(std::memory_order_relaxed) >= 0)
        Header()->refs.fetch_add(1, std::memory_order_relaxed);
}

CString::CString(CString&& other) noexcept : m_data(other.m_data)
{
    // Leaving the source on the empty buffer keeps its destructor valid.
    other.m_data = EmptyData();
}

CString::~CString()
{
    Release(m_data);
}

CString& CString::operator=(const CString& other)
{
    // Copy and swap: the old buffer is released when copy goes out of scope. Assigning a string to
    // itself, or one that shares its buffer, changes nothing.
    if (m_data != other.m_data) {
        CString copy(other);
        std::swap(m_data, copy.m_data);
    }
    return *this;
}

CString& CString::operator=(CString&& other) noexcept
{
    // The source takes the old buffer and releases it when it is destroyed.
    std::swap(m_data, other.m_data);
    return *this;
}

CString& CString::operator=(const char* text)
{
    // The copy is made before the swap, so text may point into this string's own buffer.
    CString copy(text);
    std::swap(m_data, copy.m_data);
    return *this;
}

int CString::GetRefCount() const
{
    // The static empty buffer reports -1.
    return Header()->refs.load();
}

void CString::MakeWritable(size_t capacity)
{
    CStringHeader* header = Header();
    // The capacity never drops below the current length, so the copy below always fits.
    // MakeWritable(0) therefore just removes sharing.
    capacity = std::max<size_t>(capacity, header->length);
    if (header->refs.load(std::memory_order_acquire) == 1 && header->capacity >= capacity)
        return;
    // Grow geometrically so that repeated appends stay linear.
    size_t newCapacity = std::max(capacity, static_cast<size_t>(header->capacity) * 3 / 2);
    char* data = Allocate(newCapacity);
    std::memcpy(data, m_data, header->length);
    // The new header keeps the old length, and its count is 1 from Allocate.
    reinterpret_cast<CStringHeader*>(data - sizeof(CStringHeader))->length = header->length;
    Release(m_data);
    m_data = data;
}

void CString::SetAt(size_t index, char c)
{
    // An index past the end is ignored.
    if (index >= GetLength())
        return;
    MakeWritable(0);
    m_data[index] = c;
}

CString& CString::Append(const char* text, size_t length)
{
    if (length == 0)
        return *this;
    size_t oldLength = GetLength();
    // text may point into our own buffer; keep it alive across a reallocation.
    CString keep(*this);
    MakeWritable(oldLength + length + 1);
    std::memmove(m_data + oldLength, text, length);
    m_data[oldLength + length] = '\0';
    Header()->length = static_cast<uint32_t>(oldLength + length + 1);
    return *this;
}

CString& CString::operator+=(const CString& other)
{
    return Append(other.m_data, other.GetLength());
}
CString& CString::operator+=(const char* text)
{
    return Append(text, text ? std::strlen(text) : 0);
}
CString& CString::operator+=(char c)
{
    return Append(&c, 1);
}

int CString::Compare(const char* text) const
{
    int r = std::strcmp(m_data, text ? text : "");
    // strcmp results are reduced to -1, 0 or 1, and null compares as "".
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int CString::CompareNoCase(const char* text) const
{
    const auto* a = reinterpret_cast<const unsigned char*>(m_data);
    const auto* b = reinterpret_cast<const unsigned char*>(text ? text : "");
    for (;; ++a, ++b) {
        int ca = g_LowerCaseTable[*a];
        int cb = g_LowerCaseTable[*b];
        // Both sides are folded to lower case before comparing. Example: "ABC" against "abd"
        // differs at c/d and gives -1.
        if (ca != cb)
            return ca < cb ? -1 : 1;
        // Equal bytes of 0 mean both strings ended together.
        if (ca == 0)
            return 0;
    }
}

void CString::MakeLower()
{
    if (IsEmpty())
        return;
    // The buffer is unshared before the in-place rewrite, so other copies keep their text.
    MakeWritable(0);
    for (char* p = m_data; *p; ++p)
        *p = static_cast<char>(g_LowerCaseTable[static_cast<unsigned char>(*p)]);
}

void CString::MakeUpper()
{
    if (IsEmpty())
        return;
    MakeWritable(0);
    for (char* p = m_data; *p; ++p)
        *p = static_cast<char>(g_UpperCaseTable[static_cast<unsigned char>(*p)]);
}

int CString::Find(char c, size_t start) const
{
    if (start >= GetLength())
        return -1;
    // memchr searches only the characters, so c = 0 is never found at the terminator.
    const void* p = std::memchr(m_data + start, c, GetLength() - start);
    return p ? static_cast<int>(static_cast<const char*>(p) - m_data) : -1;
}

int CString::Find(const char* text, size_t start) const
{
    // start may equal the length, so an empty text is found at the very end.
    if (start > GetLength())
        return -1;
    size_t pos = View().find(text ? text : "", start);
    return pos == std::string_view::npos ? -1 : static_cast<int>(pos);
}

CString CString::Mid(size_t start, size_t count) const
{
    size_t length = GetLength();
    // A start at or past the end gives an empty string. count is clamped to what remains.
    if (start >= length)
        return CString();
    count = std::min(count, length - start);
    if (start == 0 && count == length)
        return *this;
    return CString(m_data + start, count);
}

CString CString::Left(size_t count) const
{
    return Mid(0, count);
}

CString CString::Right(size_t count) const
{
    size_t length = GetLength();
    // Otherwise returns the last count characters, from index length - count to the end.
    return count >= length ? *this : Mid(length - count);
}

void CString::Empty()
{
    Release(m_data);
    m_data = EmptyData();
}

void CString::FormatV(const char* format, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    // Most results fit in 256 bytes and need only one formatting pass.
    char small[256];
    // Formatting uses a copy of args, because vsnprintf consumes the list and the second pass
    // below needs it intact.
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    // A formatting error leaves the string empty.
    if (n < 0) {
        Empty();
        return;
    }
    if (static_cast<size_t>(n) < sizeof small) {
        *this = CString(small, static_cast<size_t>(n));
        return;
    }
    CString result;
    // Example: n = 300 does not fit in 256 bytes, so a buffer for 300 characters plus the
    // terminator is formatted again with the original args.
    char* buffer = result.GetBuffer(static_cast<size_t>(n));
    std::vsnprintf(buffer, static_cast<size_t>(n) + 1, format, args);
    result.ReleaseBuffer(static_cast<size_t>(n));
    *this = std::move(result);
}

void CString::Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

CString CString::Formatted(const char* format, ...)
{
    CString result;
    va_list args;
    va_start(args, format);
    result.FormatV(format, args);
    va_end(args);
    return result;
}

CString CString::ExpandTabs(unsigned tabSize) const
{
    // A string with no tabs, or a tab size of 0, comes back as a shared copy.
    if (Find('\t') < 0 || tabSize == 0)
        return *this;
    CString result;
    // Reserves room for the text plus a few expanded tabs, then sets the length back to 0.
    result.GetBuffer(GetLength() + 8);
    result.ReleaseBuffer(0);
    size_t column = 0;
    for (const char* p = m_data; *p; ++p) {
        if (*p == '\t') {
            // Pads to the next multiple of tabSize. Example: tabSize 4 at column 1 inserts 3
            // spaces and moves to column 4.
            size_t spaces = tabSize - column % tabSize;
            for (size_t i = 0; i < spaces; ++i)
                result += ' ';
            column += spaces;
        } else {
            result += *p;
            // A newline starts a new line, so the column goes back to 0.
            column = *p == '\n' ? 0 : column + 1;
        }
    }
    return result;
}

std::wstring CString::ToWide() const
{
    std::wstring out;
    out.reserve(GetLength());
    const auto* p = reinterpret_cast<const unsigned char*>(m_data);
    const auto* end = p + GetLength();
    while (p < end) {
        unsigned c = *p;
        // The lead byte sets how many continuation bytes follow.
        int extra = c >= 0xF0 && c < 0xF8 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        // A stray continuation byte is taken on its own as a single byte.
        if (c >= 0x80 && c < 0xC0)
            extra = 0;
        // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for 1, 2 or 3 extra bytes.
        // Example: C3 A9 gives 0x03, then (0x03 << 6) | 0x29 = 0xE9.
        unsigned value = extra == 0 ? c : c & (0x3F >> extra);
        bool valid = end - p > extra;
        for (int i = 1; valid && i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                valid = false;
            else
                value = (value << 6) | (p[i] & 0x3F);
        }
        // A cut-off or broken sequence emits the lead byte's own value and moves on by one byte.
        if (!valid) {
            value = c;
            extra = 0;
        }
        out.push_back(static_cast<wchar_t>(value));
        p += extra + 1;
    }
    return out;
}

char* CString::GetBuffer(size_t minLength)
{
    // The requested room is minLength plus one byte for the terminator, and the buffer is private
    // afterwards.
    MakeWritable(minLength + 1);
    return m_data;
}

void CString::ReleaseBuffer(size_t newLength)
{
    // On the static empty buffer nothing may be written, so no length is set.
    if (m_data == EmptyData())
        return;
    CStringHeader* header = Header();
    // SIZE_MAX means "measure": the length runs up to the first zero, but never past the capacity.
    if (newLength == SIZE_MAX)
        newLength = strnlen(m_data, header->capacity - 1);
    // The length is clamped so the terminator always lands inside the buffer.
    newLength = std::min<size_t>(newLength, header->capacity - 1);
    m_data[newLength] = '\0';
    header->length = static_cast<uint32_t>(newLength + 1);
}

CString operator+(const CString& a, const CString& b)
{
    // Starts from a shared copy of a; the append then gives r a private buffer.
    CString r(a);
    r += b;
    return r;
}

CString operator+(const CString& a, const char* b)
{
    CString r(a);
    r += b;
    return r;
}

CString operator+(const char* a, const CString& b)
{
    CString r(a);
    r += b;
    return r;
}
