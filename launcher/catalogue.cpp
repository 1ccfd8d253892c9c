#include "launcher/catalogue.h"

#include "win.h"

namespace {
struct MessageRow {
    int id;
    const char* english;
    const char* italian;
    const char* french;
    const char* german;
};

const int kSentinelId = 37;
const char kUnknownText[] = "unknown msg text";

// Ids 0 to 36 ascending, then the sentinel row.
const MessageRow kMessages[] = {
#include "launcher/messages.inc"
};
static_assert(sizeof(kMessages) / sizeof(kMessages[0]) == kSentinelId + 1, "ids 0..36 and the sentinel");

// Primary language ids: a language id's low ten bits.
const LANGID kPrimaryLanguageMask = 0x3FF;
const LANGID kLangGerman = 0x07;
const LANGID kLangFrench = 0x0C;
const LANGID kLangItalian = 0x10;
}

const char* InUserLanguage(const char* english, const char* italian, const char* french, const char* german) {
    LANGID lang = GetUserDefaultLangID();
    if (lang == 0) lang = GetSystemDefaultLangID();
    switch (lang & kPrimaryLanguageMask) {
    case kLangGerman: return german;
    case kLangFrench: return french;
    case kLangItalian: return italian;
    default: return english;
    }
}

const char* GetMsgText(int id) {
    for (const MessageRow* row = kMessages;; ++row) {
        // The sentinel is tested first, so it is never itself a match.
        if (row->id == kSentinelId) return kUnknownText;
        if (row->id != id) continue;
        return InUserLanguage(row->english, row->italian, row->french, row->german);
    }
}
