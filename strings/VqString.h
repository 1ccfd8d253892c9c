// VqString: reference-counted, copy-on-write 8-bit string.
//
// The object is one pointer (`chars`) to the text, which sits right behind a
// VqStringData header in the same allocation. Empty strings share one static,
// constant-initialised block whose refCount is -2 and which is never written.
// refCount: >= 1 shared by that many strings, -1 locked by LockBuffer, -2 the
// shared empty block.
//
// The executable exports this class by its Microsoft-decorated names, so the
// member list, the parameter types and the return types below are an ABI:
// change none of them without changing the export definitions too.
//
// Errors. Members report nothing, with two exceptions that are thrown:
//  - Allocation failure: operator new's std::bad_alloc propagates out of the
//    member. Every member takes its new block before it lets go of the old
//    one, so the string still holds its previous text (Format whose second,
//    growing allocation fails holds the output cut at the first reservation).
//    A result longer than the largest length (INT_MAX: appending,
//    concatenation, Insert, Replace, the 16-bit view) throws std::bad_alloc
//    too, before anything is written: no length sum ever wraps.
//  - FormatMessageA throws VqFormatMessageError (strings/VqStringError.h) when
//    the platform's formatter fails; the string is left unchanged.
// Through the export table both reach a Microsoft-ABI caller as structured
// exceptions (strings/exports/VqStringFailures.h).
//
// Formatting conventions. Format/FormatV write what the runtime's formatter
// writes: on Windows the platform runtime's (msvcrt's _vsnprintf, measured
// with _vscprintf), so "%I64d" takes a 64-bit integer, "%Lf" a long double of
// a Microsoft compiler (8 bytes), "%Fs" and "%Ns" a text, and exponents have
// three digits ("1.2e+004"). The host build formats with the host C library
// under the same contract (C99 conversions, "1.2e+04"); it serves the tests.
//
// Limits the class enforces itself rather than trusting the caller:
//  - Format/FormatV never write past the buffer. The buffer is sized by the
//    length estimate; output that turns out longer (a width beyond a string's
//    precision, a negative '*' width, "%lld", a huge "%f" ...) makes it grow to
//    the real length and format again. A format or a text argument that lies
//    in the string's own buffer is handled (formatted from a copy / into a new
//    buffer). A conversion cut short by the end of the format ends the text.
//  - Delete with index + count beyond the length deletes to the end.
//  - ReleaseBuffer clamps its length to the buffer; GetBufferSetLength and the
//    (pointer, count) constructor take a negative count as 0; the Find forms
//    take a negative start as 0; UnlockBuffer touches only a locked buffer;
//    Insert, Replace and ReplaceNoCase accept text from the string itself.
// Still the caller's: GetAt/operator[]/SetAt indexes, and valid text pointers
// wherever the member does not say that null counts as "".
#ifndef ORVANE_STRINGS_VQSTRING_H
#define ORVANE_STRINGS_VQSTRING_H

#include <stdarg.h>

struct VqStringData {
    int refCount;      // signed 32-bit; changed atomically (InterlockedIncrement/Decrement)
    int dataLength;    // characters in the text, terminator not counted
    int allocLength;   // characters the buffer can hold, terminator not counted
    char* data() { return reinterpret_cast<char*>(this + 1); }
};

class VqString {
public:
    // Construction and destruction.
    VqString();
    VqString(const VqString& src);
    VqString(char ch, int repeat);
    VqString(const char* p);
    VqString(const char* p, int n);
    VqString(const unsigned char* p);
    ~VqString();

    // Assignment; each returns the string itself.
    const VqString& operator=(const VqString& src);
    const VqString& operator=(char ch);
    const VqString& operator=(const char* p);
    const VqString& operator=(const unsigned char* p);

    const VqString& operator+=(const VqString& s);
    const VqString& operator+=(char ch);
    const VqString& operator+=(const char* p);

    // Length and access.
    int GetLength() const;
    int GetAllocLength() const;
    int IsEmpty() const;
    void Empty();
    char GetAt(int i) const;
    char operator[](int i) const;
    void SetAt(int i, char ch);
    operator const char*() const;
    // 16-bit view of the text, kept inside the string's own buffer.
    operator const unsigned short*();

