// Text from outside is shown as itself: markup a print server plants in any value the window
// shows is never read as a format, a picture, a link or a file.
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include "conn_type/conn_type.h"
#include "discovery.h"
#include "proc_status.h"
#include "prt_wizard/prt_wizard.h"
#include "remote_par/remote_par.h"
#include "sim_process.h"
#include "wait_mqtt/wait_mqtt.h"
#include "wait_net/wait_net.h"
#include "wait_usb/wait_usb.h"
#include "window_support.h"

using namespace uitest;
using lumo::test::SimProcess;
using lumo::test::statusKiB;

namespace {

// A picture read from /dev/zero, a link to a local file, formatting, a table and entities.
const char* const kMarkup[] = {
    R"(<img src="/dev/zero">)",
    R"(<a href="file:///etc/passwd">link</a>)",
    "<b>bold</b>",
    "<table><tr><td>cell</td></tr></table>",
    "&lt;b&gt; &amp; &#47;",
    "<font color=red size=7>big</font>",
};

// Labels under root that would read their text as markup, by object name.
std::string labelsNotPlain(const QWidget* root) {
    // An empty result is the passing case. The search covers the whole subtree, not just direct
    // children. Only an explicit Qt::PlainText passes: a label left on Qt's default, AutoText, is
    // reported too, because that mode guesses from the content whether to render markup.
    QStringList names;
    // A label without an object name is listed by its text, so a failure still says which one it
    // is.
    for (const QLabel* label : root->findChildren<QLabel*>())
        if (label->textFormat() != Qt::PlainText)
            names << (label->objectName().isEmpty() ? label->text() : label->objectName());
    return names.join(QStringLiteral(", ")).toStdString();
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMeasureMemory = false;  // the sanitizers grow memory by design
#else
constexpr bool kMeasureMemory = true;
#endif

// Every text member of the simulator's state file set to text.
QJsonObject stateWithEverywhere(const QString& text) {
    // The same four values serve as both the "mqtt" and the "yinbao" section below.
    const QJsonObject remote{
        {"appid", text}, {"appkey", text}, {"dvsno", text}, {"server_url", text}};
    // The port stays a number, since only text members carry the markup. The entry is repeated
    // four times in the "usb" array.
    const QJsonObject usb{{"dev", text}, {"port", 9100}, {"info", text}};
    return {{"name", text},
            {"hardware", text},
            {"software", text},
            {"wlan", QJsonObject{{"enable", true}, {"ssid", text}}},
            {"usb", QJsonArray{usb, usb, usb, usb}},
            {"mqtt", remote},
            {"yinbao", remote}};
}

class HostileText : public WindowTest {};

TEST_F(HostileText, EveryLabelOfTheWindowAndItsDialogsIsPlainText) {
    auto window = makeWindow();
    EXPECT_EQ(labelsNotPlain(window.get()), "");
    const QString eng = QStringLiteral("ENG");
    // The dialogs are only constructed, never shown, so the callbacks passed to them are stubs.
    Tconn_type connType(eng, true);
    Twait_net waitNet(lumo::DeviceList{}, eng);
    Twait_usb waitUsb(eng, [] { return false; });
    Twait_mqtt waitMqtt(eng, [](const QString&) { return lumo::Message(); });
    Tprt_wizard wizard(eng, QString(), QString());
    // The list type is spelled out because pointers to five different dialog classes give no
    // common type to deduce.
    for (const QDialog* d :
         std::initializer_list<const QDialog*>{&connType, &waitNet, &waitUsb, &waitMqtt, &wizard})
        EXPECT_EQ(labelsNotPlain(d), "") << d->objectName().toStdString();
}

TEST_F(HostileText, MarkupFromThePrintServerShowsAsItsText) {
    for (const char* markup : kMarkup) {
        const QString text = QString::fromUtf8(markup);
        SCOPED_TRACE(markup);
        // Each markup gets its own directory and state file. It is declared before the simulator,
        // so it is removed only after the simulator object is destroyed.
        QTemporaryDir simDir;
        QFile state(simDir.filePath(QStringLiteral("state.json")));
        ASSERT_TRUE(state.open(QIODevice::WriteOnly));
        // Writing through QJsonDocument escapes the quotes inside the markup, so the file stays
        // valid JSON and the value arrives unchanged.
        state.write(QJsonDocument(stateWithEverywhere(text)).toJson());
        // Closing flushes the buffered data before the simulator is given the file's path.
        state.close();
        SimProcess sim({QStringLiteral("--state"), state.fileName()});
        ASSERT_TRUE(sim.ok()) << sim.errors().toStdString();
        writeConfig(QStringLiteral("[system]\nlanguage=ENG\nremote=1\n[network]\ncommand_port=%1\n")
                        .arg(sim.port())
                        .toLatin1());

        // The baseline is taken before the window exists, so the later difference covers building
        // it, receiving the values and drawing them.
        const qint64 before = statusKiB("VmRSS");
        auto w = makeWindow(QStringLiteral("127.0.0.1"));
        w->show();
        ASSERT_TRUE(waitUntil([&] { return w->statusText(Tmain::kPanelDeviceNo) == text; }))
            << w->statusText(Tmain::kPanelDeviceNo).toStdString();
        // Events are processed after each page switch so that the page is laid out and painted;
        // rich text would load its picture only then.
        for (auto page : {Tmain::kHome, Tmain::kSystem, Tmain::kNetwork}) {
            w->showPage(page);
            QCoreApplication::processEvents();
        }
        Tremote_par remote(*w, w.get());
        remote.show();
        QCoreApplication::processEvents();

        EXPECT_EQ(labelsNotPlain(w.get()), "");
        EXPECT_EQ(labelsNotPlain(&remote), "");
        int literal = 0;
        // Each comparison adds 0 or 1, so literal counts the edits holding exactly the received
        // text. At least three must match.
        for (const QLineEdit* e : w->findChildren<QLineEdit*>()) literal += e->text() == text;
        for (const QLineEdit* e : remote.findChildren<QLineEdit*>()) literal += e->text() == text;
        EXPECT_GT(literal, 2) << "the values show as received";
        // The limit is 200 * 1024 = 204800 KiB, or 200 MiB. The check is skipped when the first
        // reading was not positive.
        if (kMeasureMemory && before > 0)
            EXPECT_LT(statusKiB("VmRSS") - before, 200 * 1024) << "a value was read as a resource";
        EXPECT_TRUE(messages_.boxes.empty());
    }
}

// The update server names the files; its names reach the log, the progress label and the
// question before the first file is sent.
TEST_F(HostileText, MarkupInAnUpdateServersFileNameShowsAsItsText) {
    // A file name cannot contain a slash, so the path is written with &#47; entities. Read as rich
    // text, they would decode to /dev/zero.
    const QString name =
        QStringLiteral(R"(fw<img src="&#47;dev&#47;zero"><font color=red size=7>.bin)");
    QTemporaryDir firmware;
    QFile file(firmware.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(70000, 'x'));
    file.close();
    SimProcess sim({"--update-server", "--http-port", "0", "--firmware", firmware.path()});
    ASSERT_TRUE(sim.ok()) << sim.errors().toStdString();
    // "update-server " is 14 characters long, so mid(14) leaves the port: "update-server 8080"
    // gives 8080. Empty or non-numeric text becomes 0, which the next assertion rejects.
    const int httpPort = sim.waitForLine("update-server ").mid(14).toInt();
    ASSERT_GT(httpPort, 0);
    writeConfig(QStringLiteral("[system]\nlanguage=ENG\n[network]\ncommand_port=%1\n"
                               "[update]\nhost=127.0.0.1\nport=%2\n")
                    .arg(sim.port())
                    .arg(httpPort)
                    .toLatin1());
    auto w = makeWindow(QStringLiteral("127.0.0.1"));
    w->show();
    ASSERT_TRUE(waitUntil([&] { return w->isReady(); }));
    w->showPage(Tmain::kUpdate);

    // Real boxes this time: the question is drawn, then answered.
    SFunc::setMessageResponder({});
    const qint64 before = statusKiB("VmRSS");
    QStringList progressTexts;
    QStringList questions;
    auto* progress = child<QLabel>(w.get(), "lbl_progress");
    QObject watcher;
    QTimer poll;
    // The click below returns only once the update is over, so this handler runs from the event
    // loops inside it. It both answers the question and samples the progress label.
    QObject::connect(&poll, &QTimer::timeout, &watcher, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            // Grabbing renders the box, which forces its text to be laid out and drawn. This and
            // reading the text come before the click that closes it.
            box->grab();
            questions << box->text();
            EXPECT_EQ(box->textFormat(), Qt::PlainText);
            box->button(QMessageBox::Ok)->click();
        }
        // A text is recorded only when it differs from the last one, so polling every millisecond
        // adds no repeats.
        if (progress->isVisible() &&
            (progressTexts.isEmpty() || progressTexts.last() != progress->text())) {
            progress->grab();
            progressTexts << progress->text();
        }
    });
    poll.start(1);
    child<QPushButton>(w.get(), "btn_auto_update")->click();
    poll.stop();

    EXPECT_EQ(progress->textFormat(), Qt::PlainText);
    const QString log = child<QPlainTextEdit>(w.get(), "mmo_http")->toPlainText();
    EXPECT_TRUE(log.contains(name)) << log.toStdString();
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].contains(name)) << questions[0].toStdString();
    // A text naming the update server is from while its information was awaited.
    const QString server = QStringLiteral("127.0.0.1:%1").arg(httpPort);
    // What remains must name the file. The check for an empty list keeps the loop after it from
    // passing with nothing to examine.
    progressTexts.removeIf([&](const QString& t) { return t.contains(server); });
    EXPECT_FALSE(progressTexts.isEmpty());
    for (const QString& t : progressTexts) EXPECT_TRUE(t.contains(name)) << t.toStdString();
    if (kMeasureMemory && before > 0) EXPECT_LT(statusKiB("VmRSS") - before, 200 * 1024);
}

}  // namespace
