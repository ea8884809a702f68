// The printer installation wizard as a real dialog: its address list, its checks in their
// order, and the CUPS queue it makes on a private cupsd. What it would open is recorded.
#include "prt_wizard/prt_wizard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

#include "cups_server.h"
#include "launcher.h"
#include "message_text.h"
#include "printer_queue.h"
#include "window_support.h"

using lumo::platform::CommandLine;
using lumo::test::CupsServer;
using lumo::test::kMinimalPpd;
using namespace uitest;

namespace {

// Stands in for the desktop. The wizard gets it by pointer, and each program or address it would
// open is appended to a list instead, so nothing appears on the machine running the tests. The
// lists grow for the whole test unless the test clears them, so the counts checked later are
// running totals.
class RecordingLauncher : public lumo::platform::Launcher {
public:
    // Just one program can be reported as installed, and only with the flag set. That decides
    // which entry the tests see: a web page in opened with the flag off, system-config-printer in
    // started with it on.
    bool isInstalled(const QString& program) const override {
        return settingsInstalled && program == QStringLiteral("system-config-printer");
    }
    bool start(const CommandLine& command) override {
        started.push_back(command);
        return true;
    }
    bool openUrl(const QUrl& url) override {
        opened.push_back(url);
        return true;
    }
    // Off by default, so a start leads to the CUPS web page unless the test turns this on.
    bool settingsInstalled = false;
    std::vector<CommandLine> started;
    std::vector<QUrl> opened;
};

// Records every box and answers a question with questionAnswer, anything else with OK.
struct Boxes {
    // The responder keeps a pointer to this object, so a Boxes must stay where it was built; a
    // copy would record nothing and its destructor would remove the responder of the first.
    Boxes() {
        SFunc::setMessageResponder([this](const SFunc::MessageRecord& r) {
            seen.push_back(r);
            // questionAnswer is read when the box comes, not when the responder is set, so a test
            // can change the answer between two starts.
            return r.kind == SFunc::kQuestion ? questionAnswer : SFunc::kOk;
        });
    }
    // Without this, a message shown after the test would call into a destroyed object.
    ~Boxes() { SFunc::setMessageResponder({}); }
    std::vector<SFunc::MessageRecord> seen;
    int questionAnswer = SFunc::kOk;
};

// One cupsd serves the whole suite, while the launcher, the boxes and the folder are new for each
// test. The fixture removes no queue, so a queue made in one test is still there in the next: give
// each test queue names of its own, and compare with an earlier listing rather than with an empty
// one.
class WizardTest : public ::testing::Test {
protected:
    // Whether the server came up is not asserted here; the tests that look at queues assert
    // server_->ok() first and print its errors.
    static void SetUpTestSuite() {
        server_ = new CupsServer;
        server_->useForThisProcess();
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
        CupsServer::forget();
    }

    // Shown with show(), not run as a modal loop, so the test keeps control and works the widgets
    // itself. The wizard holds a pointer to launcher_, so it must be gone before the fixture is; a
    // local unique_ptr in the test body sees to that.
    std::unique_ptr<Tprt_wizard> wizard(const QString& eth0 = {}, const QString& wlan = {},
                                        const QString& language = QStringLiteral("ENG")) {
        auto w = std::make_unique<Tprt_wizard>(language, eth0, wlan, nullptr, &launcher_);
        w->show();
        return w;
    }
    // The port data filled in, every box ticked as the dialog opens.
    void fill(QDialog* d, const QString& name, const QString& ip, const QString& port) {
        child<QLineEdit>(d, "edt_name")->setText(name);
        // setEditText() writes into the edit part of the box, so the address need not be in the
        // list.
        child<QComboBox>(d, "cbb_iplist")->setEditText(ip);
        child<QLineEdit>(d, "edt_port")->setText(port);
    }
    void tick(QDialog* d, const char* box, bool on) { child<QCheckBox>(d, box)->setChecked(on); }
    // click() runs the wizard's handler before it returns, which is why the tests check boxes,
    // queues and launcher on the next line without waiting.
    void start(QDialog* d) { child<QPushButton>(d, "btn2")->click(); }
    QString file(const QString& name, const QByteArray& content) {
        const QString path = dir_.filePath(name);
        QFile f(path);
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
        // return a path. The file is closed when f goes out of scope, so its content is complete
        // before the wizard sees it.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return path;
    }
    // lpstat -v lists each queue with its device, so comparing two listings catches a queue
    // pointed elsewhere as well as one added.
    QString queues() const { return server_->run(QStringLiteral("lpstat"), {"-v"}); }
    // With an empty queue name the address ends in /printers/, the page the wizard opens when it
    // made no queue.
    QString page(const QString& queue) const {
        return QStringLiteral("http://%1/printers/%2").arg(server_->address(), queue);
    }

