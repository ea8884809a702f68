// The main window's frame: start-up from config.ini, logo, platform panel, geometry, the top
// menu's colours and page switching, the language switch and a taken discovery port.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTest>
#include <QUdpSocket>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <thread>

#include "discovery.h"
#include "errors.h"
#include "ini.h"
#include "main_window/platform.h"
#include "pages/home_page/home_page.h"
#include "widgets/click_label.h"
#include "widgets/image_box.h"
#include "window_support.h"

using namespace uitest;

namespace {

const QColor kOrange(255, 128, 0);
const char* const kMenu[] = {"pnl_home", "pnl_system", "pnl_network", "pnl_update", "pnl_reboot"};

struct StartCase {
    const char* name;
    std::optional<QByteArray> config;  // nullopt: no config.ini at all
    QString language;
    bool remote;
};

void PrintTo(const StartCase& c, std::ostream* os) {
    *os << c.name;
}

class StartUp : public WindowTest, public ::testing::WithParamInterface<StartCase> {};

// The controls a page has for a user to read or use, whether shown now or not.
bool isPageControl(const QWidget* w) {
    const bool kind = qobject_cast<const QAbstractButton*>(w) ||
                      qobject_cast<const QLineEdit*>(w) || qobject_cast<const QComboBox*>(w) ||
                      qobject_cast<const QPlainTextEdit*>(w) ||
                      qobject_cast<const QProgressBar*>(w) || qobject_cast<const QLabel*>(w);
    return kind && !w->objectName().isEmpty() && !w->objectName().startsWith(u"qt_");
}

// Shrinks the window as far as it goes. Without a window manager Qt holds a resize to the
// window's minimum; with one, the resize goes past Qt straight to the window manager, as a
// user's drag of the frame does, and the window manager holds it to the minimum the window
// declared.
void shrinkAsFarAsItGoes(Tmain& w) {
    if (!windowManagerRuns()) {
        w.resize(100, 100);
        ASSERT_TRUE(waitUntil([&] { return w.width() > 100 && w.height() > 100; }));
        return;
    }
    const QSize large(1000, 800);
    w.resize(large);
    ASSERT_TRUE(waitUntil([&] { return w.size() == large; }));
    w.windowHandle()->resize(100, 100);
    ASSERT_TRUE(waitUntil([&] { return w.size() != large; }));
}

// What Tab is to reach on a page: the controls a user can use or copy from, as they show now,
// in reading order: row by row from the top, left to right within a row. Controls whose
// middles lie a few pixels apart share a row.
QList<QWidget*> readingOrder(QWidget* page) {
    QList<QWidget*> controls;
    for (QWidget* c : page->findChildren<QWidget*>()) {
        const bool usable = qobject_cast<QAbstractButton*>(c) || qobject_cast<QLineEdit*>(c) ||
                            qobject_cast<QComboBox*>(c) || qobject_cast<QPlainTextEdit*>(c) ||
                            qobject_cast<ClickLabel*>(c);
        if (usable && !c->objectName().isEmpty() && c->isVisibleTo(page) && c->isEnabled())
            controls << c;
    }
    const auto middle = [page](const QWidget* c) {
        return c->mapTo(page, QPoint(0, c->height() / 2)).y();
    };
    std::sort(controls.begin(), controls.end(),
              [&](const QWidget* a, const QWidget* b) { return middle(a) < middle(b); });
    for (qsizetype row = 0; row < controls.size();) {
        qsizetype end = row + 1;
        while (end < controls.size() && middle(controls[end]) - middle(controls[row]) <= 4) ++end;
        std::sort(controls.begin() + row, controls.begin() + end,
                  [page](const QWidget* a, const QWidget* b) {
                      return a->mapTo(page, QPoint()).x() < b->mapTo(page, QPoint()).x();
                  });
        row = end;
    }
    return controls;
}

std::string namesOf(const QList<QWidget*>& widgets) {
    QStringList names;
    for (const QWidget* w : widgets)
        names << (w ? w->objectName() + u':' + QLatin1String(w->metaObject()->className())
                    : QStringLiteral("(none)"));
    return names.join(u' ').toStdString();
}

}  // namespace

