// Host stand-in: resources, dialogs, painting, bitmaps and palettes (see winstub.h).
// Resources come from a table the tests fill; the dialog and GDI calls append
// one line each to stub::GuiLog() (the same log as the window calls, so the
// order across both is visible) and answer from a small scripted model.
#ifndef ORVANE_HOST_WINSTUB_GDI_H
#define ORVANE_HOST_WINSTUB_GDI_H

#include "winstub_base.h"
#include "winstub_gui.h"

#include <vector>

// ---------------------------------------------------------------- resources

typedef struct HRSRC__* HRSRC;

#define IS_INTRESOURCE(p) (((uintptr_t)(p) >> 16) == 0)
#define RT_BITMAP MAKEINTRESOURCEA(2)
#define RT_DIALOG MAKEINTRESOURCEA(5)
#define RT_GROUP_ICON MAKEINTRESOURCEA(14)

// Names and types are integer ids (MAKEINTRESOURCEA) or strings; strings match
// without regard to case, and "#123" names the id 123. The module is not looked at.
HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL data);
DWORD SizeofResource(HMODULE module, HRSRC resource);

// ---------------------------------------------------------------- dialogs and windows

typedef INT_PTR (CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);

#define HWND_NOTOPMOST ((HWND)(intptr_t)-2)
#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_SHOWWINDOW 0x0040
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define GCL_HICON (-14)

HWND CreateDialogParamA(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc, LPARAM param);
BOOL GetWindowRect(HWND window, LPRECT rect);
BOOL GetClientRect(HWND window, LPRECT rect);
int GetSystemMetrics(int index);
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
HICON LoadIconA(HINSTANCE instance, LPCSTR name);
DWORD SetClassLongA(HWND window, int index, LONG value);
BOOL EndDialog(HWND window, INT_PTR result);

// ---------------------------------------------------------------- painting

typedef void* HGDIOBJ;
typedef struct HPALETTE__* HPALETTE;

typedef struct tagPAINTSTRUCT {
    HDC hdc; BOOL fErase; RECT rcPaint; BOOL fRestore; BOOL fIncUpdate; BYTE rgbReserved[32];
} PAINTSTRUCT, *LPPAINTSTRUCT;

HDC BeginPaint(HWND window, LPPAINTSTRUCT paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);

// ---------------------------------------------------------------- bitmaps

#define BI_RGB 0
#define BI_RLE8 1
#define BI_RLE4 2
#define BI_BITFIELDS 3
#define DIB_RGB_COLORS 0
#define SRCCOPY 0x00CC0020

// The platform's layouts: packed 4-byte fields, no padding.
typedef struct tagBITMAPINFOHEADER {
    DWORD biSize; LONG biWidth; LONG biHeight; WORD biPlanes; WORD biBitCount;
    DWORD biCompression; DWORD biSizeImage; LONG biXPelsPerMeter; LONG biYPelsPerMeter;
    DWORD biClrUsed; DWORD biClrImportant;
} BITMAPINFOHEADER, *LPBITMAPINFOHEADER;
typedef struct tagRGBQUAD { BYTE rgbBlue; BYTE rgbGreen; BYTE rgbRed; BYTE rgbReserved; } RGBQUAD;
typedef struct tagBITMAPINFO { BITMAPINFOHEADER bmiHeader; RGBQUAD bmiColors[1]; } BITMAPINFO, *LPBITMAPINFO;

int StretchDIBits(HDC dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc,
                  int srcWidth, int srcHeight, const void* bits, const BITMAPINFO* info, UINT usage,
                  DWORD rop);

// ---------------------------------------------------------------- palettes

#define DEFAULT_PALETTE 15

typedef struct tagPALETTEENTRY { BYTE peRed; BYTE peGreen; BYTE peBlue; BYTE peFlags; } PALETTEENTRY;
typedef struct tagLOGPALETTE { WORD palVersion; WORD palNumEntries; PALETTEENTRY palPalEntry[1]; } LOGPALETTE;

HPALETTE CreatePalette(const LOGPALETTE* description);
HGDIOBJ GetStockObject(int index);
UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries);
HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL forceBackground);
UINT RealizePalette(HDC dc);
BOOL DeleteObject(HGDIOBJ object);

