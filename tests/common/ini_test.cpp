// The INI reader behind config.ini and the language files.
#include "ini.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

#include "config.h"
#include "qt_print.h"

namespace {

using lumo::IniFile;

// Feeds byte strings and temporary files to IniFile and checks what comes back. Bytes enter
// through parse or load, are queried with value, hasKey, keys and sections, are edited with
// setValue and removeKey, and leave through serialize or save. Round trips parse the output again,
// so the reading rules pinned by the first tests carry the later ones. The tests share no state:
// each builds its own IniFile and, where files are needed, its own QTemporaryDir. The encoder
// below writes a byte order mark ahead of the text, so the bytes themselves tell which UTF-16
// order they are in.
QByteArray utf16(const QString& text, QStringEncoder::Encoding enc) {
    QStringEncoder encoder(enc, QStringEncoder::Flag::WriteBom);
    return encoder(text);
}

TEST(IniFile, SectionsAndKeysIgnoreCase) {
    const IniFile ini = IniFile::parse("[Eng]\nBtn_Connect=Connect...\n[chs]\nbtn1=OK\n");
    EXPECT_EQ(ini.value("ENG", "btn_connect"), "Connect...");
    EXPECT_EQ(ini.value("eng", "BTN_CONNECT"), "Connect...");
    EXPECT_EQ(ini.value("CHS", "BTN1"), "OK");
    // btn1 stands only under [chs], so finding it under ENG would mean that the lookup had strayed
    // into another section.
    EXPECT_FALSE(ini.hasKey("ENG", "btn1"));
}

TEST(IniFile, KeysMatchInAnyCaseAcrossALargeSectionAndTheFirstSpellingWins) {
    // Keys spelled again in another case further down, among many others, as language files
    // and hand-edited config.ini files have them; letters beyond ASCII fold too.
    QByteArray text = "[ENG]\n";
    for (int i = 0; i < 500; ++i)
        text += "key" + QByteArray::number(i) + "=v" + QByteArray::number(i) + "\n";
    text += "KEY7=later\nStraße=first\nSTRASSE=other\nÄrger=a\närger=b\n";
    IniFile ini = IniFile::parse(text);
    EXPECT_EQ(ini.value("eng", "Key7"), "v7");
    EXPECT_EQ(ini.value("ENG", "key499"), "v499");
    EXPECT_EQ(ini.value("ENG", "ÄRGER"), "a");
    EXPECT_EQ(ini.value("ENG", "straße"), "first");
    // The 500 numbered keys plus Straße, STRASSE and Ärger make 503. KEY7 and ärger repeat an
    // earlier key in another case and add nothing, while ß does not fold to ss, so Straße and
    // STRASSE stay two keys.
    EXPECT_EQ(ini.keys("ENG").size(), 503);
    ASSERT_TRUE(ini.setValue("ENG", "KEY7", "new"));
    EXPECT_EQ(ini.value("ENG", "key7"), "new");
    EXPECT_TRUE(ini.serialize().contains("\nkey7=new\n")) << "rewritten in its first spelling";
    ini.removeKey("ENG", "Key7");
    EXPECT_FALSE(ini.hasKey("ENG", "key7"));
    // A KEY7=later line left behind would become the first occurrence at the next parse, and the
    // removed key would be back with an old value.
    EXPECT_FALSE(ini.serialize().contains("later")) << "every line of the key goes";
    EXPECT_EQ(ini.value("ENG", "key8"), "v8");
}

TEST(IniFile, EmptyValueIsNotAMissingKey) {
    const IniFile ini = IniFile::parse("[ENG]\nPanel1=\nlbl2 =  \n");
    EXPECT_TRUE(ini.hasKey("ENG", "Panel1"));
    EXPECT_EQ(ini.value("ENG", "Panel1", "fallback"), "");
    EXPECT_EQ(ini.value("ENG", "lbl2", "fallback"), "");
    EXPECT_EQ(ini.value("ENG", "lbl3", "fallback"), "fallback");
    // The fallback answers for an absent section just as for an absent key; Panel1 exists, but
    // only under ENG.
    EXPECT_EQ(ini.value("CHS", "Panel1", "fallback"), "fallback");
}

struct ValueCase {
    const char* line;
    const char* value;
};

// Blanks outside the quotes go first; then one pair of double quotes is dropped if the rest both
// begins and ends with one. So ""quoted"" keeps its inner pair, and "a"#"b" loses its first and
// last quote although they do not belong together, leaving a"#"b.
TEST(IniFile, ValuesAreTrimmedAndLoseOnePairOfQuotes) {
    const ValueCase cases[] = {
        {"k=  plain text  ", "plain text"},
        {"k=\"  kept blanks  \"", "  kept blanks  "},
        {"k=\"\"", ""},
        {"k=\"\"quoted\"\"", "\"quoted\""},
        {"k=\"unclosed", "\"unclosed"},
        {"k=a=b", "a=b"},
        {"k=Real-time mode#File mode", "Real-time mode#File mode"},
        {"k=\"a#b\"#c", "\"a#b\"#c"},  // quotes stay when the value does not end in one
        {"k=\"a\"#\"b\"", "a\"#\"b"},
    };
    for (const auto& c : cases) {
        // The header is needed because a key before any section is dropped.
        const IniFile ini = IniFile::parse(QByteArray("[s]\n") + c.line + "\n");
        EXPECT_EQ(ini.value("s", "k"), QString::fromUtf8(c.value)) << c.line;
    }
}

TEST(IniFile, ReadsUtf8WithOrWithoutBomAndUtf16WithBom) {
    const QString text = QStringLiteral("[CHS]\r\nTITLE=打印服务器配置工具\r\nlbl1=系统设置\r\n");
    const QByteArray inputs[] = {
        text.toUtf8(),
        QByteArray("\xEF\xBB\xBF") + text.toUtf8(),
        utf16(text, QStringEncoder::Utf16LE),
        utf16(text, QStringEncoder::Utf16BE),
    };
    for (const QByteArray& bytes : inputs) {
        const IniFile ini = IniFile::parse(bytes);
        EXPECT_EQ(ini.value("CHS", "TITLE"), QStringLiteral("打印服务器配置工具"));
        EXPECT_EQ(ini.value("CHS", "lbl1"), QStringLiteral("系统设置"));
        // Exactly one section named CHS also shows that neither the byte order mark nor the
        // carriage return stuck to the header; either would spoil the name or hide the section.
        EXPECT_EQ(ini.sections(), QStringList{"CHS"});
    }
}

TEST(IniFile, FirstOccurrenceWinsAndStrayLinesAreIgnored) {
    // Only two keys survive. The orphan has no section yet, one line has no equals sign and one
    // has no key. "[broken" lacks its closing bracket and so opens no section: ENG stays current
    // and receives the key "after".
    const IniFile ini = IniFile::parse(
        "orphan=before any section\n; comment\n[ENG]\nk=first\nk=second\nno equals sign\n"
        "=no key\n[broken\nafter=broken header\n");
    EXPECT_EQ(ini.value("ENG", "k"), "first");
    EXPECT_EQ(ini.keys("ENG"), (QStringList{"k", "after"}));
    EXPECT_FALSE(ini.hasKey("ENG", "orphan"));
}

TEST(IniFile, MissingOrGarbageFileReadsAsEmpty) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const IniFile missing = IniFile::load(dir.filePath("absent.ini"));
    EXPECT_TRUE(missing.sections().isEmpty());
    EXPECT_EQ(missing.value("ENG", "TITLE", "main"), "main");

