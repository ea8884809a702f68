// lumo-cli maps the libraries of the MQTT link and of the CUPS look-up only for the commands that
// need them, and says so clearly when their module is missing; the window maps neither at start. What the dynamic loader reports
// (LD_DEBUG=libs) is the evidence: every object it maps is named there.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTemporaryDir>

#include "sim_process.h"

using lumo::test::SimProcess;

namespace {

struct LoaderReport {
    int status = -1;
    QByteArray out, err;
};

LoaderReport runCli(const QString& program, const QStringList& args) {
    static QTemporaryDir dir;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("libs"));
    // The password from the environment: no keychain is asked, whatever runs here.
    env.insert(QStringLiteral("LUMO_MQTT_PASSWORD"), QStringLiteral("modules-test"));
    p.setProcessEnvironment(env);
    p.start(
        program,
        QStringList{QStringLiteral("--config"), dir.filePath(QStringLiteral("none.ini"))} + args);
    p.closeWriteChannel();
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

// A loopback port where nothing listens.
QString closedBroker() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return QStringLiteral("127.0.0.1:%1").arg(probe.serverPort());
}

QStringList overMqtt() {
    return {QStringLiteral("--link"),         QStringLiteral("mqtt"),     QStringLiteral("--id"),
            QStringLiteral("dev1"),           QStringLiteral("--broker"), closedBroker(),
            QStringLiteral("get-system-info")};
}

// The libraries only the MQTT link (TLS comes with libmosquitto) and the CUPS look-up need.
// D-Bus is not among them: a sanitizer build keeps QtGui, which maps it.
const char* const kMqttOnly[] = {"lumo-mqtt", "libmosquitto", "libqt6keychain", "libssl"};
const char* const kCupsOnly[] = {"lumo-cups", "libcups", "libgnutls", "libavahi"};

TEST(CliModules, ANetworkQueryMapsNeitherTheMqttNorTheCupsLibraries) {
    SimProcess sim;
    ASSERT_TRUE(sim.ok());
    const LoaderReport r =
        runCli(QStringLiteral(LUMO_CLI),
               {QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                QString::number(sim.port()), QStringLiteral("get-system-info")});
    ASSERT_EQ(r.status, 0) << r.err.right(2000).constData();
    ASSERT_TRUE(r.err.contains("libQt6Network")) << "the loader reported nothing";
    for (const char* lib : kMqttOnly) EXPECT_FALSE(r.err.contains(lib)) << lib;
    for (const char* lib : kCupsOnly) EXPECT_FALSE(r.err.contains(lib)) << lib;
}

TEST(CliModules, TheMqttLinkLoadsItsModuleWhenUsed) {
    const LoaderReport r = runCli(QStringLiteral(LUMO_CLI), overMqtt());
    EXPECT_EQ(r.status, 3);  // the broker is not there, once the link is
    for (const char* lib : {"lumo-mqtt", "libmosquitto", "libqt6keychain"})
        EXPECT_TRUE(r.err.contains(lib)) << lib;
    for (const char* lib : kCupsOnly) EXPECT_FALSE(r.err.contains(lib)) << lib;
}

TEST(CliModules, AMissingModuleIsNamedAndTheCommandFailsAsALinkFailure) {
    // A copy of the program with no modules beside it and none installed.
    QTemporaryDir dir;
    const QString lonely = dir.filePath(QStringLiteral("bin/lumo-cli"));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("bin"))));
    ASSERT_TRUE(QFile::copy(QStringLiteral(LUMO_CLI), lonely));
    const LoaderReport r = runCli(lonely, overMqtt());
    EXPECT_EQ(r.status, 3);
    const QByteArray said = r.err.mid(r.err.lastIndexOf("lumo-cli: "));
    EXPECT_TRUE(said.contains("The MQTT part of this program (module lumo-mqtt"))
        << said.constData();
    EXPECT_TRUE(said.contains(dir.filePath(QStringLiteral("bin")).toUtf8())) << said.constData();
    EXPECT_TRUE(said.contains("Install the program again")) << said.constData();
}

TEST(WindowModules, TheWindowStartsWithoutTheMqttAndCupsLibraries) {
    QTemporaryDir dir;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("libs"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.setReadChannel(QProcess::StandardError);
    p.start(QStringLiteral(LUMO_CONFIG),
            {QStringLiteral("--config"), dir.filePath(QStringLiteral("config.ini"))});
    // Every library the program is linked with is mapped before its code runs.
    QByteArray err;
    while (!err.contains("transferring control") && p.waitForReadyRead(30000))
        err += p.readAllStandardError();
    p.kill();
    p.waitForFinished();
    ASSERT_TRUE(err.contains("transferring control")) << err.right(2000).constData();
    ASSERT_TRUE(err.contains("libQt6Widgets")) << "the loader reported nothing";
    for (const char* lib : kMqttOnly) EXPECT_FALSE(err.contains(lib)) << lib;
    for (const char* lib : kCupsOnly) EXPECT_FALSE(err.contains(lib)) << lib;
}

}  // namespace
