// The update server's client against the simulator's real HTTP server: the request exactly as
// sent, a download stopped once it outgrows its announced size, and the refusals and failures.
#include "update_client.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <limits>
#include <memory>

#include "proc_status.h"
#include "sim_process.h"

namespace {

class UpdateClientTest : public testing::Test {
protected:
    void SetUp() override {
        QFile f(dir.filePath("fw.bin"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        f.close();
    }
    void startSim(const QStringList& extra = {}) {
        sim = std::make_unique<lumo::test::SimProcess>(
            QStringList{"--update-server", "--http-port", "0", "--firmware", dir.path()} + extra);
        ASSERT_TRUE(sim->ok()) << sim->errors().toStdString();
        httpPort = sim->waitForLine("update-server ").mid(14).toInt();
        ASSERT_GT(httpPort, 0);
    }
    lumo::UpdateServerSettings settings() const {
        lumo::UpdateServerSettings s;
        s.host = QStringLiteral("127.0.0.1");
        s.port = httpPort;
        return s;
    }
    QUrl fileUrl() const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/firmware/fw.bin").arg(httpPort));
    }

    QTemporaryDir dir;
    QByteArray data = QByteArray(200000, 'f');
    std::unique_ptr<lumo::test::SimProcess> sim;
    int httpPort = 0;
};

TEST_F(UpdateClientTest, TheRequestGoesOutAsTheServerExpectsIt) {
    startSim();
    lumo::UpdateClient client(settings());
    const QByteArray reply = client.requestUpdateInfo();
    EXPECT_TRUE(reply.contains("\"fw.bin\"")) << reply.toStdString();
    EXPECT_EQ(sim->waitForLine("http "),
              "http POST /getupdateinfo.php content-type=application/json "
              R"(body=json={"dvsno":"xxxxxx","version":"xxxxxx"})");
}

TEST_F(UpdateClientTest, DownloadsStopOnceTheyOutgrowTheAnnouncedSize) {
    startSim();
    lumo::UpdateClient client(settings());
    qint64 lastSeen = 0;
    EXPECT_EQ(client.download(fileUrl(), data.size(), [&](qint64 got, qint64) { lastSeen = got; }),
              data);
    EXPECT_EQ(lastSeen, data.size());
    // The server sends more than it announced: one byte past the limit is all that is kept.
    const QByteArray cut = client.download(fileUrl(), 1000, {});
    EXPECT_EQ(cut, data.left(1001));
}

// The announced size bounds what is kept and nothing else: a server that announces a terabyte
// costs the bytes it sends.
TEST_F(UpdateClientTest, AHugeAnnouncedSizeAllocatesNothingAhead) {
    startSim();
    lumo::UpdateClient client(settings());
    qint64 lastSeen = 0, total = 0;
    const QByteArray got = client.download(fileUrl(), qint64(1) << 40, [&](qint64 n, qint64 t) {
        lastSeen = n;
        total = t;
    });
    EXPECT_TRUE(got == data);
    EXPECT_EQ(lastSeen, data.size());
    EXPECT_EQ(total, qint64(1) << 40);
}

#if !defined(__SANITIZE_ADDRESS__)
namespace {

}  // namespace

// Memory of a download grows with the bytes that came, not with the size announced: a 32 MiB
// file announced at just under 2 GiB raises the peak by about its own length.
TEST_F(UpdateClientTest, DownloadMemoryFollowsTheBytesReceived) {
    data = QByteArray(32 << 20, 'm');
    SetUp();
    startSim();
    lumo::UpdateClient client(settings());
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
        GTEST_SKIP() << "the peak resident size cannot be reset here";
    clear.close();
    const qint64 before = lumo::test::statusKiB("VmRSS");
    const QByteArray got = client.download(fileUrl(), std::numeric_limits<int32_t>::max(), {});
    const qint64 peak = lumo::test::statusKiB("VmHWM");
    ASSERT_GT(before, 0);
    EXPECT_EQ(got.size(), data.size());
    // The file once, room for the array's growth and Qt's buffers; far below the 2 GiB.
    EXPECT_LT(peak - before, 3 * (data.size() >> 10) + 64 * 1024) << "peak " << peak << " KiB";
}
#endif

TEST_F(UpdateClientTest, FailuresAndRefusalsSayWhat) {
    startSim({"--http-error", "500"});
    lumo::UpdateClient client(settings());
    const auto failure = [](const std::function<void()>& f) -> QString {
        try {
            f();
        } catch (const lumo::Error& e) {
            return e.text().key();
        }
        return QStringLiteral("no error");
    };
    EXPECT_EQ(failure([&] { client.download(fileUrl(), data.size(), {}); }),
              "err_update_download");
    // Not fetched at all: the server never hears of it.
    EXPECT_EQ(failure([&] { client.download(QUrl("file:///etc/hostname"), 100, {}); }),
              "err_update_download");
    EXPECT_EQ(sim->waitForLine("http ").count("GET"), 1);
    EXPECT_TRUE(sim->waitForLine("http ", 200).isEmpty());

    lumo::UpdateServerSettings nobody = settings();
    sim.reset();  // the port is free now; nothing answers there
    lumo::UpdateClient lonely(nobody);
    try {
        lonely.requestUpdateInfo();
        ADD_FAILURE() << "no error";
    } catch (const lumo::UpdateInfoError& e) {
        EXPECT_EQ(e.text().key(), "err_update_info");
    }
}

// An update server that takes the connection and never answers: the request ends at the stall
// limit with a message saying so, instead of holding the window for good.
TEST(UpdateClient, AServerThatNeverAnswersEndsAtTheStallLimit) {
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    QList<QTcpSocket*> kept;  // accepted and left unanswered
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* s = silent.nextPendingConnection()) kept << s;
    });
    lumo::UpdateServerSettings s;
    s.host = QStringLiteral("127.0.0.1");
    s.port = silent.serverPort();
    s.stallTimeoutMs = 300;
    lumo::UpdateClient client(s);
    try {
        client.requestUpdateInfo();
        ADD_FAILURE() << "no error";
    } catch (const lumo::UpdateInfoError& e) {
        EXPECT_EQ(e.text().key(), "err_update_stalled");
        EXPECT_TRUE(e.text().args().contains(QStringLiteral("0.3"))) << e.what();
    }
    EXPECT_FALSE(kept.isEmpty()) << "the request never reached the server";
}