    // Raw buffer access.
    char* GetBuffer(int minLength);
    void ReleaseBuffer(int newLength = -1);
    char* GetBufferSetLength(int newLength);
    void FreeExtra();
    char* LockBuffer();
    void UnlockBuffer();

    // Comparison: -1, 0 or 1.
    int Compare(const char* p) const;
    int CompareNoCase(const char* p) const;
    int Collate(const char* p) const;
    int CollateNoCase(const char* p) const;

    // Extraction: always new buffers (or the shared empty string).
    VqString Mid(int first) const;
    VqString Mid(int first, int count) const;
    VqString Left(int n) const;
    VqString Right(int n) const;
    VqString SpanIncluding(const char* set) const;
    VqString SpanExcluding(const char* set) const;

    // Case, order and code page, in place to the first NUL.
    void MakeUpper();
    void MakeLower();
    void MakeReverse();
    void CharToOemA();
    void OemToCharA();

    // Search: index or -1.
    int Find(char ch) const;
    int Find(char ch, int start) const;
    int Find(const char* sub) const;
    int Find(const char* sub, int start) const;
    int ReverseFind(char ch) const;
    int FindOneOf(const char* set) const;

    // Formatting.
    void Format(const char* format, ...);
    void FormatV(const char* format, va_list args);
    void FormatMessageA(const char* format, ...);

    // Trimming.
    void TrimLeft();
    void TrimLeft(char ch);
    void TrimLeft(const char* set);
    void TrimRight();
    void TrimRight(char ch);
    void TrimRight(const char* set);

    // Editing.
    int Insert(int index, char ch);
    int Insert(int index, const char* text);
    int Delete(int index, int count = 1);
    int Replace(char from, char to);
    int Replace(const char* from, const char* to);
    int ReplaceNoCase(const char* from, const char* to);
    int Remove(char ch);

#ifdef VQSTRING_EXPOSE_PROTECTED
public:   // tests and the exported entry points reach the building blocks directly
#else
protected:
#endif
    char* chars;

    void Init();
    VqStringData* GetData() const;
    void AllocBuffer(int n);
    void AllocCopy(VqString& dest, int copyLength, int copyIndex, int extraLength) const;
    void AllocBeforeWrite(int n);
    void AssignCopy(int n, const char* p);
    void ConcatCopy(int firstLength, const char* first, int secondLength, const char* second);
    void ConcatInPlace(int n, const char* p);
    void CopyBeforeWrite();
    void Release();
    static void Release(VqStringData* data);
    static int SafeStrlen(const char* p);

    friend VqString operator+(const VqString&, const VqString&);
    friend VqString operator+(const VqString&, const char*);
    friend VqString operator+(const char*, const VqString&);
    friend VqString operator+(const VqString&, char);
    friend VqString operator+(char, const VqString&);
};

const VqString& VqGetEmptyString();

bool operator==(const VqString& a, const VqString& b);
bool operator==(const VqString& a, const char* b);
bool operator==(const char* a, const VqString& b);
bool operator!=(const VqString& a, const VqString& b);
bool operator!=(const VqString& a, const char* b);
bool operator!=(const char* a, const VqString& b);
bool operator<(const VqString& a, const VqString& b);
bool operator<(const VqString& a, const char* b);
bool operator<(const char* a, const VqString& b);
bool operator>(const VqString& a, const VqString& b);
bool operator>(const VqString& a, const char* b);
bool operator>(const char* a, const VqString& b);
bool operator<=(const VqString& a, const VqString& b);
bool operator<=(const VqString& a, const char* b);
bool operator<=(const char* a, const VqString& b);
bool operator>=(const VqString& a, const VqString& b);
bool operator>=(const VqString& a, const char* b);
bool operator>=(const char* a, const VqString& b);

VqString operator+(const VqString& a, const VqString& b);
VqString operator+(const VqString& a, const char* b);
VqString operator+(const char* a, const VqString& b);
VqString operator+(const VqString& a, char b);
VqString operator+(char a, const VqString& b);

#endif
