// Unique names: a file or directory name that nothing on the disk uses yet,
// and the extraction directory claimed under one.
#ifndef ORVANE_LAUNCHER_NAMES_H
#define ORVANE_LAUNCHER_NAMES_H

#include "strings/VqString.h"
#include "win.h"

// Candidates this many per call.
const int kUniqueNameCandidates = 1000;

// The first of up to 1000 candidates that does not exist (_access mode 0):
// `pattern` is the format of each candidate and holds exactly one "%d" (any
// other percent sign doubled); the first candidate uses 0, the others numbers
// from the runtime's rand(), which the first call of the process starts from
// timeGetTime(). Returns the empty string when every candidate exists.
// Existence is only tested, not reserved: create the name atomically if
// another process may race for it.
VqString MakeUniqueName(VqString pattern);

// "%" doubled, so a path can stand in a name pattern whose one conversion is "%d".
VqString LiteralForPattern(const char* text);

// Claims the extraction directory under a unique name of pattern with one
// atomic creation: a name that another process takes between the existence
// test and the creation moves on to a fresh candidate instead of into someone
// else's folder. Made with protection (what is unpacked into it inherits
// that), then checked: the name must lead to the folder this run made, not a
// junction or a folder put in its place meanwhile (that one is not ours to
// remove). Returns the name (without a trailing backslash), to be recorded
// at once; empty when no name could be claimed.
VqString ClaimExtractionDir(const VqString& pattern, LPSECURITY_ATTRIBUTES protection, bool withRights);

#endif
