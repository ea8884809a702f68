// lpadmin and lpstat as CupsQueue runs them, against a private cupsd of the test's own.
#include "cups_queue.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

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
    EXPECT_EQ(cups.deviceUri(QStringLiteral("Fresh")), QString());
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
    EXPECT_EQ(cups.deviceUri(QStringLiteral("Broken")), QString());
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
