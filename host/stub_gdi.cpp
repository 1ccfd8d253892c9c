// Host stand-in: resources, dialogs, painting, palettes. See winstub_gdi.h.
#include "stub_internal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <strings.h>

namespace {

// A resource name or type: an integer id or a string.
struct ResName {
    bool isId = false;
    WORD id = 0;
    std::string text;
};

// Converts a resource name argument into ResName. A pointer that IS_INTRESOURCE accepts keeps its
// low word as the id. A string starting with '#' is read as a decimal id, so "#12" and
// MAKEINTRESOURCE(12) end up equal. Any other string is kept as text.
ResName ParseName(LPCSTR name) {
    ResName r;
    if (IS_INTRESOURCE(name)) {
        r.isId = true;
        r.id = LOWORD(name);
    } else if (name[0] == '#') {
        r.isId = true;
        r.id = static_cast<WORD>(std::strtoul(name + 1, nullptr, 10));
    } else {
        r.text = name;
    }
    return r;
}

// An id never matches a text name. Ids compare by value, and text names compare
// case-insensitively, so "ICON" matches "icon".
bool SameName(const ResName& a, const ResName& b) {
    if (a.isId != b.isId) return false;
    return a.isId ? a.id == b.id : strcasecmp(a.text.c_str(), b.text.c_str()) == 0;
}

// Builds text for the call log: "null" for a null pointer, the decimal id for an integer resource,
// otherwise the string as given. Unlike ParseName, it leaves "#12" as written.
std::string Describe(LPCSTR name) {
    if (!name) return "null";
    if (IS_INTRESOURCE(name)) return std::to_string(LOWORD(name));
    return name;
}

// One registered resource. Its address is the HRSRC that FindResourceA hands out and that
// LoadResource and SizeofResource cast back, so each entry must keep its address; that is why
// g_resources holds unique_ptrs.
struct Resource {
    ResName type;
    ResName name;
    std::unique_ptr<BYTE[]> data;   // exactly size bytes
    DWORD size = 0;
};
// Searched in the order resources were added, so when two entries share a type and name, the first
// one added wins.
std::vector<std::unique_ptr<Resource>> g_resources;
// When set, LoadResource returns null even for a resource that FindResourceA found.
bool g_loadResourceFails = false;

// Dialog model.
struct Window {
    // The outer window rectangle. GetClientRect derives the client size by subtracting extraWidth
    // and extraHeight from its width and height.
    RECT rect{};
    int extraWidth = 0;
    int extraHeight = 0;
};
// Fixed handle values. In this file they are only returned, compared and logged.
const uintptr_t kDialogHandle = 0xD1A100;
const uintptr_t kPaintDc = 0xDC0100;
const uintptr_t kStockPalette = 0x57C0F;
// What the tests script and what the code made; ResetGdi puts back these
// defaults (the resources have their own reset).
struct Gdi {
    bool dialogCreateFails = false;
    // The size given to the dialog's outer rectangle when CreateDialogParamA makes it.
    int templateWidth = 650;
    int templateHeight = 348;
    // Outer size minus client size. CreateDialogParamA copies these into each new window as
    // extraWidth and extraHeight.
    int frameWidth = 2;
    int frameHeight = 2;
    // What GetSystemMetrics answers for SM_CXSCREEN and SM_CYSCREEN.
    int screenWidth = 1024;
    int screenHeight = 768;
    // Only CreateDialogParamA adds entries, so GetWindowRect, GetClientRect and SetWindowPos
    // return FALSE for any other handle.
    std::map<HWND, Window> windows;
    // The procedure passed to the last dialog create; tests read it through DialogProc.
    DLGPROC proc = nullptr;
    // The count and last pointers of StretchDIBits calls, read through LastStretch.
    stub::StretchCall stretch;
    // Palettes made by CreatePalette and not yet deleted, each with its own copy of the entries.
    std::map<HPALETTE, std::vector<PALETTEENTRY>> palettes;
};
Gdi g;
// The next palette handle. ResetGdi does not touch it, so handles keep counting up across resets
// and are never reused.
uintptr_t g_nextPalette = 0x9A1000;

// The stock default palette: the first and last ten entries of the usual
// 256-colour system palette (black, the dark colours, the two greys, the
// bright colours, white).
const PALETTEENTRY kDefaultPalette[20] = {
    {0, 0, 0, 0},       {128, 0, 0, 0},     {0, 128, 0, 0},     {128, 128, 0, 0},
    {0, 0, 128, 0},     {128, 0, 128, 0},   {0, 128, 128, 0},   {192, 192, 192, 0},
    {192, 220, 192, 0}, {166, 202, 240, 0}, {255, 251, 240, 0}, {160, 160, 164, 0},
    {128, 128, 128, 0}, {255, 0, 0, 0},     {0, 255, 0, 0},     {255, 255, 0, 0},
    {0, 0, 255, 0},     {255, 0, 255, 0},   {0, 255, 255, 0},   {255, 255, 255, 0},
};

using stub::Hex;
using stub::Ptr;
// Appends to the call log kept in stub_gui.cpp, so GDI and GUI calls land in one list in the order
// they were made.
void Log(const std::string& line) { stub::GuiLog().push_back(line); }

}  // namespace

