// Host stand-in: basic Win32 types and the base calls (see winstub.h).
#ifndef ORVANE_HOST_WINSTUB_BASE_H
#define ORVANE_HOST_WINSTUB_BASE_H

#include <stdint.h>
#include <stddef.h>
#include <stdarg.h>

#define WINAPI
#define CALLBACK

typedef int BOOL;
typedef unsigned char BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;          // 32-bit as on Windows, whatever the host's long is
typedef uint32_t UINT;
typedef uint32_t ULONG;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef char CHAR;
typedef const char* LPCSTR;
typedef char* LPSTR;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef DWORD* LPDWORD;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t UINT_PTR;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef intptr_t INT_PTR;
typedef void* HANDLE;
typedef void* HLOCAL;
typedef void* HGLOBAL;
typedef struct HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif
#define MAX_PATH 260
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)
#define MAKEINTRESOURCEA(i) ((LPSTR)(uintptr_t)(WORD)(i))
#define LOWORD(l) ((WORD)((uintptr_t)(l) & 0xffff))

typedef union _ULARGE_INTEGER { struct { DWORD LowPart; DWORD HighPart; } u; ULONGLONG QuadPart; } ULARGE_INTEGER, *PULARGE_INTEGER;

typedef int (WINAPI* FARPROC)(void);

// Reference counts (strings).
LONG InterlockedIncrement(LONG volatile* p);
LONG InterlockedDecrement(LONG volatile* p);
int lstrlenA(LPCSTR s);

// Local and global memory blocks (fixed blocks only on the host: a handle is
// the block's own address, so GMEM_MOVEABLE changes nothing).
#define LMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040
HLOCAL LocalAlloc(UINT flags, size_t bytes);
HLOCAL LocalFree(HLOCAL mem);
HGLOBAL GlobalAlloc(UINT flags, size_t bytes);
LPVOID GlobalLock(HGLOBAL mem);
BOOL GlobalUnlock(HGLOBAL mem);
HGLOBAL GlobalHandle(LPCVOID p);
HGLOBAL GlobalFree(HGLOBAL mem);

// Modules.
HMODULE GetModuleHandleA(LPCSTR name);
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);

// Languages.
typedef WORD LANGID;
LANGID GetUserDefaultLangID(void);
LANGID GetSystemDefaultLangID(void);

// Time.
DWORD timeGetTime(void);

// Waiting (winstub_gui.h, winstub_process.h).
#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu
#define STILL_ACTIVE 259u
#define QS_ALLINPUT 0x04FFu

// Message formatting (host/stub_strings.cpp, which documents what the stand-in
// does: FROM_STRING|ALLOCATE_BUFFER with a va_list only).
#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100
#define FORMAT_MESSAGE_FROM_STRING 0x00000400
DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId,
                     LPSTR buffer, DWORD size, va_list* args);
// Windows-1252 <-> OEM for the accented letters only (host/stub_wide.cpp, beside
// the code pages of the wide calls).
BOOL CharToOemA(LPCSTR src, LPSTR dst);
BOOL OemToCharA(LPCSTR src, LPSTR dst);

// The runtime's bounded formatter and its measure, with the platform runtime's
// contract over the host C library's conversions (host/stub_strings.cpp):
// _vsnprintf writes at most count characters, a terminator only when there is
// room for it, and returns -1 when the output does not fit; _vscprintf returns
// the output's length. Both return -1 when the C library cannot format.
int _vsnprintf(char* buffer, size_t count, const char* format, va_list args);
int _vscprintf(const char* format, va_list args);

// Controls for tests: the stand-in's answers are set here, per test.
namespace stub {
void SetLangIds(LANGID user, LANGID system);             // defaults 0x0409, 0x0409
void SetTime(DWORD ms);                                  // fixes timeGetTime
void AdvanceTimePerCall(DWORD ms);                       // each timeGetTime call adds ms
void SetModuleFileName(const char* path);                // default "C:\\OrvaneSetup.exe"
void SetProcAvailable(const char* name, bool available); // GetProcAddress on "kernel32.dll"
void SetAllocLimit(size_t bytes);                        // Local/GlobalAlloc above it answer null
void ResetBase();                                        // back to the defaults above
}

#endif
