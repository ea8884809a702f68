// What the window shows in Chinese holds no English: why a link failed (network, MQTT, update
// server) comes from the language file like the message around it, and so do the descriptions
// of the file dialogs' filters.
#include <QFile>
#include <QFileDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <functional>
#include <memory>

#include "errors.h"
#include "message_text.h"
#include "mosquitto_broker.h"
#include "mqtt/mqtt_link.h"
#include "net_link.h"
#include "paths.h"
#include "printer_queue.h"
#include "prt_wizard/prt_wizard.h"
#include "sim_process.h"
#include "update_client.h"
#include "usb/sysfs_search.h"
#include "usb/usb_link.h"
#include "usb_tree.h"
#include "window_support.h"

using namespace uitest;

namespace {

// Provokes link failures with real sockets, a real MQTT broker and a made-up USB tree, turns the
// lumo::Error each one throws into the window's text through messageText, and looks for words that
// have no business in Chinese. What counts as English is decided by comparison: names passed as
// arguments are cut out, and any ASCII word left over must also occur in the Chinese part of
// main.ini. The fixture holds the message language at CHS while a test runs, which messageText
// depends on. File dialog filters are checked more directly, against the entries of the language
// file.
constexpr int kShortLimitMs = 300;
const QString kDevice = QStringLiteral("PS-7");

// The ASCII words the Chinese texts use themselves: names of settings, files, programs and
// protocols (config.ini, host, MQTT ...), kept as they are in every language.
const QSet<QString>& chineseFileWords() {
    // Built at the first call and kept, so main.ini is read once however many texts are checked.
    static const QSet<QString> words = [] {
        QFile f(lumo::dataDir() + QStringLiteral("language/main.ini"));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        // Everything ahead of the [ENG] heading counts as Chinese, so this relies on the order of
        // the sections in main.ini. The newline in the search makes it match a heading at the
        // start of a line.
        const QString chinese = text.left(text.indexOf(QStringLiteral("\n[ENG]")));
        QSet<QString> found;
        // Two letters at least, so a lone letter such as a unit is let through here and in
        // englishIn. A name like config.ini gives two words, "config" and "ini". The comparison is
        // case-sensitive: "host" in the file does not excuse "Host".
        static const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
        for (const auto& m : word.globalMatch(chinese)) found << m.captured();
        return found;
    }();
    return words;
}

// Runs of ASCII letters in shown that no Chinese text uses, once the names and addresses given
// as arguments are taken out.
QString englishIn(QString shown, const QStringList& names) {
    // The names go before the text is split into words. Afterwards "/getupdateinfo.php" would
    // already be "getupdateinfo" and "php", and no longer match the argument.
    for (const QString& n : names) shown.remove(n);
    QStringList english;
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
    for (const auto& m : word.globalMatch(shown))
        if (!chineseFileWords().contains(m.captured())) english << m.captured();
    // Joined into one string so that empty means nothing was found, and a failing check prints the
    // offending words themselves.
    return english.join(u' ');
}

// The error text fail() ends in, as the window shows it in Chinese.
QString chineseTextOf(const std::function<void()>& fail) {
    try {
        fail();
    } catch (const lumo::Error& e) {
        // The text is made here, while the fixture's language still applies. Exceptions of other
        // types are not caught and fail the test through the framework.
        return messageText(e.text());
    }
    // A provocation that fails to fail is an error of its own; the empty text returned then also
    // trips the caller's check for an empty result.
    ADD_FAILURE() << "no error";
    return {};
}

// An HTTP server that answers every request with status 503 and closes.
class FailingHttpServer {
public:
    FailingHttpServer() {
        // Port 0 lets the system choose a free one, which port() reports. The handlers below run
        // from this thread's event loop, so a reply goes out only while the client waiting for it
        // keeps that loop turning.
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            QTcpSocket* s = server_.nextPendingConnection();
            // The socket is also the context object, so the handler goes away with it.
            QObject::connect(s, &QTcpSocket::readyRead, s, [s] {
                s->readAll();
                s->write(
                    "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n"
                    "Connection: close\r\n\r\n");
                // Closes after the bytes still waiting have been written, so the client gets the
                // whole 503 reply.
                s->disconnectFromHost();
            });
        });
    }
    quint16 port() const { return server_.serverPort(); }

