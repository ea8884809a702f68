// The real lumo-sim's update server on loopback, asked the way the tool asks: the listing of a
// firmware folder, downloads of its files, the request log, and each fault switch.
#include <gtest/gtest.h>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <memory>

#include "proc_status.h"
#include "raw_client.h"
#include "sim_process.h"

using lumo::test::SimProcess;
using simtest::Finished;
using simtest::runToEnd;

namespace {

// Runs lumo-sim as an HTTP server over a temporary firmware folder and compares its listing,
// downloads, log lines and refusals with the files on disk. start() launches the process and
// learns the port from the line it prints, so it must come before any request. Requests go out
// through one network manager, and finish() turns each asynchronous reply into a plain HttpReply;
// raw sockets stand in where a test needs a head or bytes the manager would not send. Log lines
// are taken in the order of the requests, so a test that reads them must keep step with what it
// sent.
constexpr int kHttpWaitMs = 30000;  // upper bound only: every wait ends with its reply
const QByteArray kInfoBody = R"(json={"dvsno":"xxxxxx","version":"xxxxxx"})";
const QString kSmall = QStringLiteral("b file+1.bin");  // needs percent-encoding in a URL
// Sorts before kSmall, which is the order the listing is expected in.
const QString kLarge = QStringLiteral("a.bin");

// Past 2^31 in sum, so its checksum text is negative, and spread over many read chunks in a
// pattern that shows a chunk out of place.
QByteArray largeFirmware() {
    // 8912896 bytes, left uninitialized because the loop sets each one. They average 254 and sum
    // to 2263875585, above 2^31 but below 2^32, so the signed form is -2031091711.
    QByteArray bytes(8 * 1024 * 1024 + 512 * 1024, Qt::Uninitialized);
    // Repeats 0xFF, 0xFE, 0xFD. Three divides no power of two, so a chunk of such a size that is
    // lost or swapped shifts the pattern and shows up in the comparison.
    for (qsizetype i = 0; i < bytes.size(); ++i) bytes[i] = char(0xFF - i % 3);
    return bytes;
}

// The byte sum as the device checks it: each byte unsigned, 32 bits wrapping, shown signed.
QString checksumText(const QByteArray& bytes) {
    quint32 sum = 0;
    // Where char is signed, 0xFF would add -1 instead of 255 without the cast.
    for (const char c : bytes) sum += uchar(c);
    return QString::number(qint32(sum));
}

// A copy of what the tests need, since the network reply itself is gone after finish(). If
// finished is false the wait ran out; a status of 0 means no HTTP status arrived.
struct HttpReply {
    bool finished = false;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    QByteArray body;
    QByteArray contentType;
    QByteArray contentLength;
};

// Waits for the reply, copies its results and disposes of it, so the caller must not touch the
// pointer afterwards.
HttpReply finish(QNetworkReply* reply) {
    // A reply that is already done will not signal again, and the loop would then sit out the
    // whole time limit.
    if (!reply->isFinished()) {
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // The loop is the timer's context, so a timer still pending when the loop goes out of
        // scope never fires into it.
        QTimer::singleShot(kHttpWaitMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // Everything is read before abort(), which closes the reply and would itself make an
    // unfinished one count as finished.
    HttpReply r;
    r.finished = reply->isFinished();
    r.error = reply->error();
    r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    r.body = reply->readAll();
    r.contentType = reply->rawHeader("Content-Type");
    r.contentLength = reply->rawHeader("Content-Length");
    reply->abort();
    reply->deleteLater();
    return r;
}

// Public: the fault cases reach it through a reference.
class SimUpdateServerTest : public testing::Test {
public:
    QTemporaryDir dir;
    const QByteArray large = largeFirmware();
    // The length is explicit because the leading zero byte would end a C string at once. 15 counts
    // the 14 bytes written out and the literal's closing zero. Zero, control and high bytes show
    // that a download is not treated as text.
    const QByteArray small = QByteArray("\x00\x01 firmware \xe9\x7f", 15);
    QNetworkAccessManager nam;
    std::unique_ptr<SimProcess> sim;
    int httpPort = 0;

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(write(kSmall, small));
        ASSERT_TRUE(write(kLarge, large));
        // Neither is offered: a hidden file and a subfolder.
        ASSERT_TRUE(write(QStringLiteral(".hidden.bin"), "secret"));
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("old")));
        nam.setProxy(QNetworkProxy::NoProxy);  // a proxy from the environment would leave loopback
    }