    QByteArray garbage;
    // 7919 is odd, so any 256 steps in a row produce each byte value once, and 4096 bytes hold
    // each value 16 times, zero bytes and line breaks included. The sequence is fixed, so a
    // failure repeats.
    for (int i = 0; i < 4096; ++i) garbage.append(char((i * 7919 + 13) % 256));
    QFile f(dir.filePath("garbage.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(garbage);
    // QFile buffers its writes; closing puts the bytes on disk before load opens the same path.
    f.close();
    const IniFile junk = IniFile::load(f.fileName());
    EXPECT_EQ(junk.value("ENG", "TITLE", "main"), "main");
}

TEST(IniFile, SavedFileReadsBack) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    IniFile ini;
    ini.setValue("system", "language", "CHS");
    ini.setValue("System", "LANGUAGE", "ENG");  // same key, other case
    ini.setValue("system", "remote", "1");
    ASSERT_TRUE(ini.save(dir.filePath("config.ini")));
    const IniFile back = IniFile::load(dir.filePath("config.ini"));
    EXPECT_EQ(back.value("SYSTEM", "language"), "ENG");
    EXPECT_EQ(back.intValue("system", "remote", 0), 1);
    // Two keys, language and remote: the second setValue replaced the value of the first instead
    // of adding a LANGUAGE line.
    EXPECT_EQ(back.keys("system").size(), 2);
}

// Every value comes back from the file exactly as it was set, whatever blanks, quotes and
// separators it holds.
TEST(IniFile, SavedValuesReadBackExactly) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString values[] = {
        " pass word ",
        "  spaced secret  ",
        "\ttab\t",
        "\"quoted\"",
        "'single'",
        "\"",
        "'",
        "\"\"",
        "a\"",
        "\"a",
        "it's",
        "x'",
        "\"mixed'",
        "  \"both\"  ",
        "a=b;c#d",
        "; looks like a comment",
        "# so does this",
        "[not a header]",
        "",
        "密码 ünïcödé",
        QStringLiteral("\u3000ideographic blanks\u3000"),
        "plain",
    };
    const QString path = dir.filePath("config.ini");
    for (const QString& v : values) {
        // The file is loaded anew in each round, so every value but the first replaces the one
        // saved before it. The first round starts from a file that does not exist yet, which load
        // takes as empty.
        IniFile ini = IniFile::load(path);
        ASSERT_TRUE(ini.setValue("mqtt", "password", v)) << qPrintable(v);
        ASSERT_TRUE(ini.save(path));
        // The fallback "absent" tells a lost key from a stored empty string, which is one of the
        // values. A value such as "quoted" with its own quotes survives only if save adds a
        // further pair, since reading takes one pair off.
        EXPECT_EQ(IniFile::load(path).value("mqtt", "password", "absent"), v) << qPrintable(v);
    }
}

