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

// Of the four forms of one text, the one in the user's language, read anew on
// every call: German, French or Italian by the primary language of the user's
// default language id (the system's when the user's is 0), English for any
// other. Every text the launcher shows is chosen by this one rule.
const char* InUserLanguage(const char* english, const char* italian, const char* french, const char* german);

// Text of a message id in the user's language (InUserLanguage). Ids the catalogue does not hold (below 0, 37 and above) give
// "unknown msg text". Never null; the text is constant and not to be freed.
const char* GetMsgText(int id);

#endif