// A server that answers every request with a redirect to a file of this machine: the file is
// not read, and the download ends with the server's address in the message.
TEST(UpdateClient, ARedirectToAFileOfThisMachineIsNotFollowed) {
    QTemporaryDir dir;
    const QString secret = dir.filePath(QStringLiteral("secret.txt"));
    {
        QFile f(secret);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not for the update server");
    }
    QTcpServer redirecting;
    ASSERT_TRUE(redirecting.listen(QHostAddress::LocalHost));
    QObject::connect(&redirecting, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* s = redirecting.nextPendingConnection()) {
            QObject::connect(s, &QTcpSocket::readyRead, s, [s, secret] {
                if (!s->readAll().contains("\r\n\r\n")) return;
                s->write("HTTP/1.1 302 Found\r\nLocation: " +
                         QUrl::fromLocalFile(secret).toEncoded() +
                         "\r\nContent-Length: 0\r\n\r\n");
            });
        }
    });
    lumo::UpdateServerSettings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = redirecting.serverPort();
    lumo::UpdateClient client(settings);
    const QString where = QStringLiteral("http://127.0.0.1:%1/fw.bin").arg(settings.port);
    try {
        const QByteArray got = client.download(QUrl(where), 100, {});
        ADD_FAILURE() << "downloaded " << got.toStdString();
    } catch (const lumo::Error& e) {
        EXPECT_EQ(e.text().key(), "err_update_download");
        EXPECT_TRUE(e.text().args().contains(where)) << e.what();
    }
}

}  // namespace
