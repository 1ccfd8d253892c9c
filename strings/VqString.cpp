// VqString: representation, lifetime, sharing, raw buffers, concatenation.
// Formatting lives in VqStringFormat.cpp, the text operations in VqStringOps.cpp.
#include "strings/VqString.h"
#include "strings/VqStringImpl.h"

#include "win.h"

#include <climits>
#include <cstddef>
#include <cstring>
#include <new>

namespace {

// The shared empty block and the shared empty string. Both are aggregates
// initialised with constants, so they sit in the image's data ready-made: no
// start-up code builds them, and a string constructed by another unit's
// static initialiser already finds them in place. The block is writable
// memory only so that a caller who writes the terminator it got from
// GetBuffer(0) does no harm; the class itself never stores into it.
struct EmptyBlock {
    VqStringData header;
    char text[1];
};
EmptyBlock sharedEmptyData = { { -2, 0, 0 }, { '\0' } };

// Same layout as VqString (one pointer); VqGetEmptyString hands it out as one.
// A VqString itself cannot be constant-initialised (its constructors are part
// of the exported interface and not constexpr), so this stand-in takes its
// place. It is const and never written, so every read sees the load-time
// pointer.
struct EmptyStringObject {
    char* chars;
};
const EmptyStringObject sharedEmptyString = { sharedEmptyData.text };

static_assert(offsetof(EmptyBlock, text) == sizeof(VqStringData),
              "the text must follow the header directly");
static_assert(sizeof(EmptyStringObject) == sizeof(VqString) &&
              alignof(EmptyStringObject) == alignof(VqString),
              "the empty string object must look like a VqString");

}  // namespace

namespace vqstring_detail {

bool IsSharedEmpty(const VqStringData* data) { return data == &sharedEmptyData.header; }

void AddRef(VqStringData* data) {
    ::InterlockedIncrement(reinterpret_cast<volatile LONG*>(&data->refCount));
}

// One reference fewer; frees the buffer when none is left. A locked buffer
// (-1) goes to -2 here and is freed too: its owner was its only user.
void DropRef(VqStringData* data) {
    if (IsSharedEmpty(data)) return;
    if (::InterlockedDecrement(reinterpret_cast<volatile LONG*>(&data->refCount)) <= 0)
        ::operator delete(static_cast<void*>(data));
}

int AddLengths(int a, int b) {
    if (b > INT_MAX - a) throw std::bad_alloc();
    return a + b;
}

}  // namespace vqstring_detail

using vqstring_detail::AddLengths;
using vqstring_detail::AddRef;
using vqstring_detail::DropRef;
using vqstring_detail::IsSharedEmpty;

const VqString& VqGetEmptyString() {
    const void* object = &sharedEmptyString;
    return *static_cast<const VqString*>(object);
}

// ---------------------------------------------------------------------------
// Building blocks

void VqString::Init() { chars = sharedEmptyData.text; }

VqStringData* VqString::GetData() const {
    return reinterpret_cast<VqStringData*>(chars) - 1;
}

// One block of header + n + 1 characters, exactly. n <= 0 means no buffer at
// all (a negative count is a caller's slip; it must never reach the
// allocator as a huge unsigned size). Throws std::bad_alloc before touching
// chars, so the caller's string stays as it was.
void VqString::AllocBuffer(int n) {
    if (n <= 0) {
        Init();
        return;
    }
    void* block = ::operator new(sizeof(VqStringData) + static_cast<size_t>(n) + 1);
    VqStringData* data = static_cast<VqStringData*>(block);
    data->refCount = 1;
    data->dataLength = n;
    data->allocLength = n;
    data->data()[n] = '\0';
    chars = data->data();
}

void VqString::Release() {
    VqStringData* data = GetData();
    if (IsSharedEmpty(data)) return;
    DropRef(data);
    Init();
}

void VqString::Release(VqStringData* data) { DropRef(data); }

int VqString::SafeStrlen(const char* p) { return p ? ::lstrlenA(p) : 0; }

void VqString::CopyBeforeWrite() {
    VqStringData* old = GetData();
    if (old->refCount <= 1) return;
    AllocBuffer(old->dataLength);
    std::memcpy(chars, old->data(), static_cast<size_t>(old->dataLength));
    DropRef(old);
}

