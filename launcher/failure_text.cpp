#include "launcher/failure_text.h"

#include "win.h"

namespace {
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
};
}

const char* GetFailureText(FailureText which) {
    const Texts& t = kTexts[which];
    LANGID lang = GetUserDefaultLangID();
    if (lang == 0) lang = GetSystemDefaultLangID();
    switch (lang & 0x3FF) {
    case 7: return t.german;
    case 12: return t.french;
    case 16: return t.italian;
    default: return t.english;
    }
}