TEST(IniFile, ValueWithALineBreakOrHalfACharacterIsRefusedAndNothingChanges) {
    IniFile ini = IniFile::parse("[mqtt]\npassword=old\n");
    // UTF-8 has no form for half a surrogate pair: it would come back as "?".
    const QString lone = QStringLiteral("half ") + QChar(0xD800) + QStringLiteral(" pair");
    for (const QString& v : {QStringLiteral("two\nlines"), QStringLiteral("cr\rinside"),
                             QStringLiteral("ends\n"), lone}) {
        EXPECT_FALSE(IniFile::canStore(v));
        EXPECT_FALSE(ini.setValue("mqtt", "password", v));
        // A refused value must not leave its key behind either, not even with an empty value.
        EXPECT_FALSE(ini.setValue("mqtt", "new_key", v));
    }
    EXPECT_FALSE(ini.setValue(lone, "password", "x"));
    EXPECT_FALSE(ini.setValue("mqtt", lone, "x"));
    // Comparing the bytes catches side effects that a look at password would miss: a new_key line,
    // or a section begun for the refused name.
    EXPECT_EQ(ini.serialize(), QByteArray("[mqtt]\npassword=old\n"));
}

// Half a surrogate pair in a UTF-16 file reads as U+FFFD, as bad UTF-8 does: a rewrite keeps
// every value it did not change as it was read.
TEST(IniFile, HalfACharacterInUtf16ReadsAsAReplacementAndSurvivesARewrite) {
    // 0xDE00 is the second half of a pair with no first half before it. 0xD83D and 0xDDA8 belong
    // together and make U+1F5A8, so only the lone half may be replaced.
    const QString text = QStringLiteral("[CHS]\nTITLE=a") + QChar(0xDE00) + QStringLiteral("b\nx=") +
                         QChar(0xD83D) + QChar(0xDDA8) + QStringLiteral("\n");
    IniFile ini = IniFile::parse(utf16(text, QStringEncoder::Utf16LE));
    EXPECT_EQ(ini.value("CHS", "TITLE"), QStringLiteral(u"a\uFFFDb"));
    EXPECT_EQ(ini.value("CHS", "x"), QStringLiteral(u"\U0001F5A8"));  // a whole pair stays
    // Adding y changes the document, so serialize has to write out lines it did not touch next to
    // a new one.
    ASSERT_TRUE(ini.setValue("CHS", "y", "1"));
    const IniFile again = IniFile::parse(ini.serialize());
    EXPECT_EQ(again.value("CHS", "TITLE"), QStringLiteral(u"a\uFFFDb"));
    EXPECT_EQ(again.value("CHS", "x"), QStringLiteral(u"\U0001F5A8"));
}

