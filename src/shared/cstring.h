// CString: the program's narrow-character string.
//
// The object is one pointer to its characters. In front of the characters sits a header of three
// 32-bit words: reference count, length including the terminating zero, and capacity in bytes.
// Copies share the buffer and raise the count; a writer that finds the buffer shared copies it
// first (copy on write). The count is atomic, so copies may live on different threads; one CString
// object itself is not to be written by two threads at once.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Case tables for byte-wise, locale-independent case folding: ASCII letters map, every other byte
// maps to itself.
extern const unsigned char g_LowerCaseTable[256];
extern const unsigned char g_UpperCaseTable[256];

struct CStringHeader;

class CString
{
public:
    CString();
    CString(const char* text);
    CString(const char* text, size_t length);
    explicit CString(std::string_view text);
    CString(const CString& other);
    CString(CString&& other) noexcept;
    ~CString();

    CString& operator=(const CString& other);
    CString& operator=(CString&& other) noexcept;
    CString& operator=(const char* text);

    const char* c_str() const { return m_data; }
    // Length in characters, without the terminating zero.
    size_t GetLength() const;
    bool IsEmpty() const { return GetLength() == 0; }
    std::string_view View() const { return {m_data, GetLength()}; }
    std::string ToStdString() const { return std::string(View()); }

    char operator[](size_t index) const { return m_data[index]; }
    void SetAt(size_t index, char c);

    CString& operator+=(const CString& other);
    CString& operator+=(const char* text);
    CString& operator+=(char c);
    CString& Append(const char* text, size_t length);

    // Byte-wise comparison (<0, 0, >0), and the same through the lower-case table.
    int Compare(const char* text) const;
    int CompareNoCase(const char* text) const;

    void MakeLower();
    void MakeUpper();
    // Index of the first occurrence at or after start, or -1.
    int Find(char c, size_t start = 0) const;
    int Find(const char* text, size_t start = 0) const;
    CString Mid(size_t start, size_t count = SIZE_MAX) const;
    CString Left(size_t count) const;
    CString Right(size_t count) const;
    void Empty();

    // printf-style formatting into this string.
    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void FormatV(const char* format, va_list args);
    static CString Formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));

    // Every tab replaced by spaces up to the next column that is a multiple of tabSize.
    CString ExpandTabs(unsigned tabSize = 8) const;

    // Decodes the bytes as UTF-8 (an invalid byte stands for itself) into a wide-character string.
    std::wstring ToWide() const;

    // Direct access for writers: the buffer holds at least minLength characters plus a zero and is
    // no longer shared. ReleaseBuffer sets the length (strlen when newLength is SIZE_MAX).
    char* GetBuffer(size_t minLength);
    void ReleaseBuffer(size_t newLength = SIZE_MAX);

    // How many CStrings share this buffer (for tests and diagnostics).
    int GetRefCount() const;

private:
    CStringHeader* Header() const;
    static char* Allocate(size_t capacity);
    static void Release(char* data);
    // Makes the buffer unshared with room for capacity bytes, keeping the content.
    void MakeWritable(size_t capacity);

    char* m_data;
};

CString operator+(const CString& a, const CString& b);
CString operator+(const CString& a, const char* b);
CString operator+(const char* a, const CString& b);

inline bool operator==(const CString& a, const CString& b)
{
    return a.View() == b.View();
}
inline bool operator==(const CString& a, const char* b)
{
    return a.Compare(b) == 0;
}
inline bool operator<(const CString& a, const CString& b)
{
    return a.View() < b.View();
}
