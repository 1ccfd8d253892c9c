#include "launcher/names.h"

#include <stdlib.h>

#include "win.h"

namespace {
// Set by the first call: later calls go on with the same sequence.
int uniqueNamesSeeded = 0;
}

VqString MakeUniqueName(VqString pattern) {
    if (!uniqueNamesSeeded) {
        srand(timeGetTime());
        uniqueNamesSeeded = 1;
    }
    for (int i = 0; i < kUniqueNameCandidates; ++i) {
        int number = i == 0 ? 0 : rand();
        VqString candidate;
        candidate.Format(pattern, number);
        if (_access(candidate, 0) != 0) return candidate;
    }
    return VqString();
}
