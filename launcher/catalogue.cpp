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

enum PrimaryLanguage { kLangGerman = 7, kLangFrench = 12, kLangItalian = 16 };
}

const char* GetMsgText(int id) {
    for (const MessageRow* row = kMessages;; ++row) {
        // The sentinel is tested first, so it is never itself a match.
        if (row->id == kSentinelId) return kUnknownText;
        if (row->id != id) continue;
        LANGID lang = GetUserDefaultLangID();
        if (lang == 0) lang = GetSystemDefaultLangID();
        switch (lang & 0x3FF) {
        case kLangGerman: return row->german;
        case kLangFrench: return row->french;
        case kLangItalian: return row->italian;
        default: return row->english;
        }
    }
}