// Whole-text overwrite ahead: a shared or too small buffer is replaced by a
// fresh one of exactly n characters. The new block is taken before the old
// one is let go, so a failed allocation leaves the string untouched.
void VqString::AllocBeforeWrite(int n) {
    VqStringData* old = GetData();
    if (old->refCount > 1 || n > old->allocLength) {
        AllocBuffer(n);
        DropRef(old);
    }
}

void VqString::AssignCopy(int n, const char* p) {
    // p may point into this string's own text: a buffer that is reused is
    // written with an overlap-safe move, and one that is replaced is shared
    // (so still alive) or smaller than n (so p cannot be in it).
    AllocBeforeWrite(n);
    VqStringData* data = GetData();
    if (IsSharedEmpty(data)) return;
    if (n > 0) std::memmove(chars, p, static_cast<size_t>(n));
    data->dataLength = n;
    chars[n] = '\0';
}

// A negative count is a caller's slip and copies nothing.
void VqString::ConcatCopy(int firstLength, const char* first, int secondLength, const char* second) {
    if (firstLength < 0) firstLength = 0;
    if (secondLength < 0) secondLength = 0;
    int total = AddLengths(firstLength, secondLength);
    if (total == 0) return;
    AllocBuffer(total);
    if (firstLength > 0) std::memcpy(chars, first, static_cast<size_t>(firstLength));
    if (secondLength > 0) std::memcpy(chars + firstLength, second, static_cast<size_t>(secondLength));
}

void VqString::ConcatInPlace(int n, const char* p) {
    if (n <= 0) return;
    VqStringData* data = GetData();
    int total = AddLengths(data->dataLength, n);
    if (data->refCount <= 1 && total <= data->allocLength) {
        std::memmove(chars + data->dataLength, p, static_cast<size_t>(n));
        data->dataLength = total;
        chars[total] = '\0';
        return;
    }
    // p is read into the new buffer before the old one can be freed, so
    // appending the string to itself works.
    ConcatCopy(data->dataLength, chars, n, p);
    DropRef(data);
}

void VqString::AllocCopy(VqString& dest, int copyLength, int copyIndex, int extraLength) const {
    if (copyLength < 0) copyLength = 0;
    if (extraLength < 0) extraLength = 0;
    int total = AddLengths(copyLength, extraLength);
    if (total == 0) {
        dest.Init();
        return;
    }
    dest.AllocBuffer(total);
    if (copyLength > 0) std::memcpy(dest.chars, chars + copyIndex, static_cast<size_t>(copyLength));
}

// ---------------------------------------------------------------------------
// Construction and destruction

VqString::VqString() { Init(); }

VqString::VqString(const VqString& src) {
    VqStringData* data = src.GetData();
    if (data->refCount >= 0) {
        chars = src.chars;
        AddRef(data);
    } else {
        // Locked or the shared empty block: never share, copy to the first NUL.
        Init();
        *this = src.chars;
    }
}

VqString::VqString(char ch, int repeat) {
    Init();
    if (repeat >= 1) {
        AllocBuffer(repeat);
        std::memset(chars, static_cast<unsigned char>(ch), static_cast<size_t>(repeat));
    }
}

VqString::VqString(const char* p) {
    Init();
    int n = SafeStrlen(p);
    if (n != 0) {
        AllocBuffer(n);
        std::memcpy(chars, p, static_cast<size_t>(n));
    }
}

VqString::VqString(const char* p, int n) {
    Init();
    if (n > 0) {
        AllocBuffer(n);
        std::memcpy(chars, p, static_cast<size_t>(n));
    }
}

VqString::VqString(const unsigned char* p) {
    Init();
    *this = reinterpret_cast<const char*>(p);
}

VqString::~VqString() { DropRef(GetData()); }

// ---------------------------------------------------------------------------
// Assignment and appending

const VqString& VqString::operator=(const VqString& src) {
    if (chars == src.chars) return *this;
    VqStringData* mine = GetData();
    VqStringData* theirs = src.GetData();
    if (mine->refCount == -1 || theirs->refCount == -1) {
        // A locked buffer is never shared: copy by length, NULs included.
        AssignCopy(theirs->dataLength, src.chars);
    } else if (IsSharedEmpty(theirs)) {
        Release();
    } else {
        AddRef(theirs);
        chars = src.chars;
        DropRef(mine);
    }
    return *this;
}

const VqString& VqString::operator=(char ch) {
    AssignCopy(1, &ch);
    return *this;
}

const VqString& VqString::operator=(const char* p) {
    AssignCopy(SafeStrlen(p), p);
    return *this;
}

