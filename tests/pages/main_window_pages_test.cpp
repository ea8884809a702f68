// The System and Network pages inside the main window: a language switch reloads their
// drop-down lists until the next fill, and the scan list outlives it.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

#include "ini.h"
#include "main_window/main_window.h"
#include "network_page/network_page.h"
#include "paths.h"
#include "sfunc.h"
#include "sim_fixture.h"

using namespace pagetest;

namespace {

// Reads the expected items from the language file itself, with the language as section and the
// box's name as key, so the test holds no copy of the translations.
QStringList languageItems(const QString& language, const QString& key) {
    return SFunc::splitDropDownItems(
        lumo::IniFile::load(lumo::dataDir() + QStringLiteral("language/main.ini"))
            .value(language, key));
}

// How the responder records a box showing a Chinese message: not an English key, so by text.
QString chinese(const char* key, int kind) {
    return QStringLiteral("?%1:%2")
        .arg(lumo::IniFile::load(lumo::dataDir() + QStringLiteral("language/main.ini"))
                 .value(QStringLiteral("CHS"), QLatin1String(key)))
        .arg(kind);
}

class PagesInMainWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // Three of the four values are not 0, so a list that fell back to its first item after the
        // switch would be noticed. The state is written before the simulator starts.
        sim.writeState({{"printmode", 1}, {"reboot", 3}, {"heartbeat", 1}, {"mDNS", 0}});
        ASSERT_TRUE(sim.start());
        QFile config(dir.filePath(QStringLiteral("config.ini")));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        // The window learns the simulator's port only from this file, so it has to be written and
        // closed before the window is built.
        config.write(QStringLiteral("[system]\nlanguage=ENG\n[network]\ncommand_port=%1\n")
                         .arg(sim.port())
                         .toUtf8());
        config.close();
        window = std::make_unique<Tmain>(Tmain::Options{dir.filePath(QStringLiteral("config.ini")),
                                                        lumo::dataDir(), quint16(0), QString()});
        window->connectTo(QStringLiteral("127.0.0.1"));
        ASSERT_TRUE(window->isReady());
    }
    QComboBox* box(const char* name) { return window->findChild<QComboBox*>(QLatin1String(name)); }

    Boxes boxes;
    Sim sim;
    QTemporaryDir dir;
    // Declared last and so destroyed first, while the simulator, the folder and the message
    // responder still exist.
    std::unique_ptr<Tmain> window;
};

TEST_F(PagesInMainWindow, LanguageSwitchKeepsWhatEveryDropDownShowsAndModifySendsIt) {
    window->showPage(Tmain::kSystem);
    const char* lists[] = {"cbb_printmode", "cbb_reboot", "cbb_heartbeat", "cbb_mDNS"};
    QList<int> before;
    for (const char* name : lists) before << box(name)->currentIndex();
    window->showPage(Tmain::kNetwork);
    const char* dhcp[] = {"cbb_eth0_dhcp", "cbb_wlan_dhcp"};
    for (const char* name : dhcp) before << box(name)->currentIndex();

    window->switchLanguage(QStringLiteral("CHS"));
    QList<int> after;
    // The System lists must hold the Chinese items and still have their old index; for the two
    // DHCP boxes only the index is compared.
    for (const char* name : lists) {
        EXPECT_EQ(items(box(name)), languageItems("CHS", name)) << name;
        after << box(name)->currentIndex();
    }
    for (const char* name : dhcp) after << box(name)->currentIndex();
    EXPECT_EQ(after, before);

    // "Modify" sends what the device reported, not the first item of the reloaded list.
    window->showPage(Tmain::kSystem);
    window->findChild<QPushButton*>(QStringLiteral("btn10"))->click();
    window->findChild<QPushButton*>(QStringLiteral("btn12"))->click();
    // These are the values SetUp() wrote: sending back what the boxes show must leave them as they
    // were.
    EXPECT_EQ(stateAt(sim.state(), "printmode"), 1);
    EXPECT_EQ(stateAt(sim.state(), "reboot"), 3);
    // Each click gives a question, kind 2, and then the report msg023, kind 1.
    EXPECT_EQ(boxes.keys(), (QStringList{chinese("msg005", 2), chinese("msg023", 1),
                                         chinese("msg024", 2), chinese("msg023", 1)}));
}

TEST_F(PagesInMainWindow, LanguageSwitchKeepsTheScannedNetworksAndNeverSendsThePrompt) {
    window->showPage(Tmain::kNetwork);
    auto* page = qobject_cast<NetworkPage*>(window->page(Tmain::kNetwork));
    ASSERT_NE(page, nullptr);
    window->findChild<QPushButton*>(QStringLiteral("btn5"))->click();
    box("cbb_wlan_ap")->hidePopup();
    const QStringList scanned = items(box("cbb_wlan_ap"));
    ASSERT_EQ(scanned.size(), 4);
    // Not the first entry, so a switch that merely selected item 0 again would fail below.
    box("cbb_wlan_ap")->setCurrentIndex(2);

    window->switchLanguage(QStringLiteral("CHS"));
    EXPECT_EQ(items(box("cbb_wlan_ap")), scanned);
    EXPECT_EQ(box("cbb_wlan_ap")->currentText(), scanned[2]);
    EXPECT_EQ(page->wlan_ap_list().size(), 4u);

    // A prompt shown in the box (typed or left over) is never sent as a network name.
    box("cbb_wlan_ap")->setEditText(languageItems("ENG", "cbb_wlan_ap").value(0));
    boxes.clear();
    window->findChild<QPushButton*>(QStringLiteral("btn7"))->click();
    // The question still comes first; the prompt is then turned down with msg012, the message also
    // given when no scan was made.
    EXPECT_EQ(boxes.keys(), (QStringList{chinese("msg011", 2), chinese("msg012", 1)}));
}

}  // namespace
