// Texts for the orderly end of a launch that could not hand over. They are the
// launcher's own and deliberately kept apart from the message catalogue, whose
// table is fixed.
#ifndef ORVANE_LAUNCHER_FAILURE_TEXT_H
#define ORVANE_LAUNCHER_FAILURE_TEXT_H

enum FailureText {
    kFailurePayloadDamaged,   // a format with one "%s": the temp folder
    kFailureCannotWrite,      // a format with one "%s": the temp folder
    kFailureNoAnsiName,       // a format with one "%s": the folder as ANSI shows it
    kFailureCannotStart,      // a format with two "%s": the system's error text, the temp folder
    kFailureLeftBehind,       // a closing paragraph with one "%s": the temp folder; replaces the
                              // "nothing was left" one when something could not be removed
};

// The text in the user's language (German, French, Italian, else English),
// chosen by the same rule as the catalogue. Windows-1252.
const char* GetFailureText(FailureText which);

// Shows a failure text (already formatted) in the launcher's error box, or in
// deployment mode only logs it (launcher/notice.h), with the exit code and the
// system's error when there is one. Returns exitCode.
int ShowFailure(const char* text, int exitCode, unsigned long error = 0);

#endif