namespace stub {
// Copies the bytes, so the caller's vector may be discarded afterwards. An empty vector still gets
// a zero-length array, which new[] returns as a non-null pointer, so LoadResource returns non-null
// for it.
void AddResource(LPCSTR type, LPCSTR name, const std::vector<BYTE>& bytes) {
    auto r = std::make_unique<Resource>();
    r->type = ParseName(type);
    r->name = ParseName(name);
    r->size = static_cast<DWORD>(bytes.size());
    r->data.reset(new BYTE[bytes.size()]);
    // The copy is skipped for an empty vector, whose data() may be null.
    if (!bytes.empty()) std::memcpy(r->data.get(), bytes.data(), bytes.size());
    g_resources.push_back(std::move(r));
}
void SetLoadResourceFails(bool fails) { g_loadResourceFails = fails; }
// Also clears the scripted LoadResource failure.
void ResetResources() {
    g_resources.clear();
    g_loadResourceFails = false;
}

void SetDialogCreateFails(bool fails) { g.dialogCreateFails = fails; }
void SetDialogTemplateSize(int width, int height) { g.templateWidth = width; g.templateHeight = height; }
void SetDialogFrame(int extraWidth, int extraHeight) { g.frameWidth = extraWidth; g.frameHeight = extraHeight; }
void SetScreenSize(int width, int height) { g.screenWidth = width; g.screenHeight = height; }
HWND DialogWindow() { return reinterpret_cast<HWND>(kDialogHandle); }
DLGPROC DialogProc() { return g.proc; }
HDC PaintDc() { return reinterpret_cast<HDC>(kPaintDc); }
// An icon handle is the id added to a fixed base, so LoadIconA(MAKEINTRESOURCE(5)) and
// IconHandle(5) give the same value for a test to compare.
HICON IconHandle(WORD id) { return reinterpret_cast<HICON>(static_cast<uintptr_t>(0x1C0000 + id)); }

// Returns a reference into the GDI state, so a later ResetGdi changes what it shows.
const StretchCall& LastStretch() { return g.stretch; }

// Counts palettes created and not yet deleted. The stock palette is never counted.
int LivePalettes() { return static_cast<int>(g.palettes.size()); }
// Returns a copy of a palette's entries; empty for a handle that is unknown or already deleted.
std::vector<PALETTEENTRY> PaletteEntries(HPALETTE palette) {
    auto it = g.palettes.find(palette);
    return it == g.palettes.end() ? std::vector<PALETTEENTRY>() : it->second;
}

// Resets the resources first, then replaces all dialog, window, paint and palette state with the
// defaults. The palette handle counter and the call log are left as they are.
void ResetGdi() {
    ResetResources();
    g = Gdi();
}
}  // namespace stub

// ---------------------------------------------------------------- resources

HRSRC FindResourceA(HMODULE, LPCSTR name, LPCSTR type) {
    // Both arguments go through ParseName, so an id, a "#n" string or a name matches the way
    // AddResource stored it.
    ResName n = ParseName(name);
    ResName t = ParseName(type);
    for (auto& r : g_resources)
        if (SameName(r->type, t) && SameName(r->name, n)) return reinterpret_cast<HRSRC>(r.get());
    return nullptr;
}
HGLOBAL LoadResource(HMODULE, HRSRC resource) {
    // A null handle or the scripted failure gives null.
    if (!resource || g_loadResourceFails) return nullptr;
    return reinterpret_cast<Resource*>(resource)->data.get();
}
// The data pointer already is the memory, so locking returns it unchanged.
LPVOID LockResource(HGLOBAL data) { return data; }
DWORD SizeofResource(HMODULE, HRSRC resource) {
    // A null handle gives size 0.
    return resource ? reinterpret_cast<Resource*>(resource)->size : 0;
}