    static CupsServer* server_;
    RecordingLauncher launcher_;
    Boxes boxes_;
    QTemporaryDir dir_;
};
CupsServer* WizardTest::server_ = nullptr;

TEST_F(WizardTest, OpensWithTheAddressesOfTheHomePage) {
    const struct {
        const char* eth0;
        const char* wlan;
        QStringList items;
    } cases[] = {
        {"192.168.1.20 | 00:11:22:33:44:55",
         "10.0.1.20 | 00:11:22:33:44:66",
         {"192.168.1.20", "10.0.1.20"}},
        {"", "10.0.1.20 | 00:11:22:33:44:66", {"10.0.1.20"}},
        {"192.168.1.20 | 00:11:22:33:44:55", "", {"192.168.1.20"}},
        {"192.168.1.20", "", {}},  // no blank: nothing
        {" | 00:11:22:33:44:55", "", {}},
        {"", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.eth0) + " / " + c.wlan);
        auto w = wizard(QString::fromUtf8(c.eth0), QString::fromUtf8(c.wlan));
        auto* list = child<QComboBox>(w.get(), "cbb_iplist");
        QStringList items;
        for (int i = 0; i < list->count(); ++i) items << list->itemText(i);
        EXPECT_EQ(items, c.items);
        // value(0) gives an empty string for an empty list, so the same check also covers the
        // cases without an address.
        EXPECT_EQ(list->currentText(), c.items.value(0));
        EXPECT_TRUE(list->isEditable());
    }
    auto w = wizard();
    EXPECT_EQ(w->size(), QSize(376, 518));
    EXPECT_EQ(w->windowTitle(), languageText("prt_wizard", "ENG", "TITLE"));
    // The other tests build on these defaults: fill() touches no check box, so a plain start makes
    // the queue without a driver and then opens its page.
    EXPECT_TRUE(child<QCheckBox>(w.get(), "chk_add_port")->isChecked());
    EXPECT_FALSE(child<QCheckBox>(w.get(), "chk_inf")->isChecked());
    EXPECT_TRUE(child<QCheckBox>(w.get(), "chk_open")->isChecked());
    EXPECT_EQ(child<QLineEdit>(w.get(), "edt_name")->text(), QStringLiteral("LM50x"));
    EXPECT_EQ(child<QLineEdit>(w.get(), "edt_port")->text(), QStringLiteral("9100"));
    // CUPS takes PPD files: the box says so in either language.
    for (const char* language : {"ENG", "CHS"}) {
        auto l = wizard({}, {}, QString::fromLatin1(language));
        EXPECT_EQ(child<QCheckBox>(l.get(), "chk_inf")->text(),
                  languageText("prt_wizard", language, "chk_inf_ppd"));
    }
}

