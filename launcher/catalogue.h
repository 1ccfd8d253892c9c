// Message catalogue: every text the launcher can show, in English, Italian,
// French and German, as Windows-1252 bytes.
#ifndef ORVANE_LAUNCHER_CATALOGUE_H
#define ORVANE_LAUNCHER_CATALOGUE_H

// Ids the launcher shows.
enum MessageId {
    kMsgCaption = 0,          // caption of every message box
    kMsgConfirmInterrupt = 1, // yes/no question before the user interrupts
    kMsgNoSpace = 5,          // format: "%s" drive, "%.1f" MB required, "%.1f" MB available
};

// Text of a message id in the current user's language: German, French or
// Italian by the primary language of the user's default language id (the
// system's when the user's is 0), English otherwise. The language is read on
// every call. Ids the catalogue does not hold (below 0, 37 and above) give
// "unknown msg text". Never null; the text is constant and not to be freed.
const char* GetMsgText(int id);

#endif
