// The launcher's manifest, version resource and splash picture, read through the platform's
// own resource and activation-context calls, as Windows reads them when it
// starts the program (win32 build only; runs under Wine).
#include <gtest/gtest.h>

#include "win.h"

#include <string.h>
#include <wchar.h>

#include <set>
#include <string>
#include <vector>

namespace {

// A relative name, so it resolves against the working directory: the data-file load,
// GetFileVersionInfoA and FullPath all depend on the tests running where the launcher file lies.
const char* const kLauncher = OV_LAUNCHER_FILE;  // in the working directory
LPCSTR const kManifestType = MAKEINTRESOURCEA(24);  // RT_MANIFEST

// Callback for EnumResourceNamesA; param carries the vector of names. Integer ids become "#" and
// the number, so id 1 gives "#1", which is what the manifest test compares against. Returning TRUE
// keeps the enumeration going.
BOOL CALLBACK CollectName(HMODULE, LPCSTR, LPSTR name, LONG_PTR param) {
    auto* names = reinterpret_cast<std::vector<std::string>*>(param);
    names->push_back(IS_INTRESOURCE(name) ? "#" + std::to_string(reinterpret_cast<UINT_PTR>(name)) : name);
    return TRUE;
}

// Collects every language id under one type and name into the vector passed as param; a manifest
// held in two languages would show as two entries.
BOOL CALLBACK CollectLanguage(HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR param) {
    reinterpret_cast<std::vector<WORD>*>(param)->push_back(language);
    return TRUE;
}

// CreateActCtxA gets an absolute path from this. When the call fails, or the path does not fit (n
// is then the size needed, at least MAX_PATH), the result is an empty string.
std::string FullPath(const char* name) {
    char path[MAX_PATH];
    DWORD n = GetFullPathNameA(name, MAX_PATH, path, nullptr);
    return n > 0 && n < MAX_PATH ? std::string(path, n) : std::string();
}

// Maps the launcher as a data file, so its resources can be read without running its code or
// resolving its imports.
class LauncherImage : public ::testing::Test {
protected:
    void SetUp() override {
        module_ = LoadLibraryExA(kLauncher, nullptr, LOAD_LIBRARY_AS_DATAFILE);
        // A failing ASSERT in SetUp skips the test body, so each body may use module_ without a
        // null check.
        ASSERT_NE(module_, nullptr) << kLauncher << ": error " << GetLastError();
    }
    void TearDown() override {
        // TearDown still runs after a failed SetUp, when module_ is null.
        if (module_) FreeLibrary(module_);
    }
    HMODULE module_ = nullptr;
};

TEST_F(LauncherImage, HoldsOneManifestUnderId1InOneLanguage) {
    std::vector<std::string> names;
    EnumResourceNamesA(module_, kManifestType, CollectName, reinterpret_cast<LONG_PTR>(&names));
    // Exactly one manifest name; any second manifest id makes the vector longer.
    EXPECT_EQ(names, std::vector<std::string>{"#1"});

    std::vector<WORD> languages;
    EnumResourceLanguagesA(module_, kManifestType, MAKEINTRESOURCEA(1), CollectLanguage,
                           reinterpret_cast<LONG_PTR>(&languages));
    // Only the count is fixed, not which language it is.
    EXPECT_EQ(languages.size(), 1u);
}

TEST_F(LauncherImage, ManifestAsksForTheBuildsLevelCommonControls6AndNoDpiAwareness) {
    HRSRC found = FindResourceA(module_, MAKEINTRESOURCEA(1), kManifestType);
    ASSERT_NE(found, nullptr);
    // The resource text is not null-terminated, so its length comes from SizeofResource, not from
    // strlen.
    const char* data = static_cast<const char*>(LockResource(LoadResource(module_, found)));
    ASSERT_NE(data, nullptr);
    std::string text(data, SizeofResource(module_, found));

    // The build's setting, requireAdministrator unless chosen otherwise.
    EXPECT_NE(text.find(std::string("<requestedExecutionLevel level=\"") + OV_EXECUTION_LEVEL + "\" uiAccess=\"false\"/>"),
              std::string::npos)
        << text;
    // One dependency, version 6 of the common controls (message boxes in the
    // current style), and no DPI setting.
    const std::string controls = "<assemblyIdentity type=\"win32\" name=\"Microsoft.Windows.Common-Controls\" "
                                 "version=\"6.0.0.0\"";
    size_t at = text.find("<dependency>");
    EXPECT_NE(at, std::string::npos) << text;
    // Searching again from at + 1 finds any second dependency element.
    EXPECT_EQ(text.find("<dependency>", at + 1), std::string::npos) << "more than one dependency";
    EXPECT_NE(text.find(controls), std::string::npos) << text;
    // The token is checked on its own, so it may stand anywhere after the version in the identity
    // element.
    EXPECT_NE(text.find("publicKeyToken=\"6595b64144ccf1df\""), std::string::npos) << text;
    // A match anywhere in the text fails, even one inside an XML comment.
    for (const char* absent : {"dpiAware", "dpiAwareness", "PerMonitor"}) {
        EXPECT_EQ(text.find(absent), std::string::npos) << absent;
    }
}

// The platform's own reading of the manifest: the activation context it makes
// from the program's resource 1.
class LauncherActivationContext : public ::testing::Test {
protected:
    // The context is built from the absolute path and resource id 1, the manifest the loader reads
    // at start. A manifest the system rejects gives INVALID_HANDLE_VALUE.
    void SetUp() override {
        path_ = FullPath(kLauncher);
        ACTCTXA request = {};
        request.cbSize = sizeof request;
        request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
        request.lpSource = path_.c_str();
        request.lpResourceName = MAKEINTRESOURCEA(1);
        context_ = CreateActCtxA(&request);
        ASSERT_NE(context_, INVALID_HANDLE_VALUE) << "manifest of " << path_ << " rejected: error " << GetLastError();
    }
    void TearDown() override {
        if (context_ != INVALID_HANDLE_VALUE) ReleaseActCtx(context_);
    }
    std::string path_;
    HANDLE context_ = INVALID_HANDLE_VALUE;
};

TEST_F(LauncherActivationContext, RunsAtTheBuildsLevelWithoutUiAccess) {
    ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION level = {};
    SIZE_T written = 0;
    ASSERT_TRUE(QueryActCtxW(0, context_, nullptr, RunlevelInformationInActivationContext, &level, sizeof level,
                             &written))
        << GetLastError();
    const std::string wanted = OV_EXECUTION_LEVEL;
    // Maps the build's level text to the run-level enum. Any text other than the two named ones
    // expects requireAdministrator.
    const ACTCTX_REQUESTED_RUN_LEVEL expected = wanted == "asInvoker"          ? ACTCTX_RUN_LEVEL_AS_INVOKER
                                                : wanted == "highestAvailable" ? ACTCTX_RUN_LEVEL_HIGHEST_AVAILABLE
                                                                               : ACTCTX_RUN_LEVEL_REQUIRE_ADMIN;
    EXPECT_EQ(level.RunLevel, expected);
    EXPECT_EQ(level.UiAccess, 0u);
}

// Two layouts of the answer: Windows 10 1903 and later (and Wine) add a 64-bit
// MaxVersionTested to each element, which also aligns the array to 8 bytes.
struct CompatibilityElement {
    // Without the version field an element is 16 + 4 = 20 bytes. With it, 4 bytes of padding come
    // before the 8-byte field, giving 32.
    GUID Id;
    DWORD Type;
};
struct CompatibilityElementWithVersion {
    GUID Id;
    DWORD Type;
    ULONGLONG MaxVersionTested;
};

// Lower-case hyphenated form, the form used in the expected set below; Data1 0xe2011457 prints as
// "e2011457".
std::string GuidText(const GUID& g) {
    char text[40];
    snprintf(text, sizeof text, "%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
             static_cast<unsigned long>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3],
             g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

// The elements need not be aligned for Element, so each one is copied out with memcpy rather than
// read through a cast pointer.
template <typename Element>
void CollectOs(const BYTE* elements, DWORD count, std::set<std::string>& systems) {
    for (DWORD i = 0; i < count; ++i) {
        Element element;
        memcpy(&element, elements + i * sizeof(Element), sizeof element);
        EXPECT_EQ(element.Type, static_cast<DWORD>(ACTCTX_COMPATIBILITY_ELEMENT_TYPE_OS));
        systems.insert(GuidText(element.Id));
    }
}

TEST_F(LauncherActivationContext, DeclaresVistaTo11) {
    // The buffer is aligned to 8 for the versioned layout. After its 8-byte header it has room for
    // 31 of those 32-byte elements.
    alignas(8) BYTE buffer[1024];
    SIZE_T written = 0;
    ASSERT_TRUE(QueryActCtxW(0, context_, nullptr, CompatibilityInformationInActivationContext, buffer,
                             sizeof buffer, &written))
        << GetLastError();
    DWORD count;
    memcpy(&count, buffer, sizeof count);
    std::set<std::string> systems;
    // The layouts are told apart by the size written. With five elements, the versioned form is 8
    // + 5 * 32 = 168 bytes and the short form 4 + 5 * 20 = 104.
    if (written == 8 + count * sizeof(CompatibilityElementWithVersion)) {
        CollectOs<CompatibilityElementWithVersion>(buffer + 8, count, systems);
    } else {
        // Any other size matches neither struct, so the test stops instead of misreading the
        // buffer.
        ASSERT_EQ(written, 4 + count * sizeof(CompatibilityElement)) << "unknown layout, " << count << " elements";
        CollectOs<CompatibilityElement>(buffer + 4, count, systems);
    }
    EXPECT_EQ(systems, (std::set<std::string>{
                           "e2011457-1546-43c5-a5fe-008deee3d3f0",  // Vista
                           "35138b9a-5d96-4fbd-8e2d-a2440225f93a",  // 7
                           "4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38",  // 8
                           "1f676c76-80e1-4239-95bb-83d0f6d0da78",  // 8.1
                           "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a",  // 10 and 11
                       }));
}

TEST_F(LauncherActivationContext, SetsNoDpiAwareness) {
    // A failed query for each name means the manifest sets neither DPI setting.
    for (const wchar_t* setting : {L"dpiAware", L"dpiAwareness"}) {
        WCHAR value[64] = {};
        SIZE_T written = 0;
        EXPECT_FALSE(QueryActCtxSettingsW(0, context_, nullptr, setting, value, 64, &written))
            << std::string(setting, setting + wcslen(setting)) << " is set";
    }
}

// The version resource: the fixed version from ORVANE_VERSION and the texts
// that Explorer and the signature dialogs show.
class LauncherVersion : public ::testing::Test {
protected:
    void SetUp() override {
        DWORD ignored = 0;
        // A size of 0 means there is no version resource. The second argument is required by the
        // call, but its value is not used.
        DWORD size = GetFileVersionInfoSizeA(kLauncher, &ignored);
        ASSERT_GT(size, 0u) << GetLastError();
        data_.resize(size);
        ASSERT_TRUE(GetFileVersionInfoA(kLauncher, 0, size, data_.data()));
    }
    std::string Text(const char* name) {
        // The string block is fixed as US English with code page 1200, the pair the translation
        // test expects.
        std::string key = std::string("\\StringFileInfo\\040904b0\\") + name;
        char* value = nullptr;
        UINT length = 0;
        if (!VerQueryValueA(data_.data(), key.c_str(), reinterpret_cast<void**>(&value), &length) || !value)
            return std::string();
        // The length VerQueryValueA gives may count the terminating null. Dropping it lets the
        // result compare equal to plain literals.
        return std::string(value, length && value[length - 1] == '\0' ? length - 1 : length);
    }
    std::vector<BYTE> data_;
};

TEST_F(LauncherVersion, FixedVersionIsTheBuildsVersion) {
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(data_.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    // Every VS_FIXEDFILEINFO carries this fixed signature.
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // Major goes in the high 16 bits of MS and minor in the low 16; patch goes in the high half of
    // LS and the build number is 0. Version 2.3.4 gives ms 0x00020003 and ls 0x00040000.
    const DWORD ms = (OV_EXPECTED_MAJOR << 16) | OV_EXPECTED_MINOR, ls = OV_EXPECTED_PATCH << 16;
    EXPECT_EQ(fixed->dwFileVersionMS, ms);
    EXPECT_EQ(fixed->dwFileVersionLS, ls);
    EXPECT_EQ(fixed->dwProductVersionMS, ms);
    EXPECT_EQ(fixed->dwProductVersionLS, ls);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
}

TEST_F(LauncherVersion, NamesProductMakerVersionAndCopyrightInTheDeclaredLanguage) {
    // Translation is an array of language/code-page WORD pairs. The length check makes sure at
    // least one pair exists, and only the first pair is checked.
    struct {
        WORD language, codePage;
    }* translation = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(data_.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                               &length));
    ASSERT_GE(length, 4u);
    EXPECT_EQ(translation->language, 0x0409);
    EXPECT_EQ(translation->codePage, 1200);

    EXPECT_EQ(Text("ProductName"), "Orvane");
    EXPECT_EQ(Text("FileDescription"), "Orvane Setup");
    EXPECT_EQ(Text("CompanyName"), "Orvane");
    EXPECT_EQ(Text("OriginalFilename"), OV_LAUNCHER_FILE);
    EXPECT_EQ(Text("FileVersion"), OV_VERSION_TEXT);
    EXPECT_EQ(Text("ProductVersion"), OV_VERSION_TEXT);
    EXPECT_EQ(Text("LegalCopyright").rfind("Copyright", 0), 0u) << Text("LegalCopyright");
}

// The splash picture as the launcher carries it: a plain 8-bit picture whose
// header leaves the image size and the colour count for the loader to fill in.
TEST_F(LauncherImage, HoldsTheSplashPictureUncompressedInUsEnglish) {
    std::vector<WORD> languages;
    // Picture 134 must exist in exactly one language, 0x409.
    EnumResourceLanguagesA(module_, RT_BITMAP, MAKEINTRESOURCEA(134), CollectLanguage,
                           reinterpret_cast<LONG_PTR>(&languages));
    EXPECT_EQ(languages, std::vector<WORD>{0x409});

    HRSRC found = FindResourceA(module_, MAKEINTRESOURCEA(134), RT_BITMAP);
    ASSERT_NE(found, nullptr);
    const BYTE* data = static_cast<const BYTE*>(LockResource(LoadResource(module_, found)));
    ASSERT_NE(data, nullptr);
    // Header, 256-entry colour table, 168000 bytes of bits, two trailing bytes.
    ASSERT_EQ(SizeofResource(module_, found), 169066u);
    BITMAPINFOHEADER h;
    memcpy(&h, data, sizeof h);
    EXPECT_EQ(h.biSize, 40u);
    EXPECT_EQ(h.biWidth, 480);
    EXPECT_EQ(h.biHeight, 350);
    EXPECT_EQ(h.biPlanes, 1);
    EXPECT_EQ(h.biBitCount, 8);
    EXPECT_EQ(h.biCompression, static_cast<DWORD>(BI_RGB));
    // For BI_RGB a zero image size is allowed. A zero colour count on an 8-bit picture means the
    // full 256-entry table.
    EXPECT_EQ(h.biSizeImage, 0u);
    EXPECT_EQ(h.biClrUsed, 0u);
}

}  // namespace