    // Replaces a file of the same name. True only when all bytes were taken; the file is closed on
    // return, so the server can read it whole.
    bool write(const QString& name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    }
    // True once the update server listens.
    bool start(const QStringList& extra = {}) {
        // The new process is up before the assignment ends the old one. Port 0 lets the system
        // pick a free port, so the two cannot collide. Extra switches come last, after the valid
        // basic ones.
        sim = std::make_unique<SimProcess>(
            QStringList{"--update-server", "--http-port", "0", "--firmware", dir.path()} + extra);
        if (!sim->ok()) return false;
        // 14 is the length of "update-server " with its space. A missing or odd line converts to
        // 0, which counts as a failed start.
        httpPort = sim->waitForLine("update-server ").mid(14).toInt();
        return httpPort > 0;
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(httpPort); }

    // Hands back the running reply, which the caller must pass to finish(). The content type is
    // set because the server logs it and the tests compare that line.
    QNetworkReply* postInfo(const QByteArray& body) {
        QNetworkRequest request(QUrl(base() + "/getupdateinfo.php"));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        return nam.post(request, body);
    }
    HttpReply askInfo(const QByteArray& body = kInfoBody) { return finish(postInfo(body)); }
    // The listing's files, by name; empty when the reply was no listing.
    QMap<QString, QJsonObject> filesByName() {
        const HttpReply r = askInfo();
        QMap<QString, QJsonObject> byName;
        // An error page parses to an empty document, so the loop has nothing to do. The map sorts
        // by name, so the order of the listing itself has to be checked on the array.
        for (const QJsonValue& f : QJsonDocument::fromJson(r.body)["files"].toArray())
            byName[f["name"].toString()] = f.toObject();
        return byName;
    }
    QNetworkReply* startGet(const QString& url) { return nam.get(QNetworkRequest(QUrl(url))); }
    HttpReply get(const QString& url) { return finish(startGet(url)); }
};

TEST_F(SimUpdateServerTest, ListsTheFolderAndServesEachFileByteForByte) {
    ASSERT_TRUE(start()) << sim->errors().constData();
    const HttpReply info = askInfo();
    ASSERT_EQ(info.status, 200) << info.body.constData();
    EXPECT_EQ(info.contentType, "application/json");
    EXPECT_EQ(sim->waitForLine("http "),
              "http POST /getupdateinfo.php content-type=application/json body=" + kInfoBody);

    const QJsonObject reply = QJsonDocument::fromJson(info.body).object();
    // count is a JSON number, whereas size and crc below are strings holding decimal digits; the
    // types are checked because a converted value alone could hide a change.
    ASSERT_TRUE(reply["count"].isDouble()) << info.body.constData();
    EXPECT_EQ(reply["count"].toInt(), 2);
    const QJsonArray files = reply["files"].toArray();
    ASSERT_EQ(files.size(), 2) << info.body.constData();
    const struct {
        QString name;
        const QByteArray& bytes;
        QString url;
    } expected[] = {
        {kLarge, large, base() + "/firmware/a.bin"},
        {kSmall, small, base() + "/firmware/b%20file%2B1.bin"},
    };
    // Goes by position, so the listing must be sorted by name. Each download uses the url the
    // listing gave, not one built here, which proves that the two fit together.
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(expected[i].name.toStdString());
        const QJsonObject f = files[i].toObject();
        EXPECT_EQ(f["name"].toString(), expected[i].name);
        EXPECT_TRUE(f["size"].isString());
        EXPECT_EQ(f["size"].toString(), QString::number(expected[i].bytes.size()));
        EXPECT_TRUE(f["crc"].isString());
        EXPECT_EQ(f["crc"].toString(), checksumText(expected[i].bytes));
        EXPECT_EQ(f["url"].toString(), expected[i].url);

        const HttpReply download = get(f["url"].toString());
        EXPECT_EQ(download.status, 200);
        EXPECT_EQ(download.contentType, "application/octet-stream");
        EXPECT_EQ(download.contentLength, QByteArray::number(expected[i].bytes.size()));
        EXPECT_EQ(download.body.size(), expected[i].bytes.size());
        // Compared inside EXPECT_TRUE so that a failure does not print megabytes; the size check
        // before it already gives a useful number.
        EXPECT_TRUE(download.body == expected[i].bytes);
        // The log keeps the path encoded, as in /firmware/b%20file%2B1.bin.
        EXPECT_EQ(sim->waitForLine("http "),
                  "http GET " + QUrl(expected[i].url).path(QUrl::FullyEncoded).toLatin1());
    }
    // Guards the test data: without a negative sum the crc comparison above would not cover the
    // signed form.
    EXPECT_LT(checksumText(large).toInt(), 0);

    // The folder is read at every request.
    ASSERT_TRUE(write(QStringLiteral("c.bin"), "new"));
    ASSERT_TRUE(QFile::remove(dir.filePath(kLarge)));
    const auto now = filesByName();
    EXPECT_EQ(now.keys(), (QStringList{kSmall, QStringLiteral("c.bin")}));
    EXPECT_EQ(get(base() + "/firmware/a.bin").status, 404);
}