// Each case breaks one or more entries; the first check in the wizard's order that fails names
// the box and takes the focus, and nothing is made or opened.
TEST_F(WizardTest, RefusesAtTheFirstFaultWithTheFocusThere) {
    // msg001 is shared by all faults in the port data, so the text alone can't tell which check
    // failed; the focus column does.
    const QString msg001 = languageText("prt_wizard", "ENG", "msg001");
    const QString msg002 = languageText("prt_wizard", "ENG", "msg002");
    const struct {
        const char* what;
        const char* name;
        const char* ip;
        const char* port;
        bool driver;  // the driver box ticked with a path to no file
        QString text;
        const char* focus;
    } cases[] = {
        {"missing driver before incomplete port data", "", "", "", true, msg002,
         "edt_inf_file_path"},
        {"empty name", "", "127.0.0.1", "9100", false, msg001, "edt_name"},
        {"empty address", "Q", "", "9100", false, msg001, "cbb_iplist"},
        {"empty address before empty port", "Q", "", "", false, msg001, "cbb_iplist"},
        {"empty port", "Q", "127.0.0.1", "", false, msg001, "edt_port"},
        {"empty port before bad address", "Q", "127.0.0.300", "", false, msg001, "edt_port"},
        {"address out of range", "Q", "192.168.1.300", "9100", false, msg001, "cbb_iplist"},
        {"bad address before letters for the port", "Q", "1.2.3", "abc", false, msg001,
         "cbb_iplist"},
        {"letters for the port", "Q", "127.0.0.1", "abc", false, msg001, "edt_port"},
        {"port past 65535", "Q", "127.0.0.1", "65536", false, msg001, "edt_port"},
        {"port 0", "Q", "127.0.0.1", "0", false, msg001, "edt_port"},
        {"option-like name", "-E", "127.0.0.1", "9100", false,
         messageText(lumo::platform::checkCupsQueueName(QStringLiteral("-E"))), "edt_name"},
        {"name with a blank", "Office 2", "127.0.0.1", "9100", false,
         messageText(lumo::platform::checkCupsQueueName(QStringLiteral("Office 2"))), "edt_name"},
        {"name with a slash", "a/b", "127.0.0.1", "9100", false,
         messageText(lumo::platform::checkCupsQueueName(QStringLiteral("a/b"))), "edt_name"},
    };
    ASSERT_TRUE(server_->ok()) << server_->errors().toStdString();
    // Taken before the cases because queues of other tests may already be on the shared server.
    const QString before = queues();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        boxes_.seen.clear();
        // A new wizard for each case, so focus left by the case before can't satisfy this one.
        auto w = wizard();
        fill(w.get(), QString::fromUtf8(c.name), QString::fromUtf8(c.ip),
             QString::fromUtf8(c.port));
        if (c.driver) {
            tick(w.get(), "chk_inf", true);
            child<QLineEdit>(w.get(), "edt_inf_file_path")
                ->setText(dir_.filePath(QStringLiteral("none.ppd")));
        }
        start(w.get());
        // ASSERT, because the lines below read the first element.
        ASSERT_EQ(boxes_.seen.size(), 1u);
        EXPECT_EQ(boxes_.seen[0].kind, SFunc::kInfo);
        EXPECT_EQ(boxes_.seen[0].caption, w->windowTitle());
        EXPECT_EQ(boxes_.seen[0].text, c.text);
        ASSERT_NE(w->focusWidget(), nullptr);
        EXPECT_EQ(w->focusWidget()->objectName(), QString::fromLatin1(c.focus));
        // A refusal leaves the wizard open, so the user can correct the entry.
        EXPECT_TRUE(w->isVisible());
    }
    // Checked once after the loop: the launcher is shared by all cases, so a single opening in one
    // of them would show here.
    EXPECT_TRUE(launcher_.started.empty());
    EXPECT_TRUE(launcher_.opened.empty());
    EXPECT_EQ(queues(), before);
}

// The same wizard is started three times, with the port step off throughout: first with entries
// that would each be refused, then with a driver file, then with the opening switched off.
TEST_F(WizardTest, WithoutThePortStepNothingIsCheckedAndTheSettingsOpen) {
    auto w = wizard();
    tick(w.get(), "chk_add_port", false);
    fill(w.get(), QString(), QStringLiteral("not an address"), QStringLiteral("x"));
    start(w.get());
    EXPECT_TRUE(boxes_.seen.empty());
    ASSERT_EQ(launcher_.opened.size(), 1u);
    EXPECT_EQ(launcher_.opened[0].toString(), page(QString()));

    // A driver file has no queue to go to: the user is told, then the settings open.
    const QString ppd = file(QStringLiteral("lumo.ppd"), kMinimalPpd);
    tick(w.get(), "chk_inf", true);
    child<QLineEdit>(w.get(), "edt_inf_file_path")->setText(ppd);
    // Set while the wizard is already open, so the test also requires that it looks for the
    // program at the start, not when it is built.
    launcher_.settingsInstalled = true;
    start(w.get());
    ASSERT_EQ(boxes_.seen.size(), 1u);
    EXPECT_EQ(boxes_.seen[0].kind, SFunc::kInfo);
    EXPECT_TRUE(boxes_.seen[0].text.contains(ppd)) << boxes_.seen[0].text.toStdString();
    ASSERT_EQ(launcher_.started.size(), 1u);
    EXPECT_EQ(launcher_.started[0], (CommandLine{QStringLiteral("system-config-printer"), {}}));

    tick(w.get(), "chk_open", false);
    start(w.get());
    // The total stays at two, one page from the first start and one program from the second; the
    // third adds nothing.
    EXPECT_EQ(launcher_.started.size() + launcher_.opened.size(), 2u);
}

