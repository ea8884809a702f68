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

QStringList languageItems(const QString& language, const QString& key) {
    return SFunc::splitDropDownItems(
        lumo::IniFile::load(lumo::dataDir() + QStringLiteral("language/main.ini"))
            .value(language, key));
}

class PagesInMainWindow : public ::testing::Test {
protected:
    void SetUp() override {
        sim.writeState({{"printmode", 1}});
        ASSERT_TRUE(sim.start());
        QFile config(dir.filePath(QStringLiteral("config.ini")));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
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
    std::unique_ptr<Tmain> window;
};

TEST_F(PagesInMainWindow, LanguageSwitchResetsThePrintModeUntilThePageIsFilledAgain) {
    window->showPage(Tmain::kSystem);
    ASSERT_EQ(box("cbb_printmode")->currentIndex(), 1);

    window->switchLanguage(QStringLiteral("CHS"));
    EXPECT_EQ(items(box("cbb_printmode")), languageItems("CHS", "cbb_printmode"));
    EXPECT_EQ(box("cbb_printmode")->currentIndex(), 0);

    window->showPage(Tmain::kHome);
    window->showPage(Tmain::kSystem);
    EXPECT_EQ(box("cbb_printmode")->currentIndex(), 1);
    EXPECT_TRUE(boxes.keys().isEmpty()) << boxes.keys().join(u' ').toStdString();
}

TEST_F(PagesInMainWindow, LanguageSwitchReplacesTheScannedNamesButTheScanListStays) {
    window->showPage(Tmain::kNetwork);
    auto* page = qobject_cast<NetworkPage*>(window->page(Tmain::kNetwork));
    ASSERT_NE(page, nullptr);
    window->findChild<QPushButton*>(QStringLiteral("btn5"))->click();
    box("cbb_wlan_ap")->hidePopup();
    ASSERT_EQ(box("cbb_wlan_ap")->count(), 4);

    window->switchLanguage(QStringLiteral("CHS"));
    EXPECT_EQ(items(box("cbb_wlan_ap")), languageItems("CHS", "cbb_wlan_ap"));
    EXPECT_EQ(page->wlan_ap_list().size(), 4u);
    EXPECT_TRUE(boxes.keys().isEmpty()) << boxes.keys().join(u' ').toStdString();
}

}  // namespace
