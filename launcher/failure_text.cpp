/*
 * Turns a failure reason into an exit code and a message in the user's language. EndInOrder picks
 * a text from kTexts through GetFailureText and fills its "%s" slots. When files stayed behind,
 * ShowFailureText swaps the closing paragraph, and ShowFailure passes the result to
 * notice::Failure. RunnerStartFailure turns the system error of a refused start into the reason
 * that EndInOrder reports. kTexts is indexed by FailureText values, so its rows must stay in that
 * enum's order.
 */
#include "launcher/failure_text.h"

#include <cstring>

#include "launcher/catalogue.h"
#include "launcher/exit_codes.h"
#include "launcher/log.h"
#include "launcher/notice.h"
#include "launcher/state.h"
#include "strings/VqString.h"
#include "win.h"

namespace {
const UINT kFailureStyle = 0x00040010;   // MB_TOPMOST | MB_ICONERROR | MB_OK

// One failure text in each language InUserLanguage chooses from. All four fields of a row need the
// same "%s" slots in the same order, because one set of arguments formats whichever text is
// chosen.
struct Texts {
    const char* english;
    const char* italian;
    const char* french;
    const char* german;
};

// Windows-1252 bytes, written as escapes so the source encoding cannot change them.
const Texts kTexts[] = {
    {// kFailurePayloadDamaged
     "This setup program is damaged and cannot continue.\n"
     "Please download it again.\n\nNothing has been installed and nothing was left in %s.",
     "Questo programma d'installazione \xe8 danneggiato e non pu\xf2 continuare.\n"
     "La preghiamo di scaricarlo nuovamente.\n\nNon \xe8 stato installato nulla e nulla \xe8 rimasto in %s.",
     "Ce programme d'installation est endommag\xe9 et ne peut pas continuer.\n"
     "Veuillez le t\xe9l\xe9" "charger \xe0 nouveau.\n\nRien n'a \xe9t\xe9 install\xe9 et rien n'est rest\xe9 dans %s.",
     "Dieses Setup-Programm ist besch\xe4" "digt und kann nicht fortfahren.\n"
     "Bitte laden Sie es erneut herunter.\n\nEs wurde nichts installiert und nichts in %s zur\xfc" "ckgelassen."},
    {// kFailureCannotWrite
     "Setup could not write its files to %s.\n"
     "The disk may be full or write-protected.\n\nNothing has been installed and nothing was left behind.",
     "Il programma d'installazione non ha potuto scrivere i suoi file in %s.\n"
     "Il disco potrebbe essere pieno o protetto da scrittura.\n\nNon \xe8 stato installato nulla e nulla \xe8 rimasto.",
     "Le programme d'installation n'a pas pu \xe9" "crire ses fichiers dans %s.\n"
     "Le disque est peut-\xea" "tre plein ou prot\xe9g\xe9 en \xe9" "criture.\n\nRien n'a \xe9t\xe9 install\xe9 et rien n'est rest\xe9.",
     "Setup konnte seine Dateien nicht nach %s schreiben.\n"
     "Der Datentr\xe4ger ist m\xf6glicherweise voll oder schreibgesch\xfctzt.\n\n"
     "Es wurde nichts installiert und nichts zur\xfc" "ckgelassen."},
    {// kFailureNoAnsiName
     "Setup cannot use the folder %s.\n"
     "Its name holds characters that this system's code page cannot show, and the drive keeps no short (8.3) names for it.\n"
     "Please move the setup program, or set TMP, to a folder whose name uses plain letters.\n"
     "\n"
     "Nothing has been installed and nothing was left behind.",
     "Il programma d'installazione non pu\xf2 usare la cartella %s.\n"
     "Il suo nome contiene caratteri che la tabella codici di questo sistema non pu\xf2 rappresentare, e l'unit\xe0 non ha nomi brevi (8.3) per essa.\n"
     "Sposti il programma d'installazione, o imposti TMP, in una cartella il cui nome usa lettere semplici.\n"
     "\n"
     "Non \xe8 stato installato nulla e nulla \xe8 rimasto.",
     "Le programme d'installation ne peut pas utiliser le dossier %s.\n"
     "Son nom contient des caract\xe8res que la page de codes de ce syst\xe8me ne peut pas repr\xe9senter, et le lecteur n'a pas de nom court (8.3) pour lui.\n"
     "Veuillez d\xe9placer le programme d'installation, ou r\xe9gler TMP, vers un dossier dont le nom n'utilise que des lettres simples.\n"
     "\n"
     "Rien n'a \xe9t\xe9 install\xe9 et rien n'est rest\xe9.",
     "Setup kann den Ordner %s nicht verwenden.\n"
     "Sein Name enth\xe4lt Zeichen, die die Codepage dieses Systems nicht darstellen kann, und das Laufwerk f\xfchrt keine kurzen Namen (8.3) f\xfcr ihn.\n"
     "Bitte verschieben Sie das Setup-Programm (oder setzen Sie TMP) in einen Ordner, dessen Name nur einfache Buchstaben enth\xe4lt.\n"
     "\n"
     "Es wurde nichts installiert und nichts zur\xfc" "ckgelassen."},
    {// kFailureCannotStart
     "The setup program could not be started:\n"
     "%s\n"
     "\n"
     "Nothing has been installed and nothing was left in %s.",
     "Non \xe8 stato possibile avviare il programma d'installazione:\n"
     "%s\n"
     "\n"
     "Non \xe8 stato installato nulla e nulla \xe8 rimasto in %s.",
     "Le programme d'installation n'a pas pu \xeatre d\xe9marr\xe9 :\n"
     "%s\n"
     "\n"
     "Rien n'a \xe9t\xe9 install\xe9 et rien n'est rest\xe9 dans %s.",
     "Das Setup-Programm konnte nicht gestartet werden:\n"
     "%s\n"
     "\n"
     "Es wurde nichts installiert und nichts in %s zur\xfc" "ckgelassen."},
    {// kFailureLeftBehind
     "Nothing has been installed, but some of its files could not be removed from %s.",
     "Non \xe8 stato installato nulla, ma alcuni dei suoi file non hanno potuto essere rimossi da %s.",
     "Rien n'a \xe9t\xe9 install\xe9, mais certains de ses fichiers n'ont pas pu \xeatre supprim\xe9s de %s.",
     "Es wurde nichts installiert, aber einige seiner Dateien konnten nicht aus %s entfernt werden."},
};
}