// The steps build on each other: a new queue, the same queue again, a new address refused, then
// the new address accepted. Neither list is cleared, so the counts include the earlier steps.
TEST_F(WizardTest, MakesTheQueueAndAsksBeforePointingItElsewhere) {
    ASSERT_TRUE(server_->ok()) << server_->errors().toStdString();
    auto w = wizard(QStringLiteral("127.0.0.1 | 00:11:22:33:44:55"));
    fill(w.get(), QStringLiteral("Wiz"), QStringLiteral("127.0.0.1"), QStringLiteral("9100"));
    start(w.get());
    EXPECT_TRUE(boxes_.seen.empty());
    EXPECT_EQ(server_->deviceLine(QStringLiteral("Wiz")),
              QStringLiteral("device for Wiz: socket://127.0.0.1:9100"));
    ASSERT_EQ(launcher_.opened.size(), 1u);
    EXPECT_EQ(launcher_.opened[0].toString(), page(QStringLiteral("Wiz")));

    // The same queue again: nothing to ask.
    start(w.get());
    EXPECT_TRUE(boxes_.seen.empty());
    EXPECT_EQ(launcher_.opened.size(), 2u);

    fill(w.get(), QStringLiteral("Wiz"), QStringLiteral("127.0.0.2"), QStringLiteral("9101"));
    boxes_.questionAnswer = SFunc::kCancel;
    start(w.get());
    ASSERT_EQ(boxes_.seen.size(), 1u);
    EXPECT_EQ(boxes_.seen[0].kind, SFunc::kQuestion);
    EXPECT_EQ(boxes_.seen[0].caption, w->windowTitle());
    // The question has to name both the present device and the new one, so the user can see what
    // would be replaced.
    EXPECT_TRUE(boxes_.seen[0].text.contains(QStringLiteral("socket://127.0.0.1:9100")) &&
                boxes_.seen[0].text.contains(QStringLiteral("socket://127.0.0.2:9101")))
        << boxes_.seen[0].text.toStdString();
    EXPECT_EQ(server_->deviceLine(QStringLiteral("Wiz")),
              QStringLiteral("device for Wiz: socket://127.0.0.1:9100"));
    // Cancel stops the whole start: the queue keeps its device and the page isn't opened either.
    EXPECT_EQ(launcher_.opened.size(), 2u);

    boxes_.questionAnswer = SFunc::kOk;
    start(w.get());
    // Two in all, one question from the cancelled start and one from this.
    EXPECT_EQ(boxes_.seen.size(), 2u);
    EXPECT_EQ(server_->deviceLine(QStringLiteral("Wiz")),
              QStringLiteral("device for Wiz: socket://127.0.0.2:9101"));
    EXPECT_EQ(launcher_.opened.size(), 3u);
}

// The look-up the question depends on is exact, and one that fails is shown, never taken for a
// new queue.
TEST_F(WizardTest, AsksForANameWithACommaAndStopsWhenTheLookUpFails) {
    ASSERT_TRUE(server_->ok()) << server_->errors().toStdString();
    auto w = wizard();
    tick(w.get(), "chk_open", false);
    // lpstat reads a comma as a separator between queue names, so a look-up that passed this name
    // on would ask for "left" and "right" and miss the queue.
    fill(w.get(), QStringLiteral("left,right"), QStringLiteral("127.0.0.1"),
         QStringLiteral("9100"));
    start(w.get());
    ASSERT_TRUE(boxes_.seen.empty());
    const QString kept = QStringLiteral("device for left,right: socket://127.0.0.1:9100");
    ASSERT_EQ(server_->deviceLine(QStringLiteral("left,right")), kept);

    fill(w.get(), QStringLiteral("left,right"), QStringLiteral("127.0.0.9"),
         QStringLiteral("9100"));
    boxes_.questionAnswer = SFunc::kCancel;
    start(w.get());
    ASSERT_EQ(boxes_.seen.size(), 1u);
    EXPECT_EQ(boxes_.seen[0].kind, SFunc::kQuestion);
    EXPECT_EQ(server_->deviceLine(QStringLiteral("left,right")), kept);

    // Port 0 lets the system choose a free port. Closing the socket again leaves an address where
    // nothing listens, so the look-up fails. The number must be read before close(), after which
    // serverPort() is 0.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const QString nowhere = QStringLiteral("127.0.0.1:%1").arg(probe.serverPort());
    probe.close();
    qputenv("CUPS_SERVER", nowhere.toLatin1());
    start(w.get());
    // Put back right after the click and before the next ASSERT, which could end the test and
    // leave later ones pointed at the dead address; deviceLine() below needs the real server too.
    server_->useForThisProcess();
    ASSERT_EQ(boxes_.seen.size(), 2u);
    // An error and not a question: the wizard stops instead of going on without knowing whether
    // the queue exists.
    EXPECT_EQ(boxes_.seen[1].kind, SFunc::kError);
    EXPECT_TRUE(boxes_.seen[1].text.contains(nowhere)) << boxes_.seen[1].text.toStdString();
    EXPECT_EQ(server_->deviceLine(QStringLiteral("left,right")), kept);
}

