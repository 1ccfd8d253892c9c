// Paths between the platform's wide names and the launcher's 8-bit ones.
// The launcher works in the ANSI code page, which cannot hold every name a
// user's machine has (an account name in Cyrillic under code page 1252, a
// download folder named in Japanese). A path that ANSI holds is used exactly
// as it is; one that it cannot hold is used by its short (8.3) form, which
// names the same file in plain letters.
#ifndef ORVANE_LAUNCHER_PATHS_H
#define ORVANE_LAUNCHER_PATHS_H

#include <vector>

#include "strings/VqString.h"
#include "win.h"

// A NUL-terminated wide text.
typedef std::vector<WCHAR> WideText;

// The text in the code page (CP_ACP or CP_OEMCP) when every character has
// its own byte there; false, with out unchanged, otherwise (no best fit: a
// look-alike would name another file).
bool ToCodePageExactly(const WCHAR* text, UINT codePage, VqString& out);

// The path's short (8.3) form, NUL-terminated, however long; false when it
// has none (the path does not exist, or its volume keeps no short names).
bool ShortFormOfPath(const WCHAR* path, WideText& shortForm);

// The path as ANSI: exactly, or else by its short form when that is all
// ANSI. False when neither holds (the path does not exist, or its volume
// keeps no short names).
bool AnsiFormOfPath(const WCHAR* path, VqString& out);

// ANSI text widened (CP_ACP: every ANSI byte has its character).
WideText ToWide(const char* text);

// The launcher's own full path as ANSI (any length; by its short form when
// ANSI cannot hold it). False when it cannot be had in ANSI at all.
bool ReadModulePath(HINSTANCE module, VqString& out);

#endif
