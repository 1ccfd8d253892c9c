#include "launcher/names.h"

#include <stdlib.h>

#include "launcher/created.h"
#include "launcher/security.h"

namespace {
// Set by the first call: later calls go on with the same sequence.
int uniqueNamesSeeded = 0;
const int kClaimAttempts = 16;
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

VqString LiteralForPattern(const char* text) {
    VqString literal(text);
    literal.Replace("%", "%%");
    return literal;
}

bool ClaimExtractionDir(const VqString& pattern, VqString& dirOut, CreatedRecord& created,
                        LPSECURITY_ATTRIBUTES protection, bool withRights) {
    for (int attempt = 0; attempt < kClaimAttempts; ++attempt) {
        VqString name = MakeUniqueName(pattern);
        if (name.IsEmpty()) return false;
        if (CreateDirectoryA(name, protection)) {
            if (!VerifyCreated(name, true, nullptr, withRights)) return false;
            created.AddDirectory(name);
            dirOut = name + "\\";
            return true;
        }
    }
    return false;
}
