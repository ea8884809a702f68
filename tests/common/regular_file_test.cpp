// Files the tools read by name: a pipe or a device is refused before it is read, so it can
// neither block the reader nor feed it without end, and settings files have a size bound.
#include "regular_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <future>

#include "config.h"
#include "errors.h"
#include "ini.h"
#include "qt_print.h"
#include "sfunc.h"

namespace {

using lumo::FileOpening;

// Far longer than any of these reads takes; a reader stuck past it is a failure.
constexpr auto kBound = std::chrono::seconds(20);

class RegularFile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_EQ(mkfifo(QFile::encodeName(fifo()).constData(), 0600), 0);
        ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zero()));
    }
    QString fifo() const { return dir_.filePath(QStringLiteral("fifo.ini")); }
    QString zero() const { return dir_.filePath(QStringLiteral("zero.ini")); }
    QString file(const QString& name, qint64 size) const {
        QFile f(dir_.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.resize(size));
        return f.fileName();
    }

    // Runs read on a thread of its own; true when it ended within the bound. A reader still
    // stuck opening the pipe is then let go (a writer comes and leaves), so the test ends.
    bool endsInTime(const std::function<void()>& read) {
        auto done = std::async(std::launch::async, read);
        if (done.wait_for(kBound) == std::future_status::ready) return true;
        const int writer = ::open(QFile::encodeName(fifo()).constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
        done.wait();
        return false;
    }

    QTemporaryDir dir_;
};

TEST_F(RegularFile, OnlyARegularFileWithinTheBoundIsOpened) {
    struct Case {
        const char* name;
        QString path;
        qint64 maxBytes;
        FileOpening::Outcome outcome;
    };
    const Case cases[] = {
        {"pipe", fifo(), -1, FileOpening::NotRegular},
        {"device", zero(), -1, FileOpening::NotRegular},
        {"folder", dir_.path(), -1, FileOpening::NotRegular},
        {"missing", dir_.filePath(QStringLiteral("absent")), -1, FileOpening::Missing},
        {"one byte too large", file(QStringLiteral("big"), 1001), 1000, FileOpening::TooLarge},
        {"just fits", file(QStringLiteral("fits"), 1000), 1000, FileOpening::Opened},
        {"no bound", file(QStringLiteral("any"), 5000), -1, FileOpening::Opened},
    };
    for (const Case& c : cases) {
        FileOpening got;
        QFile f;
        ASSERT_TRUE(endsInTime([&] { got = lumo::openRegularFile(f, c.path, c.maxBytes); }))
            << c.name;
        EXPECT_EQ(got.outcome, c.outcome) << c.name;
        EXPECT_EQ(f.isOpen(), c.outcome == FileOpening::Opened) << c.name;
        if (c.outcome != FileOpening::Opened)
            EXPECT_TRUE(got.message.english().contains(c.path)) << c.name;
    }
}

// config.ini and the language files go through the INI reader: a pipe or device in their place
// reads as empty at once, and says why.
TEST_F(RegularFile, IniReaderRefusesPipesDevicesAndHugeFiles) {
    const QString huge = file(QStringLiteral("huge.ini"), lumo::kMaxSettingsFileBytes + 1);
    for (const QString& path : {fifo(), zero(), huge}) {
        lumo::IniFile ini;
        ASSERT_TRUE(endsInTime([&] { ini = lumo::IniFile::load(path); })) << qPrintable(path);
        EXPECT_TRUE(ini.sections().isEmpty()) << qPrintable(path);
        EXPECT_TRUE(ini.refusal().english().contains(path)) << qPrintable(path);
        try {
            lumo::Config::load(path);
            ADD_FAILURE() << qPrintable(path) << ": no error";
        } catch (const lumo::SettingError& e) {
            EXPECT_TRUE(e.message().contains(path)) << e.what();
        }
    }
    EXPECT_TRUE(
        lumo::IniFile::load(dir_.filePath(QStringLiteral("absent.ini"))).refusal().isEmpty());
}

// A language file that is a pipe or a device leaves the window with its built-in texts.
TEST_F(RegularFile, LanguageFileThatIsAPipeOrADeviceGivesNoTextAndDoesNotHang) {
    for (const QString& target : {fifo(), zero()}) {
        const QString main = dir_.filePath(QStringLiteral("main.ini"));
        QFile::remove(main);
        ASSERT_TRUE(QFile::link(target, main));
        QString text = QStringLiteral("unset");
        ASSERT_TRUE(endsInTime([&] {
            text = SFunc::Language_Msg(QStringLiteral("main"), QStringLiteral("ENG"),
                                       QStringLiteral("msg001"), dir_.path());
        })) << qPrintable(target);
        EXPECT_EQ(text, QString()) << qPrintable(target);
    }
}

}  // namespace
