// Unique names: a file or directory name that nothing on the disk uses yet.
#ifndef ORVANE_LAUNCHER_NAMES_H
#define ORVANE_LAUNCHER_NAMES_H

#include "strings/VqString.h"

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

#endif
