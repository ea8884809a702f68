// lumo-cli add-printer against a private cupsd: the queue it makes, what it refuses before
// anything runs, and lpadmin's failures.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include "cups_server.h"

using lumo::test::kMinimalPpd;
using lumo::test::CupsServer;

namespace {

// Runs the add-printer command as a child process against a private CUPS scheduler and judges it
// by its exit status, its two output streams and the device line the scheduler then reports for
// the queue. Each call goes from addPrinter through lumoCli, which sets the environment that leads
// the tool to that scheduler or to another address. One scheduler serves the whole suite and keeps
// its queues from test to test, so the tests use different queue names. Status 0 means the queue
// is as asked, 2 that the tool refused, and 3 that lpadmin or the look-up of queues failed.
struct CliRun {
    int status = -1;
    QString out, err;
};

// A loopback address where nothing listens.
QString closedAddress() {
    // Port 0 lets the system choose a free port. The probe closes it when the function returns,
    // after the address text has been built, so the caller gets a port that was free a moment ago
    // and that the probe no longer holds.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return QStringLiteral("127.0.0.1:%1").arg(probe.serverPort());
}

// The scheduler is static and lives from SetUpTestSuite to TearDownTestSuite, while dir_ is an
// ordinary member and so a new folder for each test.
class AddPrinterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new CupsServer; }
    static void TearDownTestSuite() {
        delete server_;
        // Cleared so that no pointer to the deleted server stays behind when GoogleTest runs the
        // suite again in the same process.
        server_ = nullptr;
    }
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on to run the
    // tool against a scheduler that did not start.
    void SetUp() override { ASSERT_TRUE(server_->ok()) << server_->errors().toStdString(); }

    // lumo-cli ARGV with CUPS_SERVER naming the private scheduler (or cupsServer).
    CliRun lumoCli(const QStringList& argv, const QString& cupsServer = {}) {
        QProcessEnvironment env = server_->environment();
        // Replaces only CUPS_SERVER; the other variables of the private scheduler's environment
        // stay in force for the child.
        if (!cupsServer.isEmpty()) env.insert(QStringLiteral("CUPS_SERVER"), cupsServer);
        QProcess p;
        p.setProcessEnvironment(env);
        // No test here creates none.ini, so the tool runs without the settings of the user who
        // runs the tests.
        p.start(QStringLiteral(LUMO_CLI),
                QStringList{QStringLiteral("--config"), dir_.filePath(QStringLiteral("none.ini"))} +
                    argv);
        // Gives the child an end of file on standard input, so a read there ends at once instead
        // of waiting for text.
        p.closeWriteChannel();
        p.waitForFinished(60000);
        // An exit code means something only after a normal exit. A crash becomes -1, which no test
        // here expects, so it cannot pass for one of the tool's own statuses.
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }
    CliRun addPrinter(const QStringList& args, const QString& cupsServer = {}) {
        return lumoCli(QStringList{QStringLiteral("add-printer")} + args, cupsServer);
    }
    // Returns the path once the content is on disk: the QFile closes as the function returns,
    // before the tool is started on the path. The check is EXPECT because a fatal ASSERT cannot be
    // used in a function that returns a value.
    QString file(const QString& name, const QByteArray& content) {
        const QString path = dir_.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return path;
    }
    // The tests rely on an empty string for a queue that does not exist.
    QString device(const QString& queue) const { return server_->deviceLine(queue); }

    QTemporaryDir dir_;
    static CupsServer* server_;
};
CupsServer* AddPrinterTest::server_ = nullptr;