// ---------------------------------------------------------------- dialogs and windows

HWND CreateDialogParamA(HINSTANCE, LPCSTR templateName, HWND owner, DLGPROC proc, LPARAM param) {
    // The call is logged before the failure check, so a scripted failure still shows the attempt
    // in the log.
    Log("CreateDialogParamA|" + Describe(templateName) + "|" + Ptr(owner) + "|" + Hex(param));
    if (g.dialogCreateFails) return nullptr;
    // Every dialog gets the same handle. A second create resets that window's rectangle and frame
    // to the current script.
    HWND window = stub::DialogWindow();
    Window& w = g.windows[window];
    // The window is placed at the origin with the template size. With the defaults its outer
    // rectangle is 0,0,650,348 and GetClientRect reports 648 by 346.
    w.rect = RECT{0, 0, g.templateWidth, g.templateHeight};
    w.extraWidth = g.frameWidth;
    w.extraHeight = g.frameHeight;
    g.proc = proc;
    // WM_INITDIALOG is sent synchronously before returning, with param as lParam. The window is
    // already in the map at that point, so the procedure can query, move and resize it.
    if (proc) proc(window, WM_INITDIALOG, 0, param);
    return window;
}
BOOL GetWindowRect(HWND window, LPRECT rect) {
    auto it = g.windows.find(window);
    if (it == g.windows.end()) return FALSE;
    *rect = it->second.rect;
    return TRUE;
}
BOOL GetClientRect(HWND window, LPRECT rect) {
    auto it = g.windows.find(window);
    if (it == g.windows.end()) return FALSE;
    // The client rectangle always starts at 0,0; its size is the outer size minus the frame
    // extras.
    const Window& w = it->second;
    *rect = RECT{0, 0, w.rect.right - w.rect.left - w.extraWidth, w.rect.bottom - w.rect.top - w.extraHeight};
    return TRUE;
}
// Only the two screen dimensions are scripted; every other index answers 0.
int GetSystemMetrics(int index) {
    if (index == SM_CXSCREEN) return g.screenWidth;
    if (index == SM_CYSCREEN) return g.screenHeight;
    return 0;
}
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    // insertAfter is logged as a signed integer, so special values such as -1 appear as plain
    // numbers.
    Log("SetWindowPos|" + Ptr(window) + "|" + std::to_string(reinterpret_cast<intptr_t>(insertAfter)) + "|" +
        std::to_string(x) + "|" + std::to_string(y) + "|" + std::to_string(cx) + "|" + std::to_string(cy) +
        "|" + Hex(flags));
    // The window is looked up after logging, so calls on unknown windows still appear in the log.
    auto it = g.windows.find(window);
    if (it == g.windows.end()) return FALSE;
    RECT& r = it->second.rect;
    int width = r.right - r.left;
    int height = r.bottom - r.top;
    // SWP_NOSIZE keeps the current size and SWP_NOMOVE keeps the top-left corner; right and bottom
    // are recomputed either way, and other flags are ignored. For example, 0,0,650,348 with
    // SWP_NOSIZE, x=187 and y=210 becomes 187,210,837,558.
    if (!(flags & SWP_NOSIZE)) { width = cx; height = cy; }
    if (!(flags & SWP_NOMOVE)) { r.left = x; r.top = y; }
    r.right = r.left + width;
    r.bottom = r.top + height;
    return TRUE;
}
HICON LoadIconA(HINSTANCE, LPCSTR name) {
    Log("LoadIconA|" + Describe(name));
    // Only integer ids get a handle; a string name returns null.
    return IS_INTRESOURCE(name) ? stub::IconHandle(LOWORD(name)) : nullptr;
}
DWORD SetClassLongA(HWND window, int index, LONG value) {
    // The value is logged as its 32-bit unsigned pattern, so -1 prints as 0xffffffff. Nothing is
    // stored, and the call always returns 0.
    Log("SetClassLongA|" + Ptr(window) + "|" + std::to_string(index) + "|" +
        Hex(static_cast<uintptr_t>(static_cast<DWORD>(value))));
    return 0;
}
BOOL EndDialog(HWND window, INT_PTR result) {
    // Only logged; the window stays in the window map.
    Log("EndDialog|" + Ptr(window) + "|" + std::to_string(result));
    return TRUE;
}