// Every failure goes through the one style. The error is narrowed to DWORD for notice::Failure,
// which gets the text unchanged, including a null one.
int ShowFailure(const char* text, int exitCode, unsigned long error) {
    return notice::Failure(exitCode, text, kFailureStyle, static_cast<DWORD>(error));
}

const char* GetFailureText(FailureText which) {
    // There is no bounds check: which must be one of the five FailureText values, or this reads
    // past the table.
    const Texts& t = kTexts[which];
    return InUserLanguage(t.english, t.italian, t.french, t.german);
}

namespace {
// The system's own text for an error, without its line break; "Error N" when it has none.
VqString SystemErrorText(DWORD error) {
    VqString text = SystemMessageText(error);
    // A code the system has no text for still names itself: 1234 becomes "Error 1234".
    if (text.IsEmpty()) text.Format("Error %lu", static_cast<unsigned long>(error));
    return text;
}

// Shows the failure's text; when something of the run could not be removed,
// its closing paragraph (which says nothing was left) gives way to one that
// says where the rest lies.
int ShowFailureText(VqString& text, bool leftBehind, const char* tempPath, int exitCode, DWORD error = 0) {
    if (leftBehind) {
        // whole points into text's own buffer and is only used before text is assigned again
        // below.
        const char* whole = text;
        const char* last = nullptr;
        // Finds the start of the last blank-line break, which opens the closing paragraph that
        // says nothing was left.
        for (const char* p = std::strstr(whole, "\n\n"); p; p = std::strstr(p + 1, "\n\n")) last = p;
        VqString rest;
        rest.Format(GetFailureText(kFailureLeftBehind), tempPath);
        // Keeps everything up to and including that break, then appends the left-behind paragraph.
        // For "A\n\nB\n\nC", last is at offset 4, so Left(6) gives "A\n\nB\n\n" and C is replaced.
        // A text without a break gets one added before the new paragraph.
        text = (last ? text.Left(static_cast<int>(last - whole) + 2) : text + "\n\n") + rest;
    }
    return ShowFailure(text, exitCode, error);
}
}  // namespace

