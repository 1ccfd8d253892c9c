// Entry names across systems. Archives store names in the Windows ANSI code
// page the launcher reads them with (Windows-1252); the tool's own names are
// UTF-8 on every system (the Windows build converts at its file calls).
#ifndef ORVANE_OVPACK_NAMES_H
#define ORVANE_OVPACK_NAMES_H

#include <string>

namespace names {

// UTF-8 to Windows-1252. False when the text is not UTF-8 or holds a
// character that Windows-1252 cannot hold (no best-fit substitutes).
bool ToArchive(const std::string& utf8, std::string* ansi);

// Windows-1252 to UTF-8, for listing and extracting. The five byte values
// 1252 leaves undefined become the control characters of the same number,
// as Windows converts them.
std::string FromArchive(const std::string& ansi);

// UTF-8 text made safe for a terminal: control characters (C0, DEL, and the
// C1 range U+0080..U+009F, which the undefined 1252 bytes become) are written
// as <U+001B>, and bytes that are not UTF-8 as <0x9B>. '<' never appears in a
// name the launcher accepts, so the form cannot be mistaken for one.
std::string Printable(const std::string& utf8);

}  // namespace names

#endif