TEST_F(SimUpdateServerTest, RefusesOtherFormsAndNamesOutsideTheListing) {
    ASSERT_TRUE(start()) << sim->errors().constData();
    // The accepted form is lower-case json= followed by one complete JSON object. Each body here
    // misses it in another way: no prefix, nothing after it, a cut object, an array, the wrong
    // case, binary bytes, or no body.
    const QByteArray notTheForm[] = {
        R"({"dvsno":"xxxxxx","version":"xxxxxx"})",  // the JSON without json=
        "json=",
        "json={\"dvsno\":",
        "json=[1,2]",
        "JSON={}",
        QByteArray("\x00\xff\x01json={}", 9),
        "",
    };
    for (const QByteArray& body : notTheForm) {
        SCOPED_TRACE(body.toPercentEncoding().toStdString());
        const HttpReply r = askInfo(body);
        EXPECT_EQ(r.status, 400);
        EXPECT_FALSE(r.body.isEmpty());
    }
    // Control bytes of a body are escaped, so the log stays a line per request.
    askInfo("json=\n{}");
    // The long prefix skips the log lines of the refused bodies above, which nobody has read yet.
    EXPECT_EQ(sim->waitForLine("http POST /getupdateinfo.php content-type=application/json "
                               "body=json=\\x0a"),
              "http POST /getupdateinfo.php content-type=application/json body=json=\\x0a{}");

    // The hidden file and the folder do exist on disk, and a.bin exists under /firmware/ only, so
    // these answers come from the listing's rules and not just from missing files.
    for (const char* path : {"/firmware/nothing.bin", "/firmware/.hidden.bin", "/firmware/old",
                             "/firmware/..%2Fa.bin", "/firmware/", "/a.bin"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(get(base() + path).status, 404);
    }
    // Bytes that are no HTTP at all cost that connection only.
    simtest::Client raw{quint16(httpPort)};
    ASSERT_TRUE(raw.connected());
    // The explicit 20 keeps the leading zero byte; fifty copies make 1000 bytes.
    raw.send(QByteArray("\x00\xff\r\nGET \x01 HTTP/9\r\n\r\n", 20).repeated(50));
    EXPECT_EQ(askInfo().status, 200);
}

TEST_F(SimUpdateServerTest, FaultSwitchesBendTheListingOrTheAnswers) {
    struct Case {
        QStringList args;
        std::function<void(SimUpdateServerTest&)> check;
    } cases[] = {
        {{"--wrong-size", kSmall},
         [](SimUpdateServerTest& t) {
             const auto files = t.filesByName();
             // One more than the true size, while the crc and the other file stay right, so a
             // client can trip over the size alone.
             EXPECT_EQ(files[kSmall]["size"].toString(), QString::number(t.small.size() + 1));
             EXPECT_EQ(files[kLarge]["size"].toString(), QString::number(t.large.size()));
             EXPECT_EQ(files[kSmall]["crc"].toString(), checksumText(t.small));
         }},
        {{"--wrong-crc", "x.bin," + kLarge},
         [](SimUpdateServerTest& t) {
             // x.bin is not in the folder: an unknown name in the list is passed over and the next
             // one still takes effect.
             const auto files = t.filesByName();
             // The announced number goes up by one even when negative: -2031091711 becomes
             // -2031091710.
             EXPECT_EQ(files[kLarge]["crc"].toString(),
                       QString::number(checksumText(t.large).toInt() + 1));
             EXPECT_EQ(files[kSmall]["crc"].toString(), checksumText(t.small));
             EXPECT_EQ(files[kLarge]["size"].toString(), QString::number(t.large.size()));
         }},
        {{"--url-prefix", "file:///srv/fw/"},
         [](SimUpdateServerTest& t) {
             EXPECT_EQ(t.filesByName()[kSmall]["url"].toString(),
                       "file:///srv/fw/b%20file%2B1.bin");
         }},
        {{"--http-error", "503"},
         [](SimUpdateServerTest& t) {
             // This switch hits the downloads only; --info-http-error below is its mirror image
             // and hits the listing only.
             EXPECT_EQ(t.askInfo().status, 200);
             const HttpReply r = t.get(t.filesByName()[kSmall]["url"].toString());
             EXPECT_EQ(r.status, 503);
             EXPECT_FALSE(r.body.isEmpty());
             EXPECT_NE(r.body, t.small);
         }},
        {{"--info-http-error", "500"},
         [](SimUpdateServerTest& t) {
             EXPECT_EQ(t.askInfo().status, 500);
             EXPECT_EQ(t.get(t.base() + "/firmware/a.bin").body.size(), t.large.size());
         }},
        {{"--not-json"},
         [](SimUpdateServerTest& t) {
             const HttpReply r = t.askInfo();
             // The status looks like success, so only parsing the body reveals the fault.
             EXPECT_EQ(r.status, 200);
             QJsonParseError error;
             QJsonDocument::fromJson(r.body, &error);
             EXPECT_NE(error.error, QJsonParseError::NoError) << r.body.constData();
         }},
    };
    // The folder is shared by all cases and only the process is replaced, so a check must leave
    // the files as they are.
    for (Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        ASSERT_TRUE(start(c.args)) << sim->errors().constData();
        c.check(*this);
    }
}

TEST_F(SimUpdateServerTest, AStalledDownloadHoldsItsConnectionUntilTheClientGivesUp) {
    constexpr int kSent = 100000;
    ASSERT_TRUE(start({"--stall-after", QString::number(kSent)})) << sim->errors().constData();
    QNetworkReply* reply = startGet(base() + "/firmware/a.bin");
    QEventLoop loop;
    // readyRead, not downloadProgress: the latter is throttled and may skip the last step.
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        // bytesAvailable() counts what is still unread, so nothing may read from the reply until
        // the comparisons below are done.
        if (reply->bytesAvailable() >= kSent) loop.quit();
    });
    // Ends the wait early if the server closes instead of stalling; the isFinished() check further
    // down then fails.
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(kHttpWaitMs, &loop, &QEventLoop::quit);
    loop.exec();
    // The head promises the full 8912896 bytes although only 100000 follow, which is what keeps
    // the client waiting.
    EXPECT_EQ(reply->rawHeader("Content-Length"), QByteArray::number(large.size()));

    // A whole exchange on another connection, then the stalled one has still nothing more.
    EXPECT_EQ(askInfo().status, 200);
    EXPECT_FALSE(reply->isFinished());
    EXPECT_EQ(reply->bytesAvailable(), kSent);
    EXPECT_TRUE(reply->readAll() == large.left(kSent));

    // Cancel: the client drops it, and the server goes on serving.
    reply->abort();
    // This reply never went through finish(), so it is released here.
    reply->deleteLater();
    EXPECT_TRUE(get(base() + "/firmware/" + QUrl::toPercentEncoding(kSmall)).body == small);
}

