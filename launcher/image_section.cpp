/*
 * Locates the resource section of a 32-bit image by walking the image's PE headers as the loader
 * mapped them, then compares bytes read from the image's file with that mapped copy.
 * FindImageResources fills the ImageSection that ChunkMatchesImage later uses to turn a file
 * position into a mapped address.
 */
#include "launcher/image_section.h"

#include <cstddef>
#include <cstring>

bool FindImageResources(HINSTANCE image, ImageSection& out) {
    const unsigned char* base = reinterpret_cast<const unsigned char*>(image);
    if (!base) return false;
    IMAGE_DOS_HEADER dos;
    std::memcpy(&dos, base, sizeof dos);
    if (dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew <= 0) return false;
    IMAGE_NT_HEADERS32 nt;
    std::memcpy(&nt, base + dos.e_lfanew, sizeof nt);
    if (nt.Signature != IMAGE_NT_SIGNATURE || nt.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC ||
        nt.OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_RESOURCE)
        return false;
    const DWORD rva = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_RESOURCE].VirtualAddress;
    // The section table follows the optional header at the size the file header declares for it,
    // not at the size of the structure.
    const unsigned char* sections = base + dos.e_lfanew + offsetof(IMAGE_NT_HEADERS32, OptionalHeader) +
                                    nt.FileHeader.SizeOfOptionalHeader;
    for (WORD i = 0; i < nt.FileHeader.NumberOfSections; ++i) {
        IMAGE_SECTION_HEADER section;
        std::memcpy(&section, sections + i * sizeof section, sizeof section);
        // Only the smaller of the virtual and raw sizes is present both in the file and in memory;
        // any virtual part beyond the raw data is zero fill that the file does not hold.
        const DWORD mappedSize = section.Misc.VirtualSize < section.SizeOfRawData ? section.Misc.VirtualSize
                                                                                 : section.SizeOfRawData;
        if (rva >= section.VirtualAddress && rva - section.VirtualAddress < mappedSize) {
            out.mapped = base + section.VirtualAddress;
            out.fileOffset = section.PointerToRawData;
            out.size = mappedSize;
            return true;
        }
    }
    return false;
}

bool ChunkMatchesImage(const ImageSection& rsrc, uint64_t at, const unsigned char* chunk, DWORD length) {
    const uint64_t sectionEnd = static_cast<uint64_t>(rsrc.fileOffset) + rsrc.size;
    // Clips the chunk's file range to the section: with the section at 0x400 of size 0x200, a
    // 0x200-byte chunk at 0x300 compares its bytes 0x100 to 0x1FF with the first 0x100 mapped
    // bytes.
    const uint64_t start = at > rsrc.fileOffset ? at : rsrc.fileOffset;
    const uint64_t end = at + length < sectionEnd ? at + length : sectionEnd;
    if (start >= end) return true;
    const size_t count = static_cast<size_t>(end - start);
    return std::memcmp(chunk + (start - at), rsrc.mapped + (start - rsrc.fileOffset), count) == 0;
}

