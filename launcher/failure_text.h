// The orderly end of a launch that could not hand over: its texts, which are
// the launcher's own and deliberately kept apart from the message catalogue
// (whose table is fixed), and the message and exit code for each reason.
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

// Why a hand-over could not complete.
enum class LaunchFailure { None, PayloadDamaged, CannotWrite, NoAnsiName, CannotStart, Declined };

// The text in the user's language (InUserLanguage, launcher/catalogue.h). Windows-1252.
const char* GetFailureText(FailureText which);

// Shows a failure text (already formatted) in the launcher's error box, or in
// deployment mode only logs it (launcher/notice.h), with the exit code and the
// system's error when there is one. Returns exitCode.
int ShowFailure(const char* text, int exitCode, unsigned long error = 0);

// Why the setup runner could not be started with this error: the payload is
// damaged when the runner in it is missing or no program; the elevation
// prompt was declined; any other refusal is the machine's (policy, a
// scanner, a command line too long).
LaunchFailure RunnerStartFailure(unsigned long error);

// Tells why the launch ends (in deployment mode: only the log) and returns
// its exit code (launcher/exit_codes.h): a declined prompt says nothing; a
// runner that could not start gives the system's reason; tempPath names
// where nothing was left, or, with leftBehind (something of the run could not
// be removed), where the rest lies. error: the system's, for the log.
int EndInOrder(LaunchFailure failure, const char* tempPath, unsigned long error = 0, bool leftBehind = false);

#endif
