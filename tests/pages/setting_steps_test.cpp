// What the setting pages convert from their controls: whole numbers, drop-down indexes, and
// the UTF-8 form of a Wi-Fi name.
#include "pages/setting_steps.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <optional>

#include "compacket.h"
#include "errors.h"
#include "sfunc.h"

namespace {

// Decimal digits with an optional sign, or hexadecimal after a dollar sign or 0x, convert if they
// fit an int. Blanks around the number are ignored, but one inside it refuses the text.
TEST(WholeNumber, TheToolkitsForms) {
    struct Case {
        const char* text;
        std::optional<int> value;  // empty: refused
    };
    // In "-$10" the sign applies to hexadecimal 10, giving -16. 0x80000000 is 2147483648, one
    // above the largest int, and must be refused rather than wrap to a negative number. The
    // smallest int is written as a subtraction because 2147483648 is no int literal.
    const Case cases[] = {
        {"30", 30},
        {"+7", 7},
        {"-5", -5},
        {"007", 7},
        {" 42 ", 42},
        {"$1F", 31},
        {"0x1f", 31},
        {"0X1F", 31},
        {"-$10", -16},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"12a", std::nullopt},
        {"1.5", std::nullopt},
        {"1 000", std::nullopt},
        {"$", std::nullopt},
        {"0x", std::nullopt},
        {"x1F", std::nullopt},
        {"--1", std::nullopt},
        {"2147483648", std::nullopt},
        {"0x80000000", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"\xD9\xA3", std::nullopt},                  // ARABIC-INDIC DIGIT THREE
        {"\xEF\xBC\x91\xEF\xBC\x92", std::nullopt},  // fullwidth 12
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        if (c.value) {
            EXPECT_EQ(lumo::wholeNumber(text, "Field"), *c.value);
        } else {
            try {
                lumo::wholeNumber(text, "Field");
                // Reached only if the call returned, so a refusal that does not throw still fails
                // the case.
                ADD_FAILURE() << "accepted";
            } catch (const lumo::Error& e) {
                EXPECT_TRUE(e.message().startsWith("Field: ")) << e.what();
            }
        }
    }
}

TEST(ItemIndex, TypedTextThatIsNoItemCountsAsNoSelection) {
    QComboBox box;
    box.setEditable(true);
    box.setInsertPolicy(QComboBox::NoInsert);
    box.addItems({"Disabled", "Enabled"});
    box.setCurrentIndex(1);
    EXPECT_EQ(lumo::itemIndex(&box), 1);
    // Changes the text but leaves the current index at 1, so the expected 0 shows that the text is
    // looked up among the items.
    box.setEditText("Disabled");
    EXPECT_EQ(lumo::itemIndex(&box), 0);
    // The lookup respects case: "enabled" is not the item "Enabled".
    box.setEditText("enabled");
    EXPECT_EQ(lumo::itemIndex(&box), -1);
    box.setCurrentIndex(-1);
    EXPECT_EQ(lumo::itemIndex(&box), -1);

    // A box that is not editable has no typed text, so its selection decides.
    QComboBox fixed;
    fixed.addItems({"Fixed IP address", "DHCP dynamic IP"});
    fixed.setCurrentIndex(1);
    EXPECT_EQ(lumo::itemIndex(&fixed), 1);
}

TEST(ToUTF8Encode, TwoUpperCaseDigitsPerByte) {
    EXPECT_EQ(lumo::ToUTF8Encode("abc"), "616263");
    EXPECT_EQ(lumo::ToUTF8Encode("AB"), "4142");
    // Digits follow the encoded bytes, not the characters: U+00E9 takes two bytes and gives four
    // digits, U+4E2D takes three and gives six.
    EXPECT_EQ(lumo::ToUTF8Encode(QString(QChar(0xE9))), "C3A9");
    EXPECT_EQ(lumo::ToUTF8Encode(QString(QChar(0x4E2D))), "E4B8AD");
    EXPECT_EQ(lumo::ToUTF8Encode(""), "");
}

}  // namespace

namespace {

// The page tests tell boxes apart by their text, so the main window's messages must differ.
TEST(MainWindowMessages, AreDistinctInBothLanguages) {
    for (const char* language : {"ENG", "CHS"}) {
        // Starts empty for each language, so a text may recur across languages but not within one.
        QStringList texts;
        for (int i = 1; i <= 30; ++i) {
            const QString text =
                SFunc::Language_Msg(QStringLiteral("main"), language,
                                    QStringLiteral("msg%1").arg(i, 3, 10, QLatin1Char('0')));
            EXPECT_FALSE(text.isEmpty()) << language << " msg" << i;
            EXPECT_FALSE(texts.contains(text)) << language << " msg" << i;
            texts << text;
        }
    }
}

}  // namespace
