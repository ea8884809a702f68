// The language files shipped in language/: both languages complete and alike.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

#include "ini.h"
#include "message.h"
#include "qt_print.h"
#include "sfunc.h"

namespace {

// Checks the language files in the source tree against the table that windows() builds, with one
// entry for each window. The table tests load the file named after the window and compare its CHS
// and ENG sections with the entry: which keys must exist, which may be empty and how many items a
// list must have. The message test instead takes its keys and English texts from the program
// through messageKeys and englishTemplate. The last test needs no files and pins how fillIn puts
// arguments into such a text. LUMO_SOURCE_DIR must be a string literal, as it is joined to the
// folder name at compile time.
const QString kLanguageDir = QStringLiteral(LUMO_SOURCE_DIR "/language/");
const QStringList kLanguages = {"CHS", "ENG"};

// Both ends are included, and width pads with zeros: numbered("msg", 1, 31, 3) runs from msg001 to
// msg031, while the default width of 0 leaves lbl1 as it is. A first above last gives an empty
// list.
QStringList numbered(const QString& prefix, int first, int last, int width = 0) {
    QStringList keys;
    for (int i = first; i <= last; ++i)
        keys << prefix + QString::number(i).rightJustified(width, '0');
    return keys;
}

struct WindowKeys {
    // Doubles as the file name without its ".ini".
    QString window;
    QStringList required;
    // Keys whose empty value is meant: containers, unused numbers, texts set at run time.
    QStringList mayBeEmpty;
    // Drop-down lists whose item index is sent to the device, with their number of items.
    QList<std::pair<QString, int>> listSizes;
};

// A new control or message needs its key here: a key lacking in both languages leaves the two
// sections equal, so only the required list can report it. Being required and being allowed to be
// empty are separate, and btn14 to btn17 are both.
QList<WindowKeys> windows() {
    const QStringList mainKeys =
        QStringList{"TITLE",       "Panel1",     "top_menu",   "pnl2", "pnl_home", "pnl_system",
                    "pnl_network", "pnl_update", "pnl_reboot", "pnl1", "pnl3"} +
        numbered("ts", 1, 5) + numbered("lbl", 1, 52) + numbered("btn", 1, 19) +
        QStringList{"btn_Refresh",     "btn_connect", "btn_fleet",       "btn_addprinter",
                    "btn_install",     "btn_remote",  "btn_wlan_enable", "btn_wlan_disable",
                    "btn_auto_update", "chk_utf8",    "cbb_printmode",   "cbb_reboot",
                    "cbb_heartbeat",   "cbb_mDNS",    "cbb_eth0_dhcp",   "cbb_wlan_dhcp",
                    "cbb_wlan_ap"} +
        numbered("msg", 1, 31, 3);
    return {
        {"main",
         mainKeys,
         QStringList{"Panel1", "top_menu", "pnl2", "btn_install"} + numbered("btn", 14, 17),
         {{"cbb_printmode", 2},
          {"cbb_reboot", 8},
          {"cbb_heartbeat", 2},
          {"cbb_mDNS", 2},
          {"cbb_eth0_dhcp", 2},
          {"cbb_wlan_dhcp", 2}}},
        {"conn_type", {"TITLE", "pnl1", "btn1", "rb_usb", "rb_network", "rb_mqtt"}, {}, {}},
        {"wait_usb", {"TITLE", "lbl1"}, {}, {}},
        // lbl1 shows the local addresses; the list holds found addresses only, so an item from
        // the file would be handed over as an address.
        {"wait_net",
         {"TITLE", "lbl1", "lbl2", "btn1", "cbb_device_ip", "msg001", "msg002"},
         {"lbl1", "cbb_device_ip"},
         {{"cbb_device_ip", 0}}},
        {"wait_mqtt", {"TITLE", "lbl1", "btn1"}, {}, {}},
        {"prt_wizard",
         QStringList{"TITLE"} + numbered("lbl", 1, 9) +
             QStringList{"grp1", "grp2", "chk_add_port", "chk_inf", "chk_open", "cbb_iplist",
                         "btn1", "btn2", "msg001", "msg002", "chk_inf_ppd"},
         {"cbb_iplist"},
         {{"cbb_iplist", 0}}},
        {"fleet_view",
         QStringList{"TITLE", "lbl1", "lbl2", "btn_add", "btn_load", "btn_refresh", "btn_connect",
                     "btn_update", "btn_save", "btn_restore", "btn_cancel", "btn_close"} +
             numbered("msg", 1, 36, 3),
         {},
         {}},
        {"remote_par",
         QStringList{"TITLE", "ts1", "ts2"} + numbered("lbl", 1, 8) +
             QStringList{"btn1", "btn2", "chk_reboot", "chk_mac", "msg002"},
         {},
         {}},
    };
}

// The reader ignores the case of keys, so comparisons here must too; as sets they also ignore the
// order of lines.
QSet<QString> lower(const QStringList& keys) {
    QSet<QString> out;
    for (const QString& k : keys) out.insert(k.toLower());
    return out;
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    // A file that cannot be opened looks like an empty one; the caller refuses both with the same
    // message.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Keys that occur more than once in a section: the reader keeps the first and hides the rest.
QStringList duplicateKeys(const QString& text) {
    QStringList dups;
    QString section;
    QSet<QString> seen;
    for (const QString& raw : text.split('\n')) {
        const QString line = raw.trimmed();
        if (line.startsWith('[')) {
            section = line;
            // Each header starts a fresh count, since the same key belongs in both CHS and ENG.
            seen.clear();
        } else if (const auto eq = line.indexOf('='); eq > 0 && !line.startsWith(';')) {
            // eq is above 0 here, so the line has something before its equals sign. "btn1 = a" and
            // "BTN1=b" both come out as btn1, and the second is reported as [ENG]btn1 when it
            // stands in that section.
            const QString key = line.left(eq).trimmed().toLower();
            if (seen.contains(key)) dups << section + key;
            seen.insert(key);
        }
    }
    return dups;
}

TEST(LanguageFiles, AreUtf8WithoutRepeatedKeys) {
    for (const WindowKeys& w : windows()) {
        const QByteArray bytes = readFile(kLanguageDir + w.window + ".ini");
        ASSERT_FALSE(bytes.isEmpty()) << w.window.toStdString() << ".ini is missing";
        QStringDecoder utf8(QStringDecoder::Utf8);
        // The decoder works when its result is turned into a QString. Naming the type here forces
        // that, so hasError below speaks about these bytes; with auto it would be asked before any
        // decoding.
        const QString text = utf8(bytes);
        EXPECT_FALSE(utf8.hasError()) << w.window.toStdString();
        EXPECT_EQ(duplicateKeys(text), QStringList{}) << w.window.toStdString();
    }
}

TEST(LanguageFiles, BothLanguagesHoldEveryKeyAndTheSameKeys) {
    for (const WindowKeys& w : windows()) {
        const lumo::IniFile ini = lumo::IniFile::load(kLanguageDir + w.window + ".ini");
        const QSet<QString> chs = lower(ini.keys("CHS"));
        const QSet<QString> eng = lower(ini.keys("ENG"));
        // Stricter than the required list: an extra key in one language fails as well.
        EXPECT_EQ(chs, eng) << w.window.toStdString();
        for (const QString& lang : kLanguages)
            for (const QString& key : w.required)
                EXPECT_TRUE(ini.hasKey(lang, key))
                    << w.window.toStdString() << " [" << lang.toStdString() << "] lacks "
                    << key.toStdString();
    }
}

TEST(LanguageFiles, ValuesAreTextsNotNames) {
    for (const WindowKeys& w : windows()) {
        const lumo::IniFile ini = lumo::IniFile::load(kLanguageDir + w.window + ".ini");
        const QSet<QString> mayBeEmpty = lower(w.mayBeEmpty);
        for (const QString& lang : kLanguages) {
            // Walks the keys found in the file, not the required ones, so extra keys are judged
            // too.
            for (const QString& key : ini.keys(lang)) {
                const QString value = ini.value(lang, key);
                const std::string where =
                    w.window.toStdString() + " [" + lang.toStdString() + "] " + key.toStdString();
                // Language_Set shows a control's name when its key is absent, so a value equal to
                // its key would look just like a missing translation.
                EXPECT_NE(value.toLower(), key.toLower()) << where;
                if (!mayBeEmpty.contains(key.toLower())) {
                    EXPECT_FALSE(value.isEmpty()) << where;
                }
            }
        }
    }
}

TEST(LanguageFiles, ListsSentByIndexHaveOneItemPerValue) {
    for (const WindowKeys& w : windows()) {
        const lumo::IniFile ini = lumo::IniFile::load(kLanguageDir + w.window + ".ini");
        for (const QString& lang : kLanguages)
            for (const auto& [key, size] : w.listSizes) {
                const QStringList items = SFunc::splitDropDownItems(ini.value(lang, key));
                // The position of an item is what the device receives, so one item too few or too
                // many shifts the meaning of those after it. An empty value splits into no items,
                // which is how the lists with size 0 pass.
                EXPECT_EQ(items.size(), size) << w.window.toStdString() << " ["
                                              << lang.toStdString() << "] " << key.toStdString();
                // The count alone would accept "Real-time mode#", which splits into two items with
                // the second one empty.
                for (const QString& item : items)
                    EXPECT_FALSE(item.trimmed().isEmpty()) << key.toStdString();
            }
    }
}

// The tool's own messages: the English file says what the command line says, and the Chinese
// keeps every argument, so no value the user needs drops out of a translation.
QSet<QString> placeholders(const QString& text) {
    QSet<QString> found;
    // One digit from 1 to 9, so "%12" counts as %1 followed by a 2.
    static const QRegularExpression re(QStringLiteral("%[1-9]"));
    for (auto it = re.globalMatch(text); it.hasNext();) found.insert(it.next().captured());
    return found;
}

TEST(LanguageFiles, MainWindowHoldsEveryMessageInBothLanguages) {
    const lumo::IniFile ini = lumo::IniFile::load(kLanguageDir + "main.ini");
    // The keys come from the program, so a message added there fails here until both sections of
    // main.ini have it.
    for (const QString& key : lumo::messageKeys()) {
        const QString english = lumo::englishTemplate(key);
        EXPECT_EQ(ini.value("ENG", key), english) << key.toStdString();
        const QString chinese = ini.value("CHS", key);
        EXPECT_FALSE(chinese.isEmpty()) << key.toStdString();
        // A line of signs reads the same in both; words must be translated.
        static const QRegularExpression word(QStringLiteral("[A-Za-z]"));
        if (english.contains(word)) {
            EXPECT_NE(chinese, english) << key.toStdString();
        }
        // Sets are compared, so a translation may reorder or repeat its arguments: "%2 before %1"
        // matches "%1 after %2", but dropping %2 fails.
        EXPECT_EQ(placeholders(chinese), placeholders(english)) << key.toStdString();
    }
}

// The template is read once from left to right. With "%1" and the argument "holds %2" the inserted
// %2 stays, where chained QString::arg calls would fill it in next. "%%" gives one percent sign,
// and a number without an argument or a lone % at the end is kept as written.
TEST(MessageFillIn, PutsEachArgumentInItsPlaceOnce) {
    const struct {
        const char* templ;
        QStringList args;
        const char* expected;
    } cases[] = {
        {"%2 before %1", {"a", "b"}, "b before a"}, {"%1 twice %1", {"x"}, "x twice x"},
        {"%1", {"holds %2"}, "holds %2"},  // an argument is never filled in again
        {"100%% of %1", {"it"}, "100% of it"},      {"%3 missing", {"a"}, "%3 missing"},
        {"ends with %", {}, "ends with %"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lumo::fillIn(QString::fromUtf8(c.templ), c.args), QString::fromUtf8(c.expected))
            << c.templ;
}

}  // namespace
