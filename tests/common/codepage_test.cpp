// The code page texts travel in: the system's default, exact encoding or a refusal that names
// the character, and decoding that marks what it cannot read.
#include "codepage.h"

#include <gtest/gtest.h>

#include <random>

#include "config.h"
#include "errors.h"
#include "qt_print.h"

namespace {

using lumo::CodePage;

// Taken once from a default-constructed CodePage. Tests compare with this name, so on Windows,
// where no literal is asserted, the expected default follows the system.
const QString kDefault = CodePage().name();

TEST(CodePage, DefaultIsTheSystemsOwnAndConfigIniOverridesIt) {
#ifndef _WIN32
    // Qt 6 takes every Unix locale's 8-bit encoding to be UTF-8, so LANG must not matter.
    EXPECT_EQ(kDefault, "UTF-8");
#endif
    // An ini text without the key falls back to the same name a default-constructed CodePage
    // reports; the next check shows that a codepage key under [system] replaces it.
    EXPECT_EQ(lumo::Config::fromIni(lumo::IniFile::parse("")).codepage, kDefault);
    EXPECT_EQ(lumo::Config::fromIni(lumo::IniFile::parse("[system]\ncodepage=GBK\n")).codepage,
              "GBK");
}

TEST(CodePage, TextsItHoldsRoundTripExactly) {
    struct Case {
        QString codepage;
        QString text;
        QByteArray bytes;
    };
    const Case cases[] = {
        {kDefault, QStringLiteral(u"caf\u00E9"), "caf\xC3\xA9"},
        {kDefault, QStringLiteral(u"\u6253\u5370\u673A"), "\xE6\x89\x93\xE5\x8D\xB0\xE6\x9C\xBA"},
        {"UTF-8", QStringLiteral(u"\U0001F5A8 ok"), "\xF0\x9F\x96\xA8 ok"},
        {"windows-1252", QStringLiteral(u"caf\u00E9 \u20AC"), "caf\xE9 \x80"},
        {"GBK", QStringLiteral(u"\u6253\u5370\u673A Caf\u00E9"),
         "\xB4\xF2\xD3\xA1\xBB\xFA Caf\xA8\xA6"},
        {"GBK", QString(), QByteArray()},
        // U+FEFF at the start is a character of the text, not a byte order mark to drop.
        {"UTF-8", QStringLiteral(u"\uFEFFname"), "\xEF\xBB\xBFname"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codepage.toStdString() + ": " + c.text.toStdString());
        const CodePage cp(c.codepage);
        EXPECT_EQ(cp.encode(c.text), c.bytes);
        EXPECT_EQ(cp.decode(c.bytes), c.text);
    }
}

TEST(CodePage, RefusesWhatItCannotSendNamingTheCharacterAndTheCodePage) {
    struct Case {
        const char* what;
        QString codepage;
        QString text;
        const char* key;
        QStringList args;
    };
    const Case cases[] = {
        {"Chinese in the Western code page",
         "windows-1252",
         QStringLiteral(u"ab\u6253\u5370"),
         "err_cannot_encode",
         {QStringLiteral(u"\u6253"), "U+6253", "windows-1252"}},
        // Transliteration would have sent "a" for it.
        {"no look-alike",
         "windows-1252",
         QStringLiteral(u"\u0101"),
         "err_cannot_encode",
         {QStringLiteral(u"\u0101"), "U+0101", "windows-1252"}},
        {"character beyond U+FFFF",
         "GBK",
         QStringLiteral(u"x\U0001F5A8"),
         "err_cannot_encode",
         {QStringLiteral(u"\U0001F5A8"), "U+1F5A8", "GBK"}},
        {"lone surrogate",
         "UTF-8",
         QString(QChar(0xD800)),
         "err_cannot_encode",
         {QString(QChar(0xD800)), "U+D800", "UTF-8"}},
        {"replacement character",
         "UTF-8",
         QStringLiteral(u"Caf\uFFFD"),
         "err_unreadable_text",
         {"UTF-8"}},
        {"replacement character where the code page lacks it too",
         "windows-1252",
         QStringLiteral(u"\uFFFD\u6253"),
         "err_unreadable_text",
         {"windows-1252"}},
        {"unknown code page", "no-such-page", "abc", "err_unknown_codepage", {"no-such-page"}},
        {"transliteration asked for by name",
         "windows-1252//TRANSLIT",
         QStringLiteral(u"\u0101"),
         "err_unknown_codepage",
         {"windows-1252//TRANSLIT"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Construction and encoding share the try, so a row passes whichever of the two throws.
        // ADD_FAILURE, unlike FAIL, lets the remaining rows run.
        try {
            (void)CodePage(c.codepage).encode(c.text);
            ADD_FAILURE() << "sent";
        } catch (const lumo::RequestError& e) {
            EXPECT_EQ(e.text().key(), c.key);
            EXPECT_EQ(e.text().args(), c.args);
            // The message must show the code page exactly as it was asked for, including a suffix
            // such as //TRANSLIT.
            EXPECT_TRUE(e.message().contains(c.codepage)) << e.what();
        }
    }
}

TEST(CodePage, BytesItCannotReadBecomeReplacementCharacters) {
    const QString r(QChar(0xFFFD));
    struct Case {
        QString codepage;
        QByteArray bytes;
        QString text;
    };
    // A character cut short gives one mark, not one per byte: E6 89 is two bytes of three and
    // becomes a single U+FFFD. The byte after a broken sequence survives, as "(" does after C3.
    // Unlike encode, decode does not throw for an unknown code page. The literal "a\xFF" is split
    // before "b" because b is a hex digit and would join the escape.
    const Case cases[] = {
        {"UTF-8", "\xFF", r},
        {"UTF-8",
         "a\xFF"
         "b",
         "a" + r + "b"},
        {"UTF-8", "ok\xE6\x89", "ok" + r},  // cut inside a character
        {"UTF-8", "\xC3(", r + "("},        // a lead byte without its follower
        {"GBK", "\xB4\xF2\xB4", QStringLiteral(u"\u6253") + r},
        {"no-such-page", "a\xE9z", "a" + r + "z"},  // only ASCII is certain
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codepage.toStdString() + ": " + c.bytes.toHex(' ').toStdString());
        EXPECT_EQ(CodePage(c.codepage).decode(c.bytes), c.text);
    }
}

TEST(CodePage, DecodingSurvivesArbitraryBytes) {
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 random(7);
    for (const char* name : {"UTF-8", "GBK", "windows-1252", "ISO-2022-JP"}) {
        const CodePage cp{QString::fromLatin1(name)};
        for (int round = 0; round < 200; ++round) {
            // Lengths run from 0 to 63, so empty input can occur too.
            QByteArray bytes(int(random() % 64), '\0');
            for (char& b : bytes) b = char(random());
            const QString text = cp.decode(bytes);
            // At most two UTF-16 units may come from one byte: 63 bytes give 126 units or fewer.
            EXPECT_LE(text.size(), bytes.size() * 2) << name;
        }
    }
}

TEST(CodePage, KnowsOnlyNamesItCanConvertBothWays) {
    for (const char* name : {"UTF-8", "GBK", "windows-1252"})
        EXPECT_TRUE(CodePage::isKnown(QString::fromLatin1(name))) << name;
    // GBK and UTF-8 are known by themselves, so here it is the suffix that makes the name unknown.
    for (const char* name : {"", " ", "no-such-page", "GBK//TRANSLIT", "UTF-8//IGNORE"})
        EXPECT_FALSE(CodePage::isKnown(QString::fromLatin1(name))) << name;
}

}  // namespace
