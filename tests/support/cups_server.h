#pragma once
// A private CUPS scheduler for tests: cupsd as a child process on a free loopback port, its
// configuration, queues, spool and logs in a temporary folder, so the system's CUPS is never
// touched. Point CUPS_SERVER at address() to reach it.
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

namespace lumo::test {

// A PPD file small enough to read at a glance that CUPS still takes.
inline constexpr char kMinimalPpd[] =
    "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n"
    "*LanguageVersion: English\n*LanguageEncoding: ISOLatin1\n*PCFileName: \"LUMOTEST.PPD\"\n"
    "*Manufacturer: \"Lumo\"\n*Product: \"(Lumo Test)\"\n*ModelName: \"Lumo Test\"\n"
    "*ShortNickName: \"Lumo Test\"\n*NickName: \"Lumo Test\"\n*PSVersion: \"(3010.000) 0\"\n"
    "*OpenUI *PageSize/Media Size: PickOne\n*DefaultPageSize: A4\n"
    "*PageSize A4/A4: \"<</PageSize[595 842]>>setpagedevice\"\n*CloseUI: *PageSize\n"
    "*DefaultPageRegion: A4\n*PageRegion A4/A4: \"<</PageSize[595 842]>>setpagedevice\"\n"
    "*DefaultImageableArea: A4\n*ImageableArea A4/A4: \"0 0 595 842\"\n"
    "*DefaultPaperDimension: A4\n*PaperDimension A4/A4: \"595 842\"\n";

class CupsServer {
public:
    CupsServer() {
        const QString cupsd = findProgram(QStringLiteral("cupsd"));
        if (cupsd.isEmpty()) {
            errors_ = QStringLiteral("cupsd not found: install cups (scripts/setup.sh does)");
            return;
        }
        // A port free a moment ago may be taken by the time cupsd binds it: try a few.
        for (int attempt = 0; attempt < 5 && port_ == 0; ++attempt) start(cupsd, freePort());
    }
    ~CupsServer() {
        if (proc_.state() == QProcess::NotRunning) return;
        proc_.terminate();
        if (!proc_.waitForFinished(10000)) {
            proc_.kill();
            proc_.waitForFinished(5000);
        }
    }
    CupsServer(const CupsServer&) = delete;
    CupsServer& operator=(const CupsServer&) = delete;

    bool ok() const { return port_ > 0; }
    QString errors() const { return errors_; }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }
    // The system's environment with CUPS_SERVER naming this scheduler and the C locale.
    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("CUPS_SERVER"), address());
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        return env;
    }
    // Names this scheduler to every CUPS program this process starts from now on (and reads
    // their words in the C locale), until forget().
    void useForThisProcess() const {
        if (ok()) qputenv("CUPS_SERVER", address().toLatin1());
        qputenv("LC_ALL", "C");
    }
    static void forget() { qunsetenv("CUPS_SERVER"); }
    // The PPD file the scheduler keeps for queue name; missing when it has none.
    QString ppdOf(const QString& name) const {
        return dir_.filePath(QStringLiteral("ppd/%1.ppd").arg(name));
    }
    // The line lpstat -v prints for queue name here (empty when there is no such queue), picked
    // from the whole list: lpstat would read a name with a comma as a list of names.
    QString deviceLine(const QString& name) const {
        const QString prefix = QStringLiteral("device for %1: ").arg(name);
        for (const QString& line :
             run(QStringLiteral("lpstat"), {QStringLiteral("-v")}).split(u'\n'))
            if (line.startsWith(prefix)) return line.trimmed();
        return {};
    }
    // Runs a CUPS client program against this scheduler; its standard output.
    QString run(const QString& program, const QStringList& args) const {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(findProgram(program), args);
        p.waitForFinished(30000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    static QString findProgram(const QString& name) {
        const QString onPath = QStandardPaths::findExecutable(name);
        if (!onPath.isEmpty()) return onPath;
        return QStandardPaths::findExecutable(
            name, {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin"),
                   QStringLiteral("/sbin")});
    }

private:
    static quint16 freePort() {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }

    QString path(const QString& name) const { return dir_.filePath(name); }

    void write(const QString& name, const QString& text) const {
        QFile f(path(name));
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(text.toUtf8());
    }

    // As root cupsd drops to User for its helpers; as anyone else it runs as that user.
    static QString accountLines() {
        if (geteuid() == 0) return QStringLiteral("User lp\nGroup lp\nSystemGroup root\n");
        const passwd* user = getpwuid(geteuid());
        const group* grp = getgrgid(getegid());
        const QString u = user ? QString::fromLocal8Bit(user->pw_name) : QString();
        const QString g = grp ? QString::fromLocal8Bit(grp->gr_name) : QString();
        return QStringLiteral("User %1\nGroup %2\nSystemGroup %2\n").arg(u, g);
    }

    void writeConfiguration(quint16 port) const {
        for (const char* sub : {"spool", "cache", "state", "log", "ppd"})
            QDir(dir_.path()).mkpath(sub);
        // Anyone on this machine may manage queues: tests run as root and as users alike.
        write(QStringLiteral("cupsd.conf"),
              QStringLiteral("Listen 127.0.0.1:%1\n"
                             "LogLevel warn\nBrowsing Off\nWebInterface No\n"
                             "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                             "<Policy default>\n  <Limit All>\n    Order deny,allow\n"
                             "  </Limit>\n</Policy>\n")
                  .arg(port));
        write(QStringLiteral("cups-files.conf"),
              QStringLiteral("ServerRoot %1\nRequestRoot %1/spool\nTempDir %1/spool\n"
                             "CacheDir %1/cache\nStateDir %1/state\nPrintcap %1/printcap\n"
                             "AccessLog %1/log/access_log\nErrorLog %1/log/error_log\n"
                             "PageLog %1/log/page_log\n")
                      .arg(dir_.path()) +
                  accountLines());
    }

    void start(const QString& cupsd, quint16 port) {
        writeConfiguration(port);
        proc_.setProcessChannelMode(QProcess::MergedChannels);
        proc_.start(cupsd, {QStringLiteral("-f"), QStringLiteral("-c"), path("cupsd.conf"),
                            QStringLiteral("-s"), path("cups-files.conf")});
        if (!proc_.waitForStarted()) {
            errors_ = QStringLiteral("cupsd did not start: ") + proc_.errorString();
            return;
        }
        const QString lpstat = findProgram(QStringLiteral("lpstat"));
        const QString at = QStringLiteral("127.0.0.1:%1").arg(port);
        const QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired() && proc_.state() == QProcess::Running) {
            QProcess probe;
            probe.start(lpstat, {QStringLiteral("-h"), at, QStringLiteral("-r")});
            probe.waitForFinished(10000);
            if (probe.readAllStandardOutput().contains("scheduler is running")) {
                port_ = port;
                return;
            }
            proc_.waitForFinished(100);  // returns at once should cupsd end
        }
        errors_ = QStringLiteral("cupsd on %1 did not come up: %2")
                      .arg(at, QString::fromLocal8Bit(proc_.readAll()));
        proc_.kill();
        proc_.waitForFinished(5000);
    }

    QTemporaryDir dir_;
    QProcess proc_;
    quint16 port_ = 0;
    QString errors_;
};

}  // namespace lumo::test