namespace stub {
// Resources: each call adds one (the bytes are copied into a block of exactly
// their size, so reading past them is caught by the sanitizer).
void AddResource(LPCSTR type, LPCSTR name, const std::vector<BYTE>& bytes);
void SetLoadResourceFails(bool fails);    // LoadResource answers null
void ResetResources();

// The dialog model: one window per CreateDialogParamA, whose procedure gets
// WM_INITDIALOG inside the call. Its window rectangle starts at (0, 0) with
// the template's size in pixels; the client area is the window less the frame.
void SetDialogCreateFails(bool fails);               // CreateDialogParamA answers null
void SetDialogTemplateSize(int width, int height);   // default 650 x 348
void SetDialogFrame(int extraWidth, int extraHeight);// default 2 x 2 (a one-pixel border)
void SetScreenSize(int width, int height);           // default 1024 x 768
HWND DialogWindow();                                 // the handle CreateDialogParamA hands out
DLGPROC DialogProc();                                // the procedure it was given (null before)
HDC PaintDc();                                       // the device context BeginPaint hands out
HICON IconHandle(WORD id);                           // what LoadIconA answers for an id

// What the last StretchDIBits call was given.
struct StretchCall {
    int count = 0;
    const void* bits = nullptr;
    const BITMAPINFO* info = nullptr;
};
const StretchCall& LastStretch();

// Palettes made by CreatePalette and not yet deleted, and their entries.
int LivePalettes();
std::vector<PALETTEENTRY> PaletteEntries(HPALETTE palette);

void ResetGdi();   // resources, dialog model, palettes back to the start
}

// The headers of a 32-bit PE image as the loader maps them (only what the
// code reads: the resource section's place in the file and in memory). A
// test lays out a small image in memory and passes its address as the
// module's instance handle.
#define IMAGE_DOS_SIGNATURE 0x5A4D
#define IMAGE_NT_SIGNATURE 0x00004550
#define IMAGE_NT_OPTIONAL_HDR32_MAGIC 0x10b
#define IMAGE_NUMBEROF_DIRECTORY_ENTRIES 16
#define IMAGE_DIRECTORY_ENTRY_RESOURCE 2
#define IMAGE_SIZEOF_SHORT_NAME 8
typedef struct _IMAGE_DOS_HEADER {
    WORD e_magic; WORD e_cblp; WORD e_cp; WORD e_crlc; WORD e_cparhdr; WORD e_minalloc; WORD e_maxalloc; WORD e_ss;
    WORD e_sp; WORD e_csum; WORD e_ip; WORD e_cs; WORD e_lfarlc; WORD e_ovno; WORD e_res[4]; WORD e_oemid;
    WORD e_oeminfo; WORD e_res2[10]; LONG e_lfanew;
} IMAGE_DOS_HEADER;
typedef struct _IMAGE_FILE_HEADER {
    WORD Machine; WORD NumberOfSections; DWORD TimeDateStamp; DWORD PointerToSymbolTable; DWORD NumberOfSymbols;
    WORD SizeOfOptionalHeader; WORD Characteristics;
} IMAGE_FILE_HEADER;
typedef struct _IMAGE_DATA_DIRECTORY { DWORD VirtualAddress; DWORD Size; } IMAGE_DATA_DIRECTORY;
typedef struct _IMAGE_OPTIONAL_HEADER32 {
    WORD Magic; BYTE MajorLinkerVersion; BYTE MinorLinkerVersion; DWORD SizeOfCode; DWORD SizeOfInitializedData;
    DWORD SizeOfUninitializedData; DWORD AddressOfEntryPoint; DWORD BaseOfCode; DWORD BaseOfData; DWORD ImageBase;
    DWORD SectionAlignment; DWORD FileAlignment; WORD MajorOperatingSystemVersion; WORD MinorOperatingSystemVersion;
    WORD MajorImageVersion; WORD MinorImageVersion; WORD MajorSubsystemVersion; WORD MinorSubsystemVersion;
    DWORD Win32VersionValue; DWORD SizeOfImage; DWORD SizeOfHeaders; DWORD CheckSum; WORD Subsystem;
    WORD DllCharacteristics; DWORD SizeOfStackReserve; DWORD SizeOfStackCommit; DWORD SizeOfHeapReserve;
    DWORD SizeOfHeapCommit; DWORD LoaderFlags; DWORD NumberOfRvaAndSizes;
    IMAGE_DATA_DIRECTORY DataDirectory[IMAGE_NUMBEROF_DIRECTORY_ENTRIES];
} IMAGE_OPTIONAL_HEADER32;
typedef struct _IMAGE_NT_HEADERS32 {
    DWORD Signature; IMAGE_FILE_HEADER FileHeader; IMAGE_OPTIONAL_HEADER32 OptionalHeader;
} IMAGE_NT_HEADERS32;
typedef struct _IMAGE_SECTION_HEADER {
    BYTE Name[IMAGE_SIZEOF_SHORT_NAME];
    union { DWORD PhysicalAddress; DWORD VirtualSize; } Misc;
    DWORD VirtualAddress; DWORD SizeOfRawData; DWORD PointerToRawData; DWORD PointerToRelocations;
    DWORD PointerToLinenumbers; WORD NumberOfRelocations; WORD NumberOfLinenumbers; DWORD Characteristics;
} IMAGE_SECTION_HEADER;

#endif