private:
    QTcpServer server_;
};

class ChineseTextsTest : public WindowTest {
protected:
    void SetUp() override { setMessageLanguage(QStringLiteral("CHS")); }
    // The language is shared by the whole program, so it is put back for tests that expect
    // English.
    void TearDown() override { setMessageLanguage(QStringLiteral("ENG")); }

    lumo::MqttLink::Settings mqttSettings(quint16 port, const QByteArray& password) const {
        lumo::MqttLink::Settings s;
        s.host = QStringLiteral("127.0.0.1");
        s.port = port;
        s.user = QStringLiteral("lumo");
        s.password = QString::fromUtf8(password);
        // One fixed identifier is enough as long as one link at a time is connected: an MQTT
        // broker drops the older of two clients with the same identifier.
        s.clientId = QStringLiteral("chinese-texts");
        return s;
    }
    lumo::UpdateServerSettings updateSettings(quint16 port) const {
        lumo::UpdateServerSettings s;
        s.host = QStringLiteral("127.0.0.1");
        s.port = port;
        // Keeps the case of the server that never answers down to 300 ms.
        s.stallTimeoutMs = kShortLimitMs;
        return s;
    }
};

TEST_F(ChineseTextsTest, LinkFailuresShownInChineseHoldNoEnglish) {
    lumo::test::MosquittoBroker broker;
    ASSERT_TRUE(broker.start());
    const quint16 closed = closedTcpPort();
    FailingHttpServer failing;
    QTcpServer silent;  // takes the request and never answers
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    const QString at = QStringLiteral("127.0.0.1");
    lumo::test::UsbTree usb;
    usb.printServer();  // no node under /dev: usblp is not loaded

    struct Case {
        const char* what;
        // Run later, inside chineseTextOf, so that the exception lands in its try block. The
        // functions capture the servers and the USB tree by reference, which therefore have to
        // outlive the loop.
        std::function<void()> fail;
        QStringList names;  // the arguments that name a place
    };
    const Case cases[] = {
        {"network link to a closed port",
         [&] {
             lumo::NetLink link([&] { return at; }, {closed, kShortLimitMs, kShortLimitMs});
             link.open();
         },
         {}},
        {"MQTT broker on a closed port",
         [&] {
             // The password is the right one, so the closed port is the one cause of failure; the
             // next case turns this round, with the right port and a wrong password.
             lumo::MqttLink link([] { return kDevice; }, mqttSettings(closed, broker.password()));
             link.open();
         },
         {}},
        {"MQTT broker refusing the password",
         [&] {
             lumo::MqttLink link([] { return kDevice; }, mqttSettings(broker.port(), "wrong"));
             link.open();
         },
         {}},
        {"update server on a closed port",
         [&] { lumo::UpdateClient(updateSettings(closed)).requestUpdateInfo(); },
         {QStringLiteral("/getupdateinfo.php")}},
        {"update server answering with an HTTP error",
         [&] { lumo::UpdateClient(updateSettings(failing.port())).requestUpdateInfo(); },
         {QStringLiteral("/getupdateinfo.php")}},
        {"update server that never answers",
         [&] { lumo::UpdateClient(updateSettings(silent.serverPort())).requestUpdateInfo(); },
         {QStringLiteral("/getupdateinfo.php")}},
        {"USB print server plugged in without its device node",
         [&] {
             lumo::UsbLink link(std::make_unique<lumo::SysfsSearch>(usb.sys(), usb.dev()),
                                {.reportMissingNode = true});
             link.FindPrinter();
             link.OpenUsb();
         },
         {QString::fromStdString(usb.nodePath())}},
        {"download from a closed port",
         [&] {
             lumo::UpdateClient(updateSettings(closed))
                 .download(QUrl(QStringLiteral("http://127.0.0.1:%1/fw.bin").arg(closed)), 10, {});
         },
         {QStringLiteral("fw.bin")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString shown = chineseTextOf(c.fail);
        // Checked on its own because an empty text holds no English either and would pass the next
        // check.
        EXPECT_FALSE(shown.isEmpty());
        EXPECT_EQ(englishIn(shown, c.names).toStdString(), "") << shown.toStdString();
    }
}

TEST_F(ChineseTextsTest, AnMqttConnectionLostDuringAnExchangeIsSaidInChinese) {
    lumo::test::MosquittoBroker broker;
    ASSERT_TRUE(broker.start());
    // The reply is held back until long after the broker has gone.
    lumo::test::SimProcess sim(
        {QStringLiteral("--mqtt"), QStringLiteral("127.0.0.1:%1").arg(broker.port()),
         QStringLiteral("--id"), kDevice, QStringLiteral("--mqtt-password-file"),
         broker.passwordFile(), QStringLiteral("--log-commands"), QStringLiteral("--delay-ms"),
         QStringLiteral("60000")});
    ASSERT_TRUE(sim.ok()) << sim.errors().toStdString();
    // The command may be sent only after the simulator has reported its MQTT side; before that,
    // nobody might be there to receive it.
    ASSERT_FALSE(sim.waitForLine("mqtt ").isEmpty()) << sim.errors().toStdString();

    lumo::MqttLink link([] { return kDevice; }, mqttSettings(broker.port(), broker.password()));
    auto settings = link.settings();
    settings.readTimeoutMs = kLimitMs;
    link.setSettings(settings);
    // Once the device has the command, the broker goes away.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // With a limit of 0 this looks at the lines already received and returns, so the callback
        // does not hold up the read in whose event loop it runs.
        if (sim.waitForLine("command ", 0).isEmpty()) return;
        watch.stop();
        broker.stop();
    });
    const QString shown = chineseTextOf([&] {
        link.open();
        const QByteArray command = R"({"cmd":"get_system_info"})";
        link.write(reinterpret_cast<const uint8_t*>(command.constData()), int32_t(command.size()));
        // Started after the write, so the broker stays up through open and write and the loss
        // falls into the read.
        watch.start(20);
        uint8_t reply[4096];
        uint32_t len = 0;
        link.read(reply, len);
    });
    EXPECT_FALSE(shown.isEmpty());
    EXPECT_EQ(englishIn(shown, {kDevice}).toStdString(), "") << shown.toStdString();
}