LaunchFailure RunnerStartFailure(unsigned long error) {
    switch (error) {
    // Each of these means the runner file is missing or is not a program this machine can run, so
    // the payload is blamed rather than the machine.
    case ERROR_FILE_NOT_FOUND: case ERROR_PATH_NOT_FOUND: case ERROR_BAD_FORMAT: case ERROR_BAD_EXE_FORMAT:
    case 191:   // ERROR_INVALID_EXE_SIGNATURE
    case 192:   // ERROR_EXE_MARKED_INVALID
    case 216:   // ERROR_EXE_MACHINE_TYPE_MISMATCH
        return LaunchFailure::PayloadDamaged;
    case ERROR_CANCELLED:
        return LaunchFailure::Declined;
    default:
        // Anything else, 740 included once an elevated restart was not tried or failed, counts as
        // the machine's refusal.
        return LaunchFailure::CannotStart;
    }
}

int EndInOrder(LaunchFailure failure, const char* tempPath, unsigned long error, bool leftBehind) {
    VqString text;
    switch (failure) {
    case LaunchFailure::Declined:
        // The user said no to the elevation prompt: that needs no message.
        return ShowFailure(nullptr, kExitCannotStart, error);
    case LaunchFailure::CannotStart:
        // The temporary from SystemErrorText lives until the end of the full expression, so the
        // pointer cast from it stays valid while Format reads it.
        text.Format(GetFailureText(kFailureCannotStart), static_cast<const char*>(SystemErrorText(error)), tempPath);
        return ShowFailureText(text, leftBehind, tempPath, kExitCannotStart, error);
    case LaunchFailure::NoAnsiName: {
        // The launcher's own folder; as ANSI shows it, which is all a message box can.
        char modulePath[MAX_PATH];
        const DWORD n = GetModuleFileNameA(moduleInstance, modulePath, MAX_PATH);
        // Zero means the call failed, and n equal to MAX_PATH means the name was cut short. Either
        // way the message shows an empty folder rather than a wrong one.
        if (n == 0 || n >= MAX_PATH) modulePath[0] = '\0';
        // Cuts after the last backslash and keeps it, so "C:\Dl\setup.exe" becomes "C:\Dl\". A
        // name without a backslash stays whole.
        if (char* slash = std::strrchr(modulePath, '\\')) slash[1] = '\0';
        text.Format(GetFailureText(kFailureNoAnsiName), modulePath);
        // Called directly rather than through ShowFailureText, so leftBehind is never applied
        // here, and no system error is passed.
        return ShowFailure(text, kExitCannotWrite);
    }
    case LaunchFailure::PayloadDamaged:
        text.Format(GetFailureText(kFailurePayloadDamaged), tempPath);
        return ShowFailureText(text, leftBehind, tempPath, kExitPayloadDamaged);
    // Covers CannotWrite and also any other value, None included: all of them show the write text
    // and exit with kExitCannotWrite.
    default:
        text.Format(GetFailureText(kFailureCannotWrite), tempPath);
        return ShowFailureText(text, leftBehind, tempPath, kExitCannotWrite, error);
    }
}