// One queue goes through four runs, each starting from the device the run before left: made with
// the default port 9100, asked for again unchanged, refused when address and port differ, then
// changed with --replace.
TEST_F(AddPrinterTest, MakesTheQueueAndChangesOneThatPrintsElsewhereOnlyWithReplace) {
    CliRun r = addPrinter({QStringLiteral("LM50x"), QStringLiteral("127.0.0.1")});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("socket://127.0.0.1:9100\n"));
    EXPECT_EQ(device(QStringLiteral("LM50x")),
              QStringLiteral("device for LM50x: socket://127.0.0.1:9100"));

    // The same again is no change, so it needs no --replace.
    r = addPrinter({QStringLiteral("LM50x"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                    QStringLiteral("9100")});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();

    // Kept in a variable so that the refused run and the successful one differ in nothing but
    // --replace.
    const QStringList elsewhere = {QStringLiteral("LM50x"), QStringLiteral("127.0.0.2"),
                                   QStringLiteral("--port"), QStringLiteral("9101")};
    r = addPrinter(elsewhere);
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.contains(QStringLiteral("socket://127.0.0.1:9100")) &&
                r.err.contains(QStringLiteral("--replace")))
        << r.err.toStdString();
    EXPECT_EQ(r.out, QString());
    EXPECT_EQ(device(QStringLiteral("LM50x")),
              QStringLiteral("device for LM50x: socket://127.0.0.1:9100"));

    r = addPrinter(elsewhere + QStringList{QStringLiteral("--replace")});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("socket://127.0.0.2:9101\n"));
    EXPECT_EQ(device(QStringLiteral("LM50x")),
              QStringLiteral("device for LM50x: socket://127.0.0.2:9101"));
}

// A name with a comma is one queue, not lpstat's list: an existing "front,desk" is changed only
// with --replace, however the name is cased.
TEST_F(AddPrinterTest, ANameWithACommaIsGuardedLikeAnyOther) {
    const QString existing = QStringLiteral("device for front,desk: socket://127.0.0.1:9100");
    // ASSERT, because without the existing queue the refusals below would prove nothing.
    ASSERT_EQ(addPrinter({QStringLiteral("front,desk"), QStringLiteral("127.0.0.1")}).status, 0);
    ASSERT_EQ(device(QStringLiteral("front,desk")), existing);
    // CUPS compares queue names without regard to case. If Front,Desk were taken for a new name,
    // the run would silently move the existing front,desk to 127.0.0.9.
    for (const QString& name : {QStringLiteral("front,desk"), QStringLiteral("Front,Desk")}) {
        SCOPED_TRACE(name.toStdString());
        const CliRun r = addPrinter({name, QStringLiteral("127.0.0.9")});
        EXPECT_EQ(r.status, 2) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("--replace"))) << r.err.toStdString();
        EXPECT_EQ(device(QStringLiteral("front,desk")), existing);
    }
    const CliRun r =
        addPrinter({QStringLiteral("front,desk"), QStringLiteral("127.0.0.9"), "--replace"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(device(QStringLiteral("front,desk")),
              QStringLiteral("device for front,desk: socket://127.0.0.9:9100"));
}

// A scheduler without any queue answers "No destinations added."; that is no failure, and the
// first queue is made.
TEST_F(AddPrinterTest, MakesTheFirstQueueOnAnEmptyServer) {
    // A server of this test's own, because the shared one may already hold queues made by other
    // tests.
    CupsServer empty;
    ASSERT_TRUE(empty.ok()) << empty.errors().toStdString();
    const CliRun r =
        addPrinter({QStringLiteral("First"), QStringLiteral("127.0.0.1")}, empty.address());
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(empty.deviceLine(QStringLiteral("First")),
              QStringLiteral("device for First: socket://127.0.0.1:9100"));
}

TEST_F(AddPrinterTest, AttachesThePpdFile) {
    // The space in the file name checks that the path reaches lpadmin as one argument.
    const QString ppd = file(QStringLiteral("My Driver.ppd"), kMinimalPpd);
    const CliRun r = addPrinter(
        {QStringLiteral("WithDriver"), QStringLiteral("127.0.0.1"), QStringLiteral("--ppd"), ppd});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(QFile::exists(server_->ppdOf(QStringLiteral("WithDriver"))));
}

// Each refusal comes before lpadmin runs: no queue appears, and with CUPS_SERVER at a port
// where nothing listens the status is still 2, not lpadmin's 3.
TEST_F(AddPrinterTest, RefusesBadValuesBeforeAnythingRuns) {
    // The name "-x" stands after "--", so option parsing lets it through and the check of the name
    // itself has to refuse it. The ports 0 and 65536 lie just outside the range 1 to 65535.
    const struct {
        QStringList args;
        const char* says;
    } cases[] = {
        {{"-E", "127.0.0.1"}, "option"},
        {{"--", "-x", "127.0.0.1"}, "option"},
        {{"a b", "127.0.0.1"}, "a space"},
        {{"a/b", "127.0.0.1"}, "a slash (/)"},
        {{"a#b", "127.0.0.1"}, "a number sign (#)"},
        {{QString(128, u'n'), "127.0.0.1"}, "128 bytes"},
        {{"", "127.0.0.1"}, "No name"},
        {{"Good", "127.0.0.300"}, "IPv4"},
        {{"Good", "127.0.0.1 file:/x"}, "IPv4"},
        {{"Good", "127.0.0.1", "--port", "0"}, "--port"},
        {{"Good", "127.0.0.1", "--port", "65536"}, "--port"},
        {{"Good", "127.0.0.1", "--ppd", "/no/such/file.ppd"}, "no PPD file"},
        {{"Good"}, "NAME ADDRESS"},
        {{"Good", "127.0.0.1", "--bogus"}, "--bogus"},
    };
    // The whole listing is compared before and after, which would also show a queue made under a
    // name that none of the cases spells out.
    const QString before = server_->run(QStringLiteral("lpstat"), {QStringLiteral("-v")});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        // An empty string means the suite's scheduler, where a wrongly made queue would show up in
        // the listing. The closed address shows instead, by the status, whether anything tried to
        // reach a scheduler.
        for (const QString& server : {QString(), closedAddress()}) {
            const CliRun r = addPrinter(c.args, server);
            EXPECT_EQ(r.status, 2);
            EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.says))) << r.err.toStdString();
        }
    }
    // --port before the command is a print server's command port, not the printer's.
    const CliRun r = lumoCli({"--port", "9101", "add-printer", "Good", "127.0.0.1"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.contains(QStringLiteral("after the command"))) << r.err.toStdString();
    EXPECT_EQ(server_->run(QStringLiteral("lpstat"), {QStringLiteral("-v")}), before);
}

