// The address test of the network boxes, the counting it relies on, and drop-down splitting.
#include "ipv4.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include "qt_print.h"
#include "sfunc.h"

namespace {

struct LegalCase {
    const char* text;
    bool legal;
};

TEST(IsLegalIP, JudgesDottedAddresses) {
    const LegalCase cases[] = {
        {"192.168.1.10", true},
        {"0.0.0.0", true},
        {"255.255.255.254", true},
        {"0x7f.0.0.1", true},  // hexadecimal part
        {"0X7F.0.0.1", true},
        {"010.0.0.1", true},  // octal part
        {"0.0.0.0377", true},
        {"00000000001.2.3.4", true},  // leading zeros are octal, not an overflow
        {"192.168.1", false},         // inet_addr alone would take this
        {"1.2.3.4.5", false},
        {"1.2.3.256", false},
        {"1.2.3.0400", false},  // octal 256
        {"1.2.3.0x100", false},
        {"255.255.255.255", false},  // the value inet_addr reports failure with
        {"0xff.0xff.0xff.0xff", false},
        {"", false},
        {"...", false},
        {"08.0.0.1", false},  // 8 is no octal digit
        {"1.2.3.0x", false},  // prefix without digits
        {"1.2.3.0xg", false},
        {"1.2.3.4 anything", false},
        {" 1.2.3.4", false},
        {"1.2.3.4 ", false},
        {"1..2.3", false},
        {".1.2.3", false},
        {"1.2.3.", false},
        {"+1.2.3.4", false},
        {"-1.2.3.4", false},
        {"1.2.3.4\n", false},
        {"a.b.c.d", false},
        {"\xd9\xa1.2.3.4", false},                 // Arabic-Indic digit one
        {"1.2.3.99999999999999999999999", false},  // must not wrap around
    };
    for (const auto& c : cases)
        EXPECT_EQ(SFunc::IsLegalIP(QString::fromUtf8(c.text)), c.legal) << '"' << c.text << '"';
}

TEST(IsLegalIP, PartsCarryTheirValues) {
    EXPECT_EQ(lumo::parseIPv4(u"0x7f.0.0.1"), 0x7F000001u);
    EXPECT_EQ(lumo::parseIPv4(u"010.0.0.1"), 0x08000001u);
    EXPECT_EQ(lumo::parseIPv4(u"192.168.1.10"), 0xC0A8010Au);
    // The parser itself reads the broadcast address; only the address test refuses it.
    EXPECT_EQ(lumo::parseIPv4(u"255.255.255.255"), 0xFFFFFFFFu);
    EXPECT_FALSE(lumo::parseIPv4(u"1.2.3").has_value());
}

struct CountCase {
    const char* part;
    const char* whole;
    int count;
};

TEST(GetSubStrCount, CountsOverlappingAndIgnoresCase) {
    const CountCase cases[] = {
        {".", "a.b.", 2}, {"aa", "aaa", 2},   {"A", "banana", 3}, {"an", "BANANA", 2},
        {"", "abc", 0},   {"", "", 0},        {"x", "", 0},       {"abc", "ab", 0},
        {"é", "ÉéÉ", 3},  {"..", ".....", 4}, {"a.b", "a.b", 1},  {".", "1.2.3.4", 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SFunc::GetSubStrCount(QString::fromUtf8(c.part), QString::fromUtf8(c.whole)),
                  c.count)
            << '"' << c.part << "\" in \"" << c.whole << '"';
}

struct SplitCase {
    const char* value;
    QStringList items;
};

TEST(SplitDropDownItems, SplitsAtEveryHash) {
    const SplitCase cases[] = {
        {"Real-time mode#File mode", {"Real-time mode", "File mode"}},
        {"one", {"one"}},
        {"a#", {"a", ""}},
        {"", {}},
        {"#", {"", ""}},
        {"##", {"", "", ""}},
        {"a##b", {"a", "", "b"}},
        {" a # b ", {" a ", " b "}},  // blanks belong to the items
        {R"("a#b"#c)", {"a#b", "c"}},
        {R"("say ""hi"""#x)", {R"(say "hi")", "x"}},
        {R"(x#"")", {"x", ""}},
        {R"("ab"cd#e)", {"abcd", "e"}},
        {R"("open#end)", {"open#end"}},  // an unclosed quote runs to the end
        {R"(a"b#c)", {R"(a"b)", "c"}},   // a quote inside a piece is plain text
    };
    for (const auto& c : cases)
        EXPECT_EQ(SFunc::splitDropDownItems(QString::fromUtf8(c.value)), c.items)
            << '"' << c.value << '"';
}

}  // namespace
