// The message catalogue: language rule, unknown ids, Windows-1252 bytes.
#include <gtest/gtest.h>

#include <limits.h>
#include <string.h>

#include <string>

#include "launcher/catalogue.h"
#include "strings/VqString.h"
#include "win.h"

namespace {

// Thirty-seven ids means 0 to 36 are valid; the unknown-id test starts its cases at 37, so
// together the two tests fix 36 as the last id with a text of its own.
const int kIdCount = 37;   // ids 0..36

// Id 4 differs in all four languages.
const char* const kId4English = " %d KB/s, %d s remaining";
const char* const kId4Italian = " %d KB/s, %d s rimanenti";
const char* const kId4French = " %d Ko/s, %d s restantes";
const char* const kId4German = " %d KB/s, noch %d s";

// The cases cover just past the end (37, 38), far past it, below zero and both int extremes. Each
// must give the same non-null fallback text rather than null.
TEST(Catalogue, UnknownIdsGiveTheFallbackText) {
    for (int id : {-1, 37, 38, 1000, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(id);
        ASSERT_NE(nullptr, GetMsgText(id));
        EXPECT_STREQ("unknown msg text", GetMsgText(id));
    }
}

TEST(Catalogue, EveryIdHasATextAndNoneIsUtf8) {
    for (int id = 0; id < kIdCount; ++id) {
        SCOPED_TRACE(id);
        const char* text = GetMsgText(id);
        ASSERT_NE(nullptr, text);
        EXPECT_GT(strlen(text), 0u);
        EXPECT_STRNE("unknown msg text", text);
        // No text holds "Ã" (0xC3), the lead byte of every UTF-8 accented letter
        // of these languages: a UTF-8 slip would show here.
        EXPECT_EQ(nullptr, strchr(text, '\xC3'));
    }
}

#ifndef _WIN32
class CatalogueLanguage : public ::testing::Test {
protected:
    // Resetting the stub after each case keeps the language ids set by one test from reaching the
    // next.
    void TearDown() override { stub::ResetBase(); }
};

// Together the cases fix the rule. The user's LANGID is used when it is non-zero, else the
// system's, and only its low ten bits count. Primary 0x07 picks German, 0x0C French, 0x10 Italian,
// and any other English. For example, 0xFC07 & 0x3FF = 0x007 gives German, while Spanish 0x0C0A &
// 0x3FF = 0x00A falls to English.
TEST_F(CatalogueLanguage, PrimaryLanguageChoosesTheColumn) {
    struct Case {
        LANGID user;
        LANGID system;
        const char* expected;
    };
    const Case cases[] = {
        {0x0407, 0x0409, kId4German},    // German (Germany)
        {0x0C07, 0x0409, kId4German},    // German (Austria)
        {0x0807, 0x0409, kId4German},    // German (Switzerland)
        {0x040C, 0x0409, kId4French},    // French (France)
        {0x0C0C, 0x0409, kId4French},    // French (Canada)
        {0x0410, 0x0409, kId4Italian},   // Italian (Italy)
        {0x0810, 0x0409, kId4Italian},   // Italian (Switzerland)
        {0x0409, 0x0407, kId4English},   // the user's language wins over the system's
        {0x0809, 0x0409, kId4English},   // English (United Kingdom)
        {0x0C0A, 0x0407, kId4English},   // Spanish
        {0x0413, 0x0407, kId4English},   // Dutch
        {0x0000, 0x0407, kId4German},    // no user language: the system's
        {0x0000, 0x040C, kId4French},
        {0x0000, 0x0000, kId4English},
        {0x1407, 0x0409, kId4German},    // German (Liechtenstein): only the low ten bits count
        {0xFC07, 0x0409, kId4German},
    };
    for (const Case& c : cases) {
        // Both ids are shown in hex so that a failing case names itself among the sixteen.
        SCOPED_TRACE(testing::Message() << std::hex << c.user << "/" << c.system);
        stub::SetLangIds(c.user, c.system);
        EXPECT_STREQ(c.expected, GetMsgText(4));
    }
}

// Three switches in a row, the last with no user language, show that the column is not kept from
// an earlier call.
TEST_F(CatalogueLanguage, LanguageIsReadOnEveryCall) {
    stub::SetLangIds(0x0407, 0x0409);
    EXPECT_STREQ(kId4German, GetMsgText(4));
    stub::SetLangIds(0x0410, 0x0409);
    EXPECT_STREQ(kId4Italian, GetMsgText(4));
    stub::SetLangIds(0, 0x040C);
    EXPECT_STREQ(kId4French, GetMsgText(4));
}

// The expected bytes are single Windows-1252 escapes. Comparing as std::string makes a mismatch
// print the whole text, not just the pointers.
TEST_F(CatalogueLanguage, AccentedTextsAreWindows1252Bytes) {
    struct Case {
        LANGID lang;
        int id;
        const char* expected;
    };
    // A hex escape takes every hex digit after it, so a following letter such as "c" or "e" would
    // join the escape. Those escapes are closed with "" and the string goes on as a new literal.
    const Case cases[] = {
        {0x0410, 13, "Errore MAPI\nIl suo disco \xE8 pieno. Nessun messaggio \xE8 stato spedito."},
        {0x0407, 5,
         "Nicht gen\xFCgend freier Platz auf Laufwerk %s, um Setup laufen zu lassen!\n"
         "(%.1f MB ben\xF6tigt, nur %.1f MB vorhanden)"},
        {0x040C, 5,
         "Espace insuffisant pour lancer l'installation sur le disque %s !\n"
         "(%.1f Mo n\xE9" "cessaires, seulement %.1f Mo de disponible)"},
        {0x0407, 33,
         "MAPI Fehler\nEin oder mehrere Empf\xE4nger waren ung\xFCltig oder lie\xDF" "en sich nicht auf eine Adresse "
         "aufl\xF6sen."},
        {0x040C, 1,
         "Vous allez interrompre le t\xE9l\xE9" "chargement de Orvane.\nPour continuer le t\xE9l\xE9" "chargement, "
         "vous devez juste relancer le setup.\nLes fichiers d\xE9j\xE1 t\xE9l\xE9" "charg\xE9s n'auront pas besoin de "
         "l'\xEAtre \xE0 nouveau.\nVoulez-vous r\xE9" "ellement interrompre le t\xE9l\xE9" "chargement ?"},
        {0x0410, 29,
         "Errore MAPI\nUn destinatario ha combinato pi\xFA di una struttura descrittiva di destinazione e nessun "
         "dialogo \xE8 stato attivato. Nessun messaggio \xE8 stato spedito."},
        {0x040C, 12,
         "MAPI erreur\nAucune identification par d\xE9" "faut, et l'identification de l'utilisateur a \xE9" "chou\xE9 "
         "quand la bo\xEEte de dialogue d'identification a \xE9t\xE9 affich\xE9" "e. Aucun message n'a \xE9t\xE9 "
         "envoy\xE9."},
        {0x040C, 9,
         "Orvane a re\xE7u un message d'erreur en essayant d'acc\xE9" "der au site de t\xE9l\xE9" "chargement. \n"
         "Voulez-vous voir ce message ?"},
        {0x0407, 26, "MAPI Fehler\nDer Text in der Nachricht war zu gro\xDF. Es wurde keine Nachricht gesendet."},
        {0x0410, 6,
         "Tutti i file necessari per l'installazione sono disponibili. \nDesidera cercare file pi\xF9 recenti?"},
        {0x040C, 2, "%d%% t\xE9l\xE9" "charg\xE9s (%d/%d Ko)"},
        {0x040C, 0, "Installation de Orvane"},
        {0x0410, 0, "Installazione Orvane"},
        {0x0407, 0, "Orvane Setup"},
        {0x0409, 35, "MAPI Error:%x\n%s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "id " << c.id << " lang " << std::hex << c.lang);
        // With the system language fixed to English, only the case's own language decides the
        // column.
        stub::SetLangIds(c.lang, 0x0409);
        EXPECT_EQ(std::string(c.expected), std::string(GetMsgText(c.id)));
    }
}

// Formatting with a string and two doubles checks that the text takes %s and then two %.1f, in
// that order, in English and German alike. For example, 2.5 shows as "2.5" and 10.0 as "10.0".
TEST_F(CatalogueLanguage, NoSpaceTextFormatsAsShown) {
    stub::SetLangIds(0x0409, 0x0409);
    VqString text;
    text.Format(GetMsgText(kMsgNoSpace), "D:", 10.0, 2.5);
    EXPECT_STREQ("Insufficient space on drive D: to run setup!\n(10.0 MB required, only 2.5 MB available)",
                 static_cast<const char*>(text));
    stub::SetLangIds(0x0407, 0x0409);
    text.Format(GetMsgText(kMsgNoSpace), "C:", 10.0, 3.2);
    EXPECT_STREQ("Nicht gen\xFCgend freier Platz auf Laufwerk C:, um Setup laufen zu lassen!\n"
                 "(10.0 MB ben\xF6tigt, nur 3.2 MB vorhanden)",
                 static_cast<const char*>(text));
}
#else
// Under Wine the language is the prefix's own: the texts follow its primary language.
TEST(Catalogue, TextsFollowTheUsersLanguage) {
    // Without the stub, the test repeats the launcher's rule on the real ids: the user's language,
    // or the system's when that is zero.
    LANGID lang = GetUserDefaultLangID();
    if (lang == 0) lang = GetSystemDefaultLangID();
    const char* expected = kId4English;
    // The low ten bits give the primary language. 7, 12 and 16 are 0x07, 0x0C and 0x10, the
    // German, French and Italian cases of the stubbed test.
    switch (lang & 0x3FF) {
    case 7: expected = kId4German; break;
    case 12: expected = kId4French; break;
    case 16: expected = kId4Italian; break;
    }
    EXPECT_STREQ(expected, GetMsgText(4));
    // Comparing pointers works because expected holds one of the constants itself. Only the
    // English no-space text is spelled out here, so only it is checked in full.
    if (expected == kId4English) {
        VqString text;
        text.Format(GetMsgText(kMsgNoSpace), "D:", 10.0, 2.5);
        EXPECT_STREQ("Insufficient space on drive D: to run setup!\n(10.0 MB required, only 2.5 MB available)",
                     static_cast<const char*>(text));
    }
}
#endif

}  // namespace