const VqString& VqString::operator=(const unsigned char* p) {
    return *this = reinterpret_cast<const char*>(p);
}

const VqString& VqString::operator+=(const VqString& s) {
    ConcatInPlace(s.GetData()->dataLength, s.chars);
    return *this;
}

const VqString& VqString::operator+=(char ch) {
    ConcatInPlace(1, &ch);
    return *this;
}

const VqString& VqString::operator+=(const char* p) {
    ConcatInPlace(SafeStrlen(p), p);
    return *this;
}

VqString operator+(const VqString& a, const VqString& b) {
    VqString result;
    result.ConcatCopy(a.GetData()->dataLength, a.chars, b.GetData()->dataLength, b.chars);
    return result;
}

VqString operator+(const VqString& a, const char* b) {
    VqString result;
    result.ConcatCopy(a.GetData()->dataLength, a.chars, VqString::SafeStrlen(b), b);
    return result;
}

VqString operator+(const char* a, const VqString& b) {
    VqString result;
    result.ConcatCopy(VqString::SafeStrlen(a), a, b.GetData()->dataLength, b.chars);
    return result;
}

VqString operator+(const VqString& a, char b) {
    VqString result;
    result.ConcatCopy(a.GetData()->dataLength, a.chars, 1, &b);
    return result;
}

VqString operator+(char a, const VqString& b) {
    VqString result;
    result.ConcatCopy(1, &a, b.GetData()->dataLength, b.chars);
    return result;
}

// ---------------------------------------------------------------------------
// Length and access

int VqString::GetLength() const { return GetData()->dataLength; }
int VqString::GetAllocLength() const { return GetData()->allocLength; }
int VqString::IsEmpty() const { return GetData()->dataLength == 0; }

void VqString::Empty() {
    VqStringData* data = GetData();
    if (data->dataLength == 0) return;
    if (data->refCount == -1)
        AssignCopy(0, "");   // the owner keeps its locked buffer
    else
        Release();
}

VqString::operator const char*() const { return chars; }

// ---------------------------------------------------------------------------
// Raw buffer access

char* VqString::GetBuffer(int minLength) {
    VqStringData* old = GetData();
    if (old->refCount > 1 || minLength > old->allocLength) {
        int length = old->dataLength;
        AllocBuffer(minLength > length ? minLength : length);
        VqStringData* data = GetData();
        if (!IsSharedEmpty(data)) {
            std::memcpy(chars, old->data(), static_cast<size_t>(length) + 1);
            data->dataLength = length;
        }
        DropRef(old);
    }
    return chars;
}

void VqString::ReleaseBuffer(int newLength) {
    CopyBeforeWrite();
    VqStringData* data = GetData();
    if (IsSharedEmpty(data)) return;
    // The buffer always holds allocLength + 1 characters: never measure or
    // mark the end beyond them, whatever the caller wrote or passed.
    if (newLength == -1) {
        const void* nul = std::memchr(chars, 0, static_cast<size_t>(data->allocLength));
        newLength = nul ? static_cast<int>(static_cast<const char*>(nul) - chars) : data->allocLength;
    } else if (newLength < 0)
        newLength = 0;
    else if (newLength > data->allocLength)
        newLength = data->allocLength;
    data->dataLength = newLength;
    chars[newLength] = '\0';
}

char* VqString::GetBufferSetLength(int newLength) {
    if (newLength < 0) newLength = 0;
    GetBuffer(newLength);
    VqStringData* data = GetData();
    if (!IsSharedEmpty(data)) {
        data->dataLength = newLength;
        chars[newLength] = '\0';
    }
    return chars;
}

void VqString::FreeExtra() {
    VqStringData* old = GetData();
    if (old->dataLength == old->allocLength) return;
    AllocBuffer(old->dataLength);
    if (old->dataLength > 0) std::memcpy(chars, old->data(), static_cast<size_t>(old->dataLength));
    DropRef(old);
}

char* VqString::LockBuffer() {
    char* p = GetBuffer(0);
    VqStringData* data = GetData();
    if (!IsSharedEmpty(data)) data->refCount = -1;
    return p;
}

void VqString::UnlockBuffer() {
    // Only a locked buffer is unlocked: writing 1 over a real share count
    // would let one owner free a buffer the others still use.
    VqStringData* data = GetData();
    if (data->refCount == -1) data->refCount = 1;
}