// The bad file comes first, so the one box it causes stays in the count, and the good file must
// add none.
TEST_F(WizardTest, AttachesTheDriverOrShowsWhatLpadminSaid) {
    ASSERT_TRUE(server_->ok()) << server_->errors().toStdString();
    auto w = wizard();
    tick(w.get(), "chk_inf", true);
    tick(w.get(), "chk_open", false);

    child<QLineEdit>(w.get(), "edt_inf_file_path")
        ->setText(file(QStringLiteral("garbage.ppd"), "not a PPD\n"));
    fill(w.get(), QStringLiteral("Garbled"), QStringLiteral("127.0.0.1"), QStringLiteral("9100"));
    start(w.get());
    ASSERT_EQ(boxes_.seen.size(), 1u);
    EXPECT_EQ(boxes_.seen[0].kind, SFunc::kError);
    EXPECT_EQ(boxes_.seen[0].caption, w->windowTitle());
    EXPECT_TRUE(boxes_.seen[0].text.contains(QStringLiteral("Unable to open PPD")))
        << boxes_.seen[0].text.toStdString();
    // No device line means that the failed attempt left no queue behind.
    EXPECT_EQ(server_->deviceLine(QStringLiteral("Garbled")), QString());

    // The blank in the file name checks that the path reaches lpadmin as one argument.
    child<QLineEdit>(w.get(), "edt_inf_file_path")
        ->setText(file(QStringLiteral("My Driver.ppd"), kMinimalPpd));
    fill(w.get(), QStringLiteral("Driven"), QStringLiteral("127.0.0.1"), QStringLiteral("9100"));
    start(w.get());
    EXPECT_EQ(boxes_.seen.size(), 1u);
    EXPECT_TRUE(QFile::exists(server_->ppdOf(QStringLiteral("Driven"))));
    EXPECT_TRUE(launcher_.started.empty() && launcher_.opened.empty());
}

// The button is pressed twice: the first dialog is cancelled and must leave the earlier text
// alone, the second is accepted and must replace it.
TEST_F(WizardTest, FileButtonPutsTheChosenPathInTheBox) {
    const QString ppd = file(QStringLiteral("lumo.ppd"), kMinimalPpd);
    auto w = wizard();
    auto* path = child<QLineEdit>(w.get(), "edt_inf_file_path");
    path->setText(QStringLiteral("earlier"));
    QStringList filters;
    // Tells that the first dialog was answered; driver.done() can't, as it waits for both.
    int acted = 0;
    ModalDriver driver;
    driver.expect(QStringLiteral("dlgOpen1"), [&](QDialog* d) {
        filters = static_cast<QFileDialog*>(d)->nameFilters();
        d->reject();
        ++acted;
    });
    driver.expect(QStringLiteral("dlgOpen1"), [&](QDialog* d) {
        auto* dialog = static_cast<QFileDialog*>(d);
        // Makes the bare file name typed below resolve inside the test's folder.
        dialog->setDirectory(dir_.path());
        // Typed into the dialog's own box: selectFile() holds only once the dialog has listed
        // the folder in the background, which a test cannot wait for.
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(QFileInfo(ppd).fileName());
        d->accept();  // QFileDialog::accept, through the base class
    });
    auto* button = child<QPushButton>(w.get(), "btn1");
    // Posted to the event loop rather than called, so waitUntil() is already running when the
    // dialog opens.
    QTimer::singleShot(0, button, &QPushButton::click);
    ASSERT_TRUE(waitUntil([&] { return acted == 1; }));
    EXPECT_EQ(path->text(), QStringLiteral("earlier"));
    ASSERT_FALSE(filters.isEmpty());
    EXPECT_TRUE(filters[0].contains(QStringLiteral("*.ppd"))) << filters[0].toStdString();
    QTimer::singleShot(0, button, &QPushButton::click);
    ASSERT_TRUE(waitUntil([&] { return driver.done(); }));
    // done() only says that the dialog was answered, so the text in the box is waited for
    // separately.
    ASSERT_TRUE(waitUntil([&] { return path->text() == ppd; }));
    EXPECT_TRUE(driver.unexpected.isEmpty());
}