// Two failures share status 3: lpadmin rejects the PPD although the scheduler runs, and no
// scheduler answers at all. In both, standard output stays empty, so a script never reads a device
// address for a queue that was not made.
TEST_F(AddPrinterTest, LpadminFailureExitsThreeWithItsOwnWords) {
    const QString garbage = file(QStringLiteral("garbage.ppd"), "not a PPD\n");
    CliRun r = addPrinter(
        {QStringLiteral("Garbled"), QStringLiteral("127.0.0.1"), QStringLiteral("--ppd"), garbage});
    EXPECT_EQ(r.status, 3);
    EXPECT_TRUE(r.err.contains(QStringLiteral("Unable to open PPD"))) << r.err.toStdString();
    EXPECT_EQ(r.out, QString());
    EXPECT_EQ(device(QStringLiteral("Garbled")), QString());

    // No scheduler at CUPS_SERVER: the look-up of the queue fails first, naming the server,
    // and nothing is taken for a new queue.
    const QString nowhere = closedAddress();
    r = addPrinter({QStringLiteral("Nowhere"), QStringLiteral("127.0.0.1")}, nowhere);
    EXPECT_EQ(r.status, 3);
    EXPECT_TRUE(r.err.contains(QStringLiteral("printer queues of the CUPS server ") + nowhere))
        << r.err.toStdString();
    EXPECT_EQ(r.out, QString());
}

}  // namespace