TEST_P(StartUp, ReadsLanguageAndRemoteFromConfig) {
    const StartCase& c = GetParam();
    if (c.config) writeConfig(*c.config);
    auto w = makeWindow();

    EXPECT_EQ(w->language(), c.language);
    EXPECT_EQ(w->remote(), c.remote);
    EXPECT_EQ(w->windowTitle(), languageText("main", c.language, "TITLE"));
    EXPECT_EQ(child<QLabel>(w.get(), "pnl_home")->text(),
              languageText("main", c.language, "pnl_home"));
    EXPECT_EQ(w->statusText(Tmain::kPanelPlatform), lumo::platformName());
    if (auto* remoteButton = w->findChild<QWidget*>(QStringLiteral("btn_remote"))) {
        EXPECT_EQ(remoteButton->isHidden(), !c.remote);
    }

    // The connection-type dialog of the first connect flow offers MQTT only with remote on.
    std::optional<bool> mqttEnabled, usbTicked;
    ModalDriver driver;
    driver.expect(QStringLiteral("conn_type"), [&](QDialog* d) {
        mqttEnabled = child<QRadioButton>(d, "rb_mqtt")->isEnabled();
        usbTicked = child<QRadioButton>(d, "rb_usb")->isChecked();
        d->reject();
    });
    driver.expect(QStringLiteral("wait_usb"), [](QDialog* d) { d->reject(); });
    w->show();
    ASSERT_TRUE(waitUntil([&] { return driver.done(); }));
    EXPECT_EQ(mqttEnabled, c.remote);
    EXPECT_EQ(usbTicked, true);
    EXPECT_TRUE(messages_.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Config, StartUp,
    ::testing::Values(StartCase{"NoFile", std::nullopt, "ENG", false},
                      StartCase{"RemoteOne", "[system]\r\nremote=1\r\n", "ENG", true},
                      StartCase{"RemoteZero", "[system]\nremote=0\n", "ENG", false},
                      StartCase{"RemoteYes", "[system]\nremote=yes\n", "ENG", false},
                      StartCase{"NoRemoteKey", "[system]\nlanguage=ENG\n", "ENG", false},
                      StartCase{"Chinese", "[SYSTEM]\nLanguage=CHS\nremote=2\n", "CHS", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowTest, UnknownLanguageShowsComponentNames) {
    writeConfig("[system]\nlanguage=XYZ\n");
    auto w = makeWindow();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("main"));
    EXPECT_EQ(child<QLabel>(w.get(), "pnl_home")->text(), QStringLiteral("pnl_home"));
    EXPECT_EQ(child<QLabel>(w.get(), "lbl6")->text(), QStringLiteral("lbl6"));
    EXPECT_EQ(child<QPushButton>(w.get(), "btn_connect")->text(), QStringLiteral("btn_connect"));
    // Data panels are no captions and keep their contents.
    EXPECT_EQ(w->statusText(Tmain::kPanelPlatform), lumo::platformName());
}

TEST_F(WindowTest, LogoFromCssFolderElseBuiltIn) {
    struct Case {
        const char* name;
        std::optional<QByteArray> file;  // css/logo.png; nullopt: absent
        QSize expected;
    };
    const auto pngOf = [](QSize size) {
        QByteArray png;
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::red);
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return png;
    };
    const QSize builtIn(150, 41);
    const Case cases[] = {{"absent", std::nullopt, builtIn},
                          {"not a picture", QByteArray("\x89PNG\r\n\x1a\n garbage"), builtIn},
                          {"a picture", pngOf({10, 7}), QSize(10, 7)},
                          // As shipped: sharp on a screen of twice the density.
                          {"drawn at twice the size", pngOf({300, 82}), builtIn},
                          {"too wide", pngOf({600, 41}), QSize(150, 10)}};
    QDir(dir_.path()).mkpath(QStringLiteral("css"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(dataDir() + QStringLiteral("css/logo.png"));
        if (c.file) {
            QFile f(dataDir() + QStringLiteral("css/logo.png"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(*c.file);
        }
        auto w = makeWindow();
        const QPixmap logo = child<ImageBox>(w.get(), "img_logo")->pixmap();
        EXPECT_EQ(logo.deviceIndependentSize().toSize(), c.expected);
        EXPECT_TRUE(messages_.boxes.empty());
    }
}

TEST(Platform, NameIsSystemAndNativeBitness) {
    struct Case {
        const char* kernel;
        const char* arch;
        const char* expected;
    };
    const Case cases[] = {{"winnt", "x86_64", "WIN64"},   {"winnt", "i386", "WIN32"},
                          {"winnt", "arm64", "WIN64"},    {"linux", "x86_64", "LINUX64"},
                          {"linux", "arm", "LINUX32"},    {"linux", "riscv64", "LINUX64"},
                          {"darwin", "arm64", "MACOS64"}, {"freebsd", "i386", "FREEBSD32"}};
    for (const Case& c : cases)
        EXPECT_EQ(lumo::platformName(QString::fromLatin1(c.kernel), QString::fromLatin1(c.arch)),
                  QString::fromLatin1(c.expected))
            << c.kernel << " " << c.arch;
}

TEST_F(WindowTest, GeometryOfFrameAndCentring) {
    auto w = shownIdleWindow();
    auto* pgc = child<QStackedWidget>(w.get(), "pgc");
    auto* topMenu = child<QWidget>(w.get(), "top_menu");
    auto* pnl2 = child<QWidget>(w.get(), "pnl2");

    EXPECT_EQ(w->size(), QSize(933, 644));
    EXPECT_EQ(pgc->size(), QSize(850, 587));
    EXPECT_EQ(topMenu->size(), QSize(850, 41));
    EXPECT_EQ(child<QWidget>(w.get(), "Panel1")->height(), 40);
    EXPECT_EQ(child<QStatusBar>(w.get(), "stat1")->height(), 19);
    EXPECT_EQ(child<QWidget>(w.get(), "img_logo")->geometry(), QRect(0, 0, 150, 41));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(child<QWidget>(w.get(), kMenu[i])->geometry(), QRect(150 + 99 * i, 0, 99, 41));
    const int widths[] = {50, 200, 150, 150, 50, 50};
    for (int i = 0; i < Tmain::kPanelCount; ++i) {
        const auto* panel = w->findChild<QStatusBar*>()->findChildren<QLabel*>(
            QString(), Qt::FindDirectChildrenOnly)[i];
        EXPECT_EQ(panel->width(), widths[i]) << "panel " << i;
    }

    // The page area is centred; an exact half pixel goes to the even neighbour.
    struct Case {
        int width, left;
    };
    for (const Case c : {Case{933, 42}, Case{934, 42}, Case{935, 42}, Case{937, 44}, Case{1001, 76},
                         Case{933, 42}}) {
        w->resize(c.width, 644);
        ASSERT_TRUE(waitUntil([&] { return pnl2->width() == c.width; })) << c.width;
        EXPECT_EQ(pgc->x(), c.left) << c.width;
        EXPECT_EQ(pgc->y(), 0);
        EXPECT_EQ(topMenu->x(), c.left) << c.width;
    }
}

// At the smallest size the window allows, every control a page can show lies in the page area
// between the top menu and the status bar, those hidden now included (the Update page's
// progress row and Cancel appear only during a transfer). The ctest entry
// ui_window_manager_min_size runs this again under a window manager.
TEST_F(WindowTest, ShrunkAsFarAsItGoesEveryControlOfEveryPageStaysInReach) {
    SCOPED_TRACE(windowManagerRuns() ? "under a window manager" : "without a window manager");
    auto w = shownIdleWindow();
    ASSERT_NO_FATAL_FAILURE(shrinkAsFarAsItGoes(*w));
    EXPECT_EQ(w->size(), w->minimumSize());
    auto* pnl2 = child<QWidget>(w.get(), "pnl2");
    const QRect pageArea(pnl2->mapTo(w.get(), QPoint(0, 0)), pnl2->size());
    EXPECT_LE(pageArea.bottom(), child<QStatusBar>(w.get(), "stat1")->geometry().top());
    int checked = 0;
    for (int page = 0; page < Tmain::kPageCount; ++page) {
        for (QWidget* control : w->page(page)->findChildren<QWidget*>()) {
            if (!isPageControl(control)) continue;
            ++checked;
            const QRect where(control->mapTo(w.get(), QPoint(0, 0)), control->size());
            EXPECT_TRUE(pageArea.contains(where))
                << "page " << page << ": " << control->objectName().toStdString() << " at y "
                << where.top() << " to " << where.bottom() << ", page area ends at "
                << pageArea.bottom();
        }
    }
    EXPECT_GT(checked, 0);
}

TEST_F(WindowTest, ExactlyTheShownPagePanelIsOrange) {
    auto w = shownIdleWindow();
    auto* pgc = child<QStackedWidget>(w.get(), "pgc");
    auto checkMenu = [&](int shown) {
        int orange = 0;
        for (int i = 0; i < 5; ++i) {
            const QPalette pal = child<QWidget>(w.get(), kMenu[i])->palette();
            const bool isShown = pal.color(QPalette::Window) == kOrange;
            orange += isShown;
            EXPECT_EQ(isShown, i == shown) << kMenu[i];
            EXPECT_EQ(pal.color(QPalette::Window), i == shown ? kOrange : QColor(Qt::black));
            EXPECT_EQ(pal.color(QPalette::WindowText), i == shown ? Qt::black : Qt::white);
        }
        EXPECT_EQ(orange, 1);
    };
    checkMenu(0);
    for (int page : {2, 1, 4, 3, 3, 0, 4}) {
        SCOPED_TRACE(page);
        QTest::mouseClick(child<QWidget>(w.get(), kMenu[page]), Qt::LeftButton);
        EXPECT_EQ(pgc->currentIndex(), page);
        EXPECT_EQ(pgc->currentWidget()->objectName(), QStringLiteral("ts%1").arg(page + 1));
        checkMenu(page);
    }
    for (const char* label : {"lbl42", "lbl43"})
        EXPECT_EQ(child<QWidget>(w.get(), label)->palette().color(QPalette::WindowText),
                  QColor(Qt::white));
    // Nothing is ready, so no page asked the device (that would fail: there is no address).
    EXPECT_TRUE(messages_.boxes.empty());
}

// Tab walks each page's controls in reading order, on to the language labels of the top menu
// and round to the page's first control again.
TEST_F(WindowTest, TabWalksEachPageInReadingOrderAndTheLanguageLabels) {
    writeConfig("[system]\nremote=1\n");  // shows the System page's remote button
    auto w = shownIdleWindow();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    for (int page = 0; page < Tmain::kPageCount; ++page) {
        SCOPED_TRACE(page);
        w->showPage(page);
        const QList<QWidget*> order = readingOrder(w->page(page));
        ASSERT_FALSE(order.isEmpty());
        const QList<QWidget*> expected =
            order + QList<QWidget*>{child<QWidget>(w.get(), "lbl42"),
                                    child<QWidget>(w.get(), "lbl43"), order.first()};
        order.first()->setFocus(Qt::TabFocusReason);
        QList<QWidget*> visited{QApplication::focusWidget()};
        while (visited.size() < expected.size() && visited.last()) {
            QTest::keyClick(visited.last(), Qt::Key_Tab);
            visited << QApplication::focusWidget();
        }
        EXPECT_EQ(namesOf(visited), namesOf(expected));
    }
}

// Ctrl+1 to Ctrl+5 show the five pages, Ctrl+Tab and Ctrl+Shift+Tab the next and the previous
// one round the end, each as the top menu would; the keyboard goes on on the page shown.
TEST_F(WindowTest, KeyboardShortcutsShowThePages) {
    auto w = shownIdleWindow();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int page;
    };
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier,
                                ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    const Step steps[] = {{Qt::Key_3, ctrl, 2},
                          {Qt::Key_5, ctrl, 4},
                          {Qt::Key_Tab, ctrl, 0},
                          {Qt::Key_Tab, ctrl, 1},
                          {Qt::Key_Backtab, ctrlShift, 0},
                          {Qt::Key_Backtab, ctrlShift, 4},
                          {Qt::Key_Tab, ctrlShift, 3},
                          {Qt::Key_2, ctrl, 1},
                          {Qt::Key_1, ctrl, 0},
                          {Qt::Key_4, ctrl, 3}};
    for (const Step& s : steps) {
        SCOPED_TRACE(QKeySequence(s.modifiers | s.key).toString().toStdString());
        QWidget* target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr);
        QTest::keyClick(target, s.key, s.modifiers);
        EXPECT_EQ(w->currentPage(), s.page);
        EXPECT_EQ(child<QWidget>(w.get(), kMenu[s.page])->palette().color(QPalette::Window),
                  kOrange);
        EXPECT_EQ(QApplication::focusWidget(), readingOrder(w->page(s.page)).value(0));
    }
    EXPECT_TRUE(messages_.boxes.empty());
}

// The language labels switch the language from the keyboard (Space, Enter) and for assistive
// tools, which see them as buttons to press.
TEST_F(WindowTest, LanguageLabelsWorkFromTheKeyboardAndForAssistiveTools) {
    auto w = shownIdleWindow();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    const auto pressKey = [](Qt::Key key) {
        return [key](QWidget* label) {
            label->setFocus(Qt::TabFocusReason);
            QTest::keyClick(label, key);
        };
    };
    const auto pressForAssistiveTool = [](QWidget* label) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(label);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->role(), QAccessible::Button);
        EXPECT_EQ(a->text(QAccessible::Name), static_cast<QLabel*>(label)->text());
        ASSERT_NE(a->actionInterface(), nullptr);
        a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    };
    struct Case {
        const char* label;
        std::function<void(QWidget*)> press;
        const char* language;
    };
    const Case cases[] = {{"lbl42", pressKey(Qt::Key_Space), "CHS"},
                          {"lbl43", pressKey(Qt::Key_Return), "ENG"},
                          {"lbl42", pressKey(Qt::Key_Enter), "CHS"},
                          {"lbl43", pressForAssistiveTool, "ENG"},
                          {"lbl42", pressForAssistiveTool, "CHS"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        c.press(child<QWidget>(w.get(), c.label));
        EXPECT_EQ(w->language(), QLatin1String(c.language));
        EXPECT_EQ(w->windowTitle(), languageText("main", QLatin1String(c.language), "TITLE"));
    }
    EXPECT_TRUE(messages_.boxes.empty());
}

TEST_F(WindowTest, LanguageSwitchWritesConfigAndKeepsOtherKeys) {
    struct Case {
        const char* name;
        std::optional<QByteArray> config;
    };
    const Case cases[] = {
        {"no file yet", std::nullopt},
        {"other keys", "[system]\nremote=1\nlanguage=ENG\n\n[network]\ncommand_port=6000\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(configPath());
        if (c.config) writeConfig(*c.config);
        auto w = shownIdleWindow();
        for (const char* code : {"CHS", "ENG", "CHS"}) {
            const QString language = QString::fromLatin1(code);
            QTest::mouseClick(child<QWidget>(w.get(), language == u"CHS" ? "lbl42" : "lbl43"),
                              Qt::LeftButton);
            EXPECT_EQ(w->language(), language);
            EXPECT_EQ(w->windowTitle(), languageText("main", language, "TITLE"));
            for (const char* key : {"pnl_network", "lbl6", "btn_Refresh"})
                EXPECT_EQ(
                    w->findChild<QWidget*>(QString::fromLatin1(key))->property("text").toString(),
                    languageText("main", language, QString::fromLatin1(key)))
                    << key;
            const lumo::IniFile ini = lumo::IniFile::parse(readConfig());
            EXPECT_EQ(ini.value(QStringLiteral("system"), QStringLiteral("language")), language);
            if (c.config) {
                EXPECT_EQ(ini.value(QStringLiteral("system"), QStringLiteral("remote")), u"1");
                EXPECT_EQ(ini.value(QStringLiteral("network"), QStringLiteral("command_port")),
                          u"6000");
            }
        }
        // The next start takes the saved language.
        EXPECT_EQ(makeWindow()->language(), QStringLiteral("CHS"));
    }
    EXPECT_TRUE(messages_.boxes.empty());
}

// A hand-written config.ini keeps its comments and its quoted values through a language
// switch, and one holding the MQTT password is left readable by its owner only.
TEST_F(WindowTest, LanguageSwitchKeepsCommentsQuotedValuesAndTheSecretPrivate) {
    const QByteArray before =
        "; written by hand\n[system]\nlanguage=ENG\n\n[mqtt]\n# no keychain here\n"
        "password=\"  spaced secret  \"\nclient_id=\"quoted\"\"\n";
    writeConfig(before);
    ASSERT_TRUE(
        QFile::setPermissions(configPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ReadGroup | QFileDevice::ReadOther));
    auto w = shownIdleWindow();
    QTest::mouseClick(child<QWidget>(w.get(), "lbl42"), Qt::LeftButton);
    ASSERT_EQ(w->language(), QStringLiteral("CHS"));

    QByteArray expected = before;
    expected.replace("language=ENG", "language=CHS");
    EXPECT_EQ(readConfig(), expected);
    const lumo::IniFile ini = lumo::IniFile::parse(readConfig());
    EXPECT_EQ(ini.value(QStringLiteral("mqtt"), QStringLiteral("password")),
              QStringLiteral("  spaced secret  "));
    EXPECT_EQ(QFile::permissions(configPath()).toInt() & 0x7077, 0x6000);
    EXPECT_TRUE(messages_.boxes.empty());
}

// The window does not start on a config.ini it cannot read: a pipe would block it for good.
TEST_F(WindowTest, ConfigIniThatIsAPipeIsRefusedAtStart) {
    ASSERT_EQ(mkfifo(QFile::encodeName(configPath()).constData(), 0600), 0);
    // Lets a start stuck opening the pipe go on after a generous bound, so the test fails
    // instead of hanging.
    std::promise<void> ended;
    std::thread watchdog([&, finished = ended.get_future()] {
        if (finished.wait_for(std::chrono::seconds(20)) == std::future_status::ready) return;
        const int writer =
            ::open(QFile::encodeName(configPath()).constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
    });
    try {
        makeWindow();
        ADD_FAILURE() << "the window started";
    } catch (const lumo::SettingError& e) {
        EXPECT_TRUE(e.message().contains(configPath())) << e.what();
    }
    ended.set_value();
    watchdog.join();
}

TEST_F(WindowTest, DiscoveryThatCannotListenIsReportedOnceAndTheWindowRuns) {
    QUdpSocket holder;
    ASSERT_TRUE(holder.bind(QHostAddress::AnyIPv4, 0, QAbstractSocket::DontShareAddress));
    const quint16 taken = holder.localPort();
    struct Case {
        const char* name;
        QByteArray config;
        std::optional<quint16> port;  // the window's own override
        QString mentioned;
    };
    const Case cases[] = {
        {"port in use", "", taken, QString::number(taken)},
        {"port in use, from config.ini", "[network]\ndiscovery_port=" + QByteArray::number(taken),
         std::nullopt, QString::number(taken)},
        {"no port number", "[network]\ndiscovery_port=70000\n", std::nullopt,
         QStringLiteral("70000")},
        {"port 0 from config.ini", "[network]\ndiscovery_port=0\n", std::nullopt,
         QStringLiteral("discovery_port 0 in")},
        {"negative port", "[network]\ndiscovery_port=-1\n", std::nullopt,
         QStringLiteral("discovery_port -1 in")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages_.boxes.clear();
        writeConfig(c.config);
        Tmain w(Tmain::Options{configPath(), dataDir(), c.port, QString()});

        ASSERT_EQ(messages_.boxes.size(), 1u);
        EXPECT_EQ(messages_.boxes[0].kind, SFunc::kInfo);
        EXPECT_EQ(messages_.boxes[0].caption, QString::fromUtf8(SFunc::kApplicationTitle));
        EXPECT_TRUE(messages_.boxes[0].text.contains(c.mentioned))
            << messages_.boxes[0].text.toStdString();
        EXPECT_EQ(w.discoveryPort(), 0);
        EXPECT_EQ(w.deviceList().size(), 0);
        EXPECT_EQ(w.language(), QStringLiteral("ENG"));
    }
}