TEST_F(ChineseTextsTest, FileDialogFiltersTakeTheirWordsFromTheLanguageFile) {
    writeConfig("[system]\nlanguage=CHS\n");
    auto w = makeWindow();
    const auto filtersOf = [](QPushButton* button) {
        QStringList filters;
        ModalDriver driver;
        driver.expect(QStringLiteral("dlgOpen1"), [&](QDialog* d) {
            filters = static_cast<QFileDialog*>(d)->nameFilters();
            d->reject();
        });
        // The click opens a modal dialog and returns only once that is closed, so it is queued and
        // waitUntil runs it together with the driver.
        QTimer::singleShot(0, button, &QPushButton::click);
        EXPECT_TRUE(waitUntil([&] { return driver.done() && !filters.isEmpty(); }));
        return filters;
    };
    const auto filter = [](const char* key, const char* pattern) {
        return QStringLiteral("%1 (%2)").arg(languageText("main", "CHS", QLatin1String(key)),
                                             QLatin1String(pattern));
    };

    w->showPage(Tmain::kUpdate);
    EXPECT_EQ(filtersOf(child<QPushButton>(w.get(), "btn8")),
              QStringList{filter("file_filter_all", "*")});

    Tprt_wizard wizard(QStringLiteral("CHS"), QString(), QString(), w.get());
    // Where CUPS is used the driver file is a PPD and "all files" is "*"; elsewhere it is an INF
    // and "*.*". The order counts too, since the lists are compared item by item.
    EXPECT_EQ(
        filtersOf(child<QPushButton>(&wizard, "btn1")),
        (lumo::platform::kUsesCups
             ? QStringList{filter("file_filter_ppd", "*.ppd"), filter("file_filter_all", "*")}
             : QStringList{filter("file_filter_inf", "*.inf"), filter("file_filter_all", "*.*")}));
}

}  // namespace
