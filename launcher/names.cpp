/*
 * Builds names that do not exist yet from a pattern with one "%d", and claims the extraction
 * directory under such a name by creating it.
 */
#include "launcher/names.h"

#include <stdlib.h>

#include "launcher/security.h"

namespace {
// Set by the first call: later calls go on with the same sequence.
int uniqueNamesSeeded = 0;
const int kClaimAttempts = 16;
}

VqString MakeUniqueName(VqString pattern) {
    // rand() is seeded only once per process, so later calls continue the same sequence instead of
    // repeating its numbers.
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

VqString LiteralForPattern(const char* text) {
    VqString literal(text);
    // For example "C:\50%\" becomes "C:\50%%\", which Format turns back into a single percent
    // sign.
    literal.Replace("%", "%%");
    return literal;
}

VqString ClaimExtractionDir(const VqString& pattern, LPSECURITY_ATTRIBUTES protection, bool withRights) {
    for (int attempt = 0; attempt < kClaimAttempts; ++attempt) {
        VqString name = MakeUniqueName(pattern);
        if (name.IsEmpty()) return VqString();
        // A failed creation means the name was taken after the existence test, so the loop moves
        // on to a fresh name; a failed verification ends the claim at once instead.
        if (CreateDirectoryA(name, protection)) {
            if (!VerifyCreated(name, true, nullptr, withRights)) return VqString();
            return name;
        }
    }
    return VqString();
}