// ---------------------------------------------------------------- painting

HDC BeginPaint(HWND window, LPPAINTSTRUCT paint) {
    Log("BeginPaint|" + Ptr(window));
    // The whole PAINTSTRUCT is zeroed, so the paint rectangle and erase flag are empty; then the
    // fixed paint DC is handed out.
    std::memset(paint, 0, sizeof *paint);
    paint->hdc = stub::PaintDc();
    return paint->hdc;
}
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint) {
    // Reads paint->hdc, so it must be given the structure that BeginPaint filled.
    Log("EndPaint|" + Ptr(window) + "|" + Ptr(paint->hdc));
    return TRUE;
}
int StretchDIBits(HDC dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc,
                  int srcWidth, int srcHeight, const void* bits, const BITMAPINFO* info, UINT usage,
                  DWORD rop) {
    Log("StretchDIBits|" + Ptr(dc) + "|" + std::to_string(xDest) + "|" + std::to_string(yDest) + "|" +
        std::to_string(destWidth) + "|" + std::to_string(destHeight) + "|" + std::to_string(xSrc) + "|" +
        std::to_string(ySrc) + "|" + std::to_string(srcWidth) + "|" + std::to_string(srcHeight) + "|" +
        std::to_string(usage) + "|" + Hex(rop));
    // The bits and info pointers are only stored for tests, never read. The call answers with
    // srcHeight as the scan-line count.
    g.stretch.count++;
    g.stretch.bits = bits;
    g.stretch.info = info;
    return srcHeight;
}

// ---------------------------------------------------------------- palettes

HPALETTE CreatePalette(const LOGPALETTE* description) {
    // The call is logged before an empty palette is rejected.
    Log("CreatePalette|" + Hex(description->palVersion) + "|" + std::to_string(description->palNumEntries));
    // Zero entries give null without using a handle number.
    if (description->palNumEntries == 0) return nullptr;
    HPALETTE palette = reinterpret_cast<HPALETTE>(g_nextPalette++);
    // The entries are copied, so the caller's LOGPALETTE may be freed right after.
    g.palettes[palette].assign(description->palPalEntry, description->palPalEntry + description->palNumEntries);
    return palette;
}
HGDIOBJ GetStockObject(int index) {
    Log("GetStockObject|" + std::to_string(index));
    // Only DEFAULT_PALETTE is answered; any other index gives null.
    return index == DEFAULT_PALETTE ? reinterpret_cast<HGDIOBJ>(kStockPalette) : nullptr;
}
// Reads from the 20-entry stock table or from a created palette and copies the smaller of count
// and the entries left after start. For example, the stock palette with start 15 and count 10
// copies 5 entries, indexes 15 to 19. An unknown handle gives 0.
UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries) {
    const PALETTEENTRY* source;
    UINT size;
    if (palette == reinterpret_cast<HPALETTE>(kStockPalette)) {
        source = kDefaultPalette;
        size = 20;
    } else {
        auto it = g.palettes.find(palette);
        if (it == g.palettes.end()) return 0;
        source = it->second.data();
        size = static_cast<UINT>(it->second.size());
    }
    // This check also keeps the unsigned subtraction on the next line from wrapping.
    if (start >= size) return 0;
    UINT n = size - start < count ? size - start : count;
    std::memcpy(entries, source + start, n * sizeof(PALETTEENTRY));
    return n;
}
HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL forceBackground) {
    // Only logged. Returning null reports no previous palette.
    Log("SelectPalette|" + Ptr(dc) + "|" + Ptr(palette) + "|" + std::to_string(forceBackground));
    return nullptr;
}
UINT RealizePalette(HDC dc) {
    Log("RealizePalette|" + Ptr(dc));
    // Reports that no entries were mapped.
    return 0;
}
BOOL DeleteObject(HGDIOBJ object) {
    // Every object is logged, but only created palettes are removed. The stock palette and any
    // other handle return FALSE.
    Log("DeleteObject|" + Ptr(object));
    auto it = g.palettes.find(static_cast<HPALETTE>(object));
    if (it == g.palettes.end()) return FALSE;
    g.palettes.erase(it);
    return TRUE;
}
