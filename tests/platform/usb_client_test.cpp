// The virtual USB port software: which file a [tools] usb_client value names, and starting a
// real program with it.
#include "usb_client.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>

#include "errors.h"

// Readable failure messages.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

// Creates missing folders on the way. A failed ASSERT leaves only this helper, not the calling
// test, which goes on without the file.
void writeFile(const QString& path, const QByteArray& data,
               QFile::Permissions extra = QFile::Permissions()) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(data);
    // Must be closed before the file is run: Linux refuses to execute a file still open for
    // writing.
    f.close();
    // Adds to the permissions the file already has. With the default argument nothing is added, so
    // the file stays without an execute bit.
    if (extra) f.setPermissions(f.permissions() | extra);
}

// The value, or the message key of the Error it gave.
struct Outcome {
    // Just one of the two is filled, so a row that expects a path also proves that there was no
    // error, and the other way round.
    QString path;
    QString error;
};
Outcome resolve(const QString& value, const QString& programDir, const QString& fallback) {
    try {
        return {lumo::resolveUsbClient(value, programDir, fallback), {}};
    } catch (const lumo::Error& e) {
        // Checked for each refusal, whatever its key: the user has to learn which setting to
        // correct.
        EXPECT_TRUE(e.message().contains(QLatin1String("[tools] usb_client"))) << e.what();
        return {{}, e.text().key()};
    }
}

}  // namespace

// The fallback counts only for an empty value: "tools/client" wins over a fallback of vhui64.exe.
// Relative paths are joined to the program folder and cleaned, so tools/../vhui32.exe comes back
// as vhui32.exe directly in that folder.
TEST(UsbClient, ValueFallbackAndProgramFolder) {
    QTemporaryDir program, elsewhere;
    const QString dir = program.path() + u'/';
    writeFile(dir + "vhui64.exe", "64");
    writeFile(dir + "vhui32.exe", "32");
    writeFile(dir + "tools/client", "c");
    writeFile(elsewhere.filePath("client"), "c");
    // Exists under the program folder but is no file, so a mere test for existence would wrongly
    // take it.
    QDir().mkpath(dir + "folder");
    // A relative value must not be looked up in the working folder.
    writeFile(QDir::currentPath() + "/usb_client_test_only_here", "c");
    // Runs however the test ends. The bare name is enough as long as the working folder stays the
    // same.
    const auto cleanup = qScopeGuard([] { QFile::remove("usb_client_test_only_here"); });

    struct Case {
        const char* name;
        QString value;
        QString fallback;
        QString path;
        QString error;
    };
    const Case cases[] = {
        {"empty, no default", "", "", "", "err_usb_client_unset"},
        {"empty, 64-bit Windows", "", lumo::windowsUsbClient(true), dir + "vhui64.exe", ""},
        {"empty, 32-bit Windows", "", lumo::windowsUsbClient(false), dir + "vhui32.exe", ""},
        {"relative", "tools/client", "vhui64.exe", dir + "tools/client", ""},
        {"relative with dots", "tools/../vhui32.exe", "", dir + "vhui32.exe", ""},
        {"absolute", elsewhere.filePath("client"), "vhui64.exe", elsewhere.filePath("client"), ""},
        {"missing", "nothing.exe", "", "", "err_usb_client_missing"},
        {"missing default", "", "vhui-none.exe", "", "err_usb_client_missing"},
        {"only in the working folder", "usb_client_test_only_here", "", "",
         "err_usb_client_missing"},
        {"a folder", "folder", "", "", "err_usb_client_missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome got = resolve(c.value, dir, c.fallback);
        EXPECT_EQ(got.path, c.path);
        EXPECT_EQ(got.error, c.error);
    }
}

// The program folder comes without a final slash here and with one in the table above, so both
// forms must join properly.
TEST(UsbClient, MissingFileIsNamedInTheMessage) {
    QTemporaryDir program;
    try {
        lumo::resolveUsbClient("sub/none.exe", program.path(), {});
        FAIL() << "no error";
    } catch (const lumo::Error& e) {
        EXPECT_TRUE(
            e.message().contains(QDir::toNativeSeparators(program.filePath("sub/none.exe"))))
            << e.what();
    }
}

#ifndef _WIN32
// A program whose path a shell would split at the blank and the semicolon and choke on at the
// quote: it must start as it is, with no arguments.
TEST(UsbClient, StartsTheProgramItselfWithoutAShell) {
    QTemporaryDir dir;
    const QString client = dir.filePath("a b;c/client's $x.sh");
    const QString ran = dir.filePath("ran");
    // The script writes the number of arguments it got, so the file shows both that it ran and
    // what it was given.
    writeFile(client, QStringLiteral("#!/bin/sh\necho \"$#\" > '%1'\n").arg(ran).toUtf8(),
              QFile::ExeOwner);

    lumo::startUsbClient(client);

    // Starting does not tell when the script has run, so its output file is polled every 20 ms for
    // up to 20 seconds.
    QDeadlineTimer limit(20000);
    while (!QFile::exists(ran) && !limit.hasExpired()) QThread::msleep(20);
    QFile f(ran);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "the program did not run";
    EXPECT_EQ(f.readAll().trimmed(), "0");
}

// The file is written without an execute bit, so the system refuses to start it, and that must
// surface as an Error naming the file.
TEST(UsbClient, AFileThatCannotRunIsReported) {
    QTemporaryDir dir;
    const QString notAProgram = dir.filePath("readme.txt");
    writeFile(notAProgram, "text");
    try {
        lumo::startUsbClient(notAProgram);
        FAIL() << "no error";
    } catch (const lumo::Error& e) {
        EXPECT_EQ(e.text().key(), "err_usb_client_start");
        EXPECT_TRUE(e.message().contains(notAProgram)) << e.what();
    }
}
#endif