// A rewrite changes the lines it must and keeps every other one, comments included, in place.
TEST(IniFile, RewriteKeepsCommentsBlankLinesUnknownKeysAndOrder) {
    struct Case {
        const char* name;
        QByteArray before;
        QByteArray after;
    };
    const Case cases[] = {
        {"LF",
         "; written by hand\n"
         "[system]\n"
         "# the window's language\n"
         "language=ENG\n"
         "favourite_colour=blue\n"
         "\n"
         "[mqtt]\n"
         "; keep this\n"
         "password=\"  spaced secret  \"\n"
         "password=ignored duplicate\n"
         "\n"
         "[custom]\n"
         "anything = goes\n",
         "; written by hand\n"
         "[system]\n"
         "# the window's language\n"
         "language=CHS\n"
         "favourite_colour=blue\n"
         "remote=1\n"
         "\n"
         "[mqtt]\n"
         "; keep this\n"
         "\n"
         "[custom]\n"
         "anything = goes\n"
         "\n"
         "[update]\n"
         "port=6081\n"},
        {"CRLF with BOM",
         "\xEF\xBB\xBF[system]\r\nlanguage=ENG\r\n; note\r\n[mqtt]\r\npassword=x\r\n",
         "\xEF\xBB\xBF[system]\r\nlanguage=CHS\r\nremote=1\r\n; note\r\n[mqtt]\r\n\r\n"
         "[update]\r\nport=6081\r\n"},
    };
    // The expected texts fix where lines go. A new key follows the last key line of its section:
    // remote comes after favourite_colour and before the blank line, and in the second case before
    // "; note". A new section goes to the end behind a blank line. Added lines use the line ending
    // of the file, and the byte order mark stays.
    for (const Case& c : cases) {
        IniFile ini = IniFile::parse(c.before);
        ASSERT_TRUE(ini.setValue("SYSTEM", "Language", "CHS"));
        ASSERT_TRUE(ini.setValue("system", "remote", "1"));
        ASSERT_TRUE(ini.setValue("update", "port", "6081"));
        ini.removeKey("mqtt", "password");
        EXPECT_EQ(ini.serialize(), c.after) << c.name;
        // Both password lines must go; with only the first removed, "ignored duplicate" would turn
        // into the value.
        EXPECT_FALSE(IniFile::parse(ini.serialize()).hasKey("mqtt", "password")) << c.name;
    }
}

TEST(IniFile, ConfigHoldingAPasswordIsSavedReadableByItsOwnerOnly) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("config.ini");
    const auto everyone = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                          QFileDevice::ReadGroup | QFileDevice::ReadOther;
    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    struct Case {
        QByteArray text;
        QFileDevice::Permissions after;
    };
    const Case cases[] = {
        {"[mqtt]\npassword=hunter2\n", ownerOnly},
        {"[system]\nlanguage=ENG\n", everyone},
    };
    for (const Case& c : cases) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.text);
        f.close();
        // Set in each round, because truncating a file keeps its permissions: the second case
        // would otherwise start with the owner-only bits left by the first.
        ASSERT_TRUE(QFile::setPermissions(path, everyone));
        IniFile ini = IniFile::load(path);
        // The edit touches the language, not the password, so the permissions must follow from
        // what the file holds and not from which key changed.
        ASSERT_TRUE(ini.setValue("system", "language", "CHS"));
        ASSERT_TRUE(lumo::saveConfigFile(ini, path));
        // permissions also reports bits for the current user, which repeat the owner's or group's;
        // the mask leaves just the bits the cases speak of.
        const auto mask = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                          QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                          QFileDevice::ReadOther | QFileDevice::WriteOther;
        EXPECT_EQ(QFile::permissions(path) & mask, c.after) << c.text.constData();
    }
}

}  // namespace