// A body is logged by its first bytes. A request whose head announces a body over 64 KiB, or
// none of known length, is answered 413 and its connection closed before the body is read;
// the server goes on serving.
TEST_F(SimUpdateServerTest, BigBodiesAreCutFromTheLogAndRefusedAtTheirHead) {
    ASSERT_TRUE(start()) << sim->errors().constData();
    // 60005 bytes with the prefix, under the limit of 65536. The body is therefore read and
    // refused for its content with 400, not for its size with 413.
    const QByteArray big = "json=" + QByteArray(60000, 'x');
    EXPECT_EQ(askInfo(big).status, 400);
    const QByteArray logged = sim->waitForLine("http POST");
    EXPECT_LT(logged.size(), 1000);
    EXPECT_TRUE(logged.contains("body=json=xxxx")) << logged.constData();
    EXPECT_TRUE(logged.endsWith("... (60005 bytes)")) << logged.constData();

    // An open head: each request adds its own length line and the blank line that ends it. The 12
    // in smallPost is the exact length of json={"a":1}; a wrong count would blur where the next
    // request starts.
    const QByteArray post = "POST /getupdateinfo.php HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    const QByteArray smallPost = post + "Content-Length: 12\r\n\r\njson={\"a\":1}";
    const struct {
        const char* what;
        QByteArray before;  // an exchange first on the same connection
        QByteArray head;
        const char* logged;
    } refused[] = {
        {"one byte over",
         {},
         post + "Content-Length: 65537\r\n\r\n",
         "http POST /getupdateinfo.php refused: Content-Length 65537 is over 65536 bytes"},
        {"chunked",
         {},
         post + "Transfer-Encoding: chunked\r\n\r\n",
         "http POST /getupdateinfo.php refused: a body without Content-Length (chunked)"},
        {"after a request with a body on the same connection", smallPost,
         post + "content-length: 600000000\r\n\r\n",
         "http POST /getupdateinfo.php refused: Content-Length 600000000 is over 65536 bytes"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        simtest::Client raw{quint16(httpPort)};
        ASSERT_TRUE(raw.connected());
        // Checks that the size rule holds for later requests on a kept connection too, not just
        // for the first.
        if (!c.before.isEmpty()) {
            raw.send(c.before);
            EXPECT_TRUE(raw.readSome().startsWith("HTTP/1.1 200 ")) << "the first is served";
            // The content type is empty because the raw head sends none. Reading this line here
            // also leaves the refusal as the next one to find.
            EXPECT_EQ(sim->waitForLine("http POST"),
                      "http POST /getupdateinfo.php content-type= body=json={\"a\":1}");
        }
        raw.send(c.head);
        // No body byte was sent, so the server must have closed on the head alone.
        EXPECT_TRUE(raw.waitClosed());
        EXPECT_EQ(sim->waitForLine("http POST"), c.logged);
    }
    simtest::Client answered{quint16(httpPort)};
    answered.send(post + "Content-Length: 70000\r\n\r\n");
    EXPECT_TRUE(answered.readSome().startsWith("HTTP/1.1 413 ")) << "the refusal is answered";
    EXPECT_EQ(askInfo().status, 200);
}

#if !defined(__SANITIZE_ADDRESS__)
// A client that sends a huge body after its head costs the server nothing: the connection ends
// at the head, and the server's peak memory stays far below what was sent.
TEST_F(SimUpdateServerTest, AFloodedBodyLeavesTheServersMemoryFlat) {
    ASSERT_TRUE(start()) << sim->errors().constData();
    QTcpSocket flood;
    flood.connectToHost(QHostAddress::LocalHost, quint16(httpPort));
    ASSERT_TRUE(flood.waitForConnected(kHttpWaitMs));
    flood.write(
        "POST /getupdateinfo.php HTTP/1.1\r\nHost: 127.0.0.1\r\n"
        "Content-Length: 600000000\r\n\r\n");
    const QByteArray chunk(1 << 20, 'x');
    // 96 MiB, far less than the 600000000 bytes announced, so the server cannot close because the
    // body is complete.
    constexpr qint64 kFlood = qint64(96) << 20;
    qint64 sent = 0;
    while (sent < kFlood && flood.state() == QAbstractSocket::ConnectedState) {
        if (flood.write(chunk) < 0) break;
        // Empties the socket's buffer before the next chunk; otherwise the chunks would pile up in
        // this process and a closed connection would be noticed late.
        while (flood.bytesToWrite() > 0 && flood.waitForBytesWritten(kHttpWaitMs)) {
        }
        sent += chunk.size();
    }
    EXPECT_LT(sent, kFlood) << "the server read the whole body";
    EXPECT_EQ(askInfo().status, 200);

    // VmHWM is the highest resident memory the process ever had, so a short peak counts as well. A
    // sanitizer's own memory would distort it, hence the condition around this test.
    const qint64 peakKiB = lumo::test::statusKiB("VmHWM", sim->process().processId());
    ASSERT_GT(peakKiB, 0);
    // 80 MiB lies below the 96 MiB of the flood, so a server that stored it all would exceed the
    // bound.
    EXPECT_LT(peakKiB, 80 * 1024) << "lumo-sim peaked at " << peakKiB << " KiB";
}
#endif

TEST(SimUpdateServerCommandLineTest, BadSwitchValuesEndWithStatus2) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString aFile = dir.filePath("plain.bin");
    {
        QFile f(aFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // A valid command line on its own. Cases that add to it fail for the added switch only; a
    // repeated --http-port shows that the later value is checked too.
    const QStringList serve{"--update-server", "--http-port", "0", "--firmware", dir.path()};
    struct Case {
        QStringList args;
        const char* says;
    } cases[] = {
        {{"--update-server"}, "--firmware"},
        {{"--update-server", "--firmware", dir.filePath("missing")}, "--firmware"},
        {{"--update-server", "--firmware", aFile}, "--firmware"},
        {{"--firmware", dir.path()}, "--firmware needs --update-server"},
        {{"--stall-after", "10"}, "--stall-after needs --update-server"},
        {serve + QStringList{"--http-port", "70000"}, "--http-port"},
        {serve + QStringList{"--http-error", "200"}, "--http-error"},
        {serve + QStringList{"--http-error", "5xx"}, "--http-error"},
        {serve + QStringList{"--info-http-error", "600"}, "--info-http-error"},
        {serve + QStringList{"--not-json", "--info-http-error", "500"}, "--not-json"},
        {serve + QStringList{"--stall-after", "-1"}, "--stall-after"},
        {serve + QStringList{"--url-prefix", ""}, "--url-prefix"},
        {serve + QStringList{"--announce-size", "a.bin"}, "--announce-size"},
        {serve + QStringList{"--announce-size", "a.bin=-1"}, "--announce-size"},
        {{"--announce-size", "a.bin=1"}, "--announce-size needs --update-server"},
    };
    for (const Case& c : cases) {
        const Finished f = runToEnd(c.args);
        EXPECT_EQ(f.status, 2) << c.args.join(' ').toStdString();
        // The message must name the switch at fault, since status 2 is the same for every case.
        EXPECT_TRUE(f.output.contains(QLatin1String(c.says))) << f.output.toStdString();
    }
    const Finished help = runToEnd({"--help"});
    EXPECT_TRUE(help.output.contains("--stall-after")) << help.output.toStdString();
    EXPECT_TRUE(help.output.contains("--announce-size")) << help.output.toStdString();
    EXPECT_TRUE(help.output.contains("413")) << help.output.toStdString();
}

}  // namespace