// Enter in any box starts the wizard, as the one default button; the file dialog opens only
// from its own button.
TEST_F(WizardTest, EnterInABoxStartsTheWizardAndNeverOpensTheFileDialog) {
    for (const char* box : {"edt_name", "edt_port", "edt_inf_file_path"}) {
        SCOPED_TRACE(box);
        auto w = wizard();
        // Without the port step the start only opens the printer settings: nothing to clean up.
        tick(w.get(), "chk_add_port", false);
        int starts = 0, fileButton = 0;
        QObject::connect(child<QPushButton>(w.get(), "btn2"), &QPushButton::clicked,
                         [&] { ++starts; });
        // Push buttons in a Qt dialog are auto-default unless told otherwise, so Enter could reach
        // this one if btn2 weren't the default.
        QObject::connect(child<QPushButton>(w.get(), "btn1"), &QPushButton::clicked,
                         [&] { ++fileButton; });
        ModalDriver driver(2000);  // rejects a file dialog, should one open
        auto* edit = child<QLineEdit>(w.get(), box);
        edit->setFocus();
        QTest::keyClicks(edit, QStringLiteral("LM1"));
        QTest::keyClick(edit, Qt::Key_Return);
        EXPECT_EQ(starts, 1);
        EXPECT_EQ(fileButton, 0);
        EXPECT_TRUE(driver.opened.isEmpty()) << driver.opened.join(u' ').toStdString();
        // Shows that the click did run the wizard and not just press the button; cleared below
        // because the launcher is shared by the three rounds.
        EXPECT_EQ(launcher_.opened.size(), 1u);
        launcher_.opened.clear();
    }
}

// A refused character is named in words when it is a blank or a common punctuation mark, in
// the window's language; any other by its code point.
TEST_F(WizardTest, NamesARefusedCharacterInWordsInEitherLanguage) {
    // The comma closing each expected text marks the end of the character's name, so a longer name
    // would not match. Keep \x7f last in its string: a hex escape takes in every hex digit after
    // it, so a "b" there would become part of the number.
    const struct {
        const char* name;
        const char* english;
        const char* chinese;
    } cases[] = {
        {"Office 2", "holds a space,", "含有 空格，"},
        {"a\tb", "holds a tab,", "含有 制表符，"},
        {"a/b", "holds a slash (/),", "含有 斜杠（/），"},
        {"a\\b", "holds a backslash (\\),", "含有 反斜杠（\\），"},
        {"a'b", "holds a single quote ('),", "含有 单引号（'），"},
        {"a\"b", "holds a double quote (\"),", "含有 双引号（\"），"},
        {"a?b", "holds a question mark (?),", "含有 问号（?），"},
        {"a#b", "holds a number sign (#),", "含有 井号（#），"},
        {"a\x7f", "holds U+007F,", "含有 U+007F，"},
    };
    // The message language outlasts the test, so it is set back on leaving, also when an ASSERT
    // returns early.
    const auto restore = qScopeGuard([] { setMessageLanguage(QStringLiteral("ENG")); });
    for (const char* language : {"ENG", "CHS"}) {
        // The message language is set apart from the wizard's own, so both get the same value for
        // each round.
        setMessageLanguage(QString::fromLatin1(language));
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(language) + " " + c.name);
            boxes_.seen.clear();
            auto w = wizard({}, {}, QString::fromLatin1(language));
            fill(w.get(), QString::fromUtf8(c.name), QStringLiteral("127.0.0.1"),
                 QStringLiteral("9100"));
            start(w.get());
            ASSERT_EQ(boxes_.seen.size(), 1u);
            // Comparing with a std::string compares the characters; two plain char pointers would
            // compare addresses.
            const QString expected =
                QString::fromUtf8(language == std::string("ENG") ? c.english : c.chinese);
            EXPECT_TRUE(boxes_.seen[0].text.contains(expected))
                << boxes_.seen[0].text.toStdString();
        }
    }
    EXPECT_TRUE(launcher_.started.empty() && launcher_.opened.empty());
}

}  // namespace
