// lpadmin and lpstat as CupsQueue runs them, against a private cupsd of the test's own.
#include "cups_queue.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <optional>

#include "../common/qt_print.h"
#include "cups_server.h"
#include "errors.h"
#include "printer_queue.h"

using namespace lumo::platform;
using lumo::test::CupsServer;

namespace {

// One scheduler for the whole program; CUPS_SERVER names it for every program started.
class CupsQueueTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new CupsServer;
        server_->useForThisProcess();
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
        CupsServer::forget();
    }
    void SetUp() override { ASSERT_TRUE(server_->ok()) << server_->errors().toStdString(); }

    static CupsServer* server_;
};
CupsServer* CupsQueueTest::server_ = nullptr;

TEST_F(CupsQueueTest, AddsAQueueAndReadsItsDeviceBack) {
    const CupsQueue cups;
    EXPECT_EQ(cups.deviceUri(QStringLiteral("Fresh")), std::nullopt);
    cups.addQueue(QStringLiteral("Fresh"), QStringLiteral("socket://127.0.0.1:9100"), QString());
    EXPECT_EQ(cups.deviceUri(QStringLiteral("Fresh")), QStringLiteral("socket://127.0.0.1:9100"));
    // Queue names are not case-sensitive to CUPS.
    EXPECT_EQ(cups.deviceUri(QStringLiteral("FRESH")), QStringLiteral("socket://127.0.0.1:9100"));
    cups.addQueue(QStringLiteral("Fresh"), QStringLiteral("socket://127.0.0.3:9102"), QString());
    EXPECT_EQ(cups.deviceUri(QStringLiteral("Fresh")), QStringLiteral("socket://127.0.0.3:9102"));
}

TEST_F(CupsQueueTest, LpadminFailureCarriesItsOwnWordsAndChangesNothing) {
    QTemporaryDir dir;
    const QString garbage = dir.filePath(QStringLiteral("garbage.ppd"));
    QFile f(garbage);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("this is no PPD file\n");
    f.close();
    const CupsQueue cups;
    try {
        cups.addQueue(QStringLiteral("Broken"), QStringLiteral("socket://127.0.0.1:9100"), garbage);
        FAIL() << "lpadmin took a garbage PPD";
    } catch (const lumo::Error& e) {
        EXPECT_EQ(e.text().key(), QStringLiteral("err_lpadmin_failed"));
        EXPECT_TRUE(e.message().contains(QStringLiteral("Unable to open PPD"))) << e.what();
        EXPECT_TRUE(e.message().contains(QStringLiteral("Broken"))) << e.what();
    }
    EXPECT_EQ(cups.deviceUri(QStringLiteral("Broken")), std::nullopt);
}

// A name is looked up as a whole, however lpstat would read it (a comma makes a list there),
// and with the scheduler's own ASCII-only case folding.
TEST_F(CupsQueueTest, LooksANameUpExactly) {
    const CupsQueue cups;
    cups.addQueue(QStringLiteral("front,desk"), QStringLiteral("socket://127.0.0.4:9100"),
                  QString());
    cups.addQueue(QStringLiteral("caf\u00E9"), QStringLiteral("socket://127.0.0.5:9100"),
                  QString());
    const struct {
        const char* name;
        std::optional<QString> uri;
    } cases[] = {
        {"front,desk", QStringLiteral("socket://127.0.0.4:9100")},
        {"FRONT,Desk", QStringLiteral("socket://127.0.0.4:9100")},
        {"front", std::nullopt},
        {"desk", std::nullopt},
        {"front,desk,", std::nullopt},
        {"caf\u00E9", QStringLiteral("socket://127.0.0.5:9100")},
        {"CAF\u00C9", std::nullopt},  // not folded by the scheduler: another queue
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cups.deviceUri(QString::fromUtf8(c.name)), c.uri);
    }
}

// "No such queue" only from a scheduler that says so: an empty one does; one that cannot be
// reached, or a web server that is no scheduler, is an error naming the server.
TEST_F(CupsQueueTest, OnlyASchedulerThatAnswersCanSayAQueueIsAbsent) {
    CupsServer empty;
    ASSERT_TRUE(empty.ok()) << empty.errors().toStdString();
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const QString closedAt = QStringLiteral("127.0.0.1:%1").arg(closed.serverPort());
    closed.close();
    // A web server that is no scheduler: a plain 404 to every request, no IPP.
    QTcpServer web;
    ASSERT_TRUE(web.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&web, &QTcpServer::newConnection, &web, [&web] {
        while (QTcpSocket* s = web.nextPendingConnection()) {
            QObject::connect(s, &QTcpSocket::readyRead, s, [s] {
                s->readAll();
                s->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
            });
            QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        }
    });

    // A server that takes the connection and never says a word.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));

    // The look-up runs on a thread of its own; this one answers as the web server meanwhile.
    const CupsQueue cups([] { QCoreApplication::processEvents(); }, 2000);
    qputenv("CUPS_SERVER", empty.address().toLatin1());
    EXPECT_EQ(cups.deviceUri(QStringLiteral("First")), std::nullopt);
    for (const QString& at : {closedAt, QStringLiteral("127.0.0.1:%1").arg(web.serverPort()),
                              QStringLiteral("127.0.0.1:%1").arg(silent.serverPort())}) {
        SCOPED_TRACE(at.toStdString());
        qputenv("CUPS_SERVER", at.toLatin1());
        try {
            const auto uri = cups.deviceUri(QStringLiteral("First"));
            ADD_FAILURE() << "taken for " << (uri ? uri->toStdString() : "an absent queue");
        } catch (const lumo::Error& e) {
            EXPECT_EQ(e.text().key(), QStringLiteral("err_cups_lookup_failed"));
            EXPECT_TRUE(e.message().contains(at)) << e.what();
        }
    }
    server_->useForThisProcess();
}

// What the name check takes is what lpadmin takes, apart from the leading "-" refused on
// purpose: tried name by name on the real scheduler.
TEST_F(CupsQueueTest, NameCheckAgreesWithLpadmin) {
    const QStringList names = {
        QStringLiteral("Plain"),      QStringLiteral("a@b,c:d.e_f"), QString(127, u'n'),
        QString(128, u'n'),           QString(63, QChar(0xFC)),      QString(64, QChar(0xFC)),
        QStringLiteral("中文打印机"), QStringLiteral("nb\u00A0sp"),  QStringLiteral("a b"),
        QStringLiteral("a/b"),        QStringLiteral("a#b"),         QStringLiteral("a\\b"),
        QStringLiteral("a?b"),        QStringLiteral("a'b"),         QStringLiteral("a\"b"),
        QStringLiteral("tab\there"),  QStringLiteral("del\x7f"),
    };
    const CupsQueue cups;
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        bool lpadminTook = true;
        try {
            cups.addQueue(name, QStringLiteral("socket://127.0.0.1:9100"), QString());
        } catch (const lumo::Error&) {
            lpadminTook = false;
        }
        EXPECT_EQ(checkCupsQueueName(name).isEmpty(), lpadminTook);
    }
}

TEST_F(CupsQueueTest, FindsLpadminOffTheSearchPath) {
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", "/nonexistent");
    // lpadmin is found in the system folders even off the search path, as for a user whose
    // PATH lacks /usr/sbin.
    EXPECT_FALSE(CupsQueue::findProgram(QStringLiteral("lpadmin")).isEmpty());
    EXPECT_TRUE(CupsQueue::findProgram(QStringLiteral("no-such-lumo-tool")).isEmpty());
    qputenv("PATH", path);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
