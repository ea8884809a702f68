// The Update page against a simulated print server: the local update's refusals, messages and
// the bytes that arrive, the progress bar of a long upload, and the online update against the
// simulator's update server.
#include "update_page/update_page.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>
#include <optional>
#include <utility>

#include "message.h"
#include "scripted_peer.h"
#include "sim_fixture.h"

using namespace pagetest;

namespace {

QByteArray randomBytes(qsizetype n, quint32 seed) {
    QByteArray data(n, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    for (char& c : data) c = char(gen.bounded(256));
    return data;
}

QString sha256(const QByteArray& data) {
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

class UpdatePageTest : public PageFixture<UpdatePage> {
protected:
    QTemporaryDir files;

    QString writeFile(const QString& name, const QByteArray& data) {
        const QString path = files.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        return path;
    }
    std::optional<QJsonObject> lastUpdate() {
        const QJsonValue v = sim->state().value(QStringLiteral("last_update"));
        if (!v.isObject()) return std::nullopt;
        return v.toObject();
    }
    QStringList log() {
        return get<QPlainTextEdit>("mmo_http")->toPlainText().split(u'\n', Qt::SkipEmptyParts);
    }

    // The online update's world: a firmware folder with a.bin and b.bin, the simulator serving
    // it from its update server with these switches, and the page pointed at that server.
    QTemporaryDir firmware;
    QByteArray a = randomBytes(100000, 1), b = randomBytes(54321, 2);
    void startOnline(QStringList switches, bool withFiles = true) {
        if (withFiles) {
            writeTo(firmware.filePath("a.bin"), a);
            writeTo(firmware.filePath("b.bin"), b);
        }
        start(QStringList{"--update-server", "--http-port", "0", "--firmware", firmware.path()} +
              switches);
        ctx->settings.updateHost = QStringLiteral("127.0.0.1");
        ctx->settings.updatePort = sim->httpPort();
    }
    static void writeTo(const QString& path, const QByteArray& data) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    static QString line(const char* key, QStringList args = {}) {
        return lumo::Message(key, std::move(args)).english();
    }
    QStringList downloadLines(const char* name, const QByteArray& data) {
        return {line("upd_downloading", {name, QString::number(data.size())}),
                line("upd_downloaded", {QString::number(data.size())}),
                line("upd_crc", {QString::number(lumo::get_crc(
                                    reinterpret_cast<const uint8_t*>(data.constData()),
                                    int32_t(data.size())))})};
    }
    QStringList closing() { return {line("upd_rule"), line("upd_finished")}; }
    // The closing line of a run in which the device did not take every file.
    static QString summary(int took, const char* notTaken) {
        return line("upd_summary", {QString::number(took), "2", notTaken});
    }
    // How many downloads the simulator served.
    int downloads() { return int(sim->output().filter(QStringLiteral("http GET")).size()); }
};

// Every way the local update stops before or after sending, and what reached the device.
TEST_F(UpdatePageTest, LocalUpdateRefusalsMessagesAndWhatTheDeviceGot) {
    const QByteArray data = randomBytes(10000, 7);
    enum class Path { Good, Empty, Missing };
    enum class Arrived { Nothing, Refused, Taken };
    struct Case {
        const char* name;
        QStringList simOptions;
        bool ready;
        int way;
        int answer;
        Path path;
        QStringList boxes;
        Arrived arrived;
    };
    const Case cases[] = {
        {"not ready", {}, false, lumo::kWayNet, SFunc::kOk, Path::Good, {}, Arrived::Nothing},
        {"mqtt", {}, true, lumo::kWayMqtt, SFunc::kOk, Path::Good, {"msg022:0"}, Arrived::Nothing},
        {"cancel", {}, true, lumo::kWayNet, SFunc::kCancel, Path::Good, {"msg013:2"},
         Arrived::Nothing},
        {"empty path", {}, true, lumo::kWayNet, SFunc::kOk, Path::Empty, {"msg013:2", "msg014:1"},
         Arrived::Nothing},
        {"missing file", {}, true, lumo::kWayNet, SFunc::kOk, Path::Missing,
         {"msg013:2", "msg015:1"}, Arrived::Nothing},
        {"announcement refused", {"--refuse-updates"}, true, lumo::kWayNet, SFunc::kOk,
         Path::Good, {"msg013:2", "msg016:1"}, Arrived::Nothing},
        {"transfer refused", {"--refuse-transfers"}, true, lumo::kWayNet, SFunc::kOk, Path::Good,
         {"msg013:2", "msg016:1"}, Arrived::Refused},
        {"binary answer", {"--garbage"}, true, lumo::kWayNet, SFunc::kOk, Path::Good,
         {"msg013:2", "msg031:1"}, Arrived::Nothing},
        {"answer without result", {"--omit", "result"}, true, lumo::kWayNet, SFunc::kOk,
         Path::Good, {"msg013:2", "msg031:1"}, Arrived::Nothing},
        {"success", {}, true, lumo::kWayNet, SFunc::kOk, Path::Good, {"msg013:2", "msg017:1"},
         Arrived::Taken},
    };
    const QString good = writeFile(QStringLiteral("fw 1.bin"), data);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.simOptions);
        ctx->ready = c.ready;
        ctx->way = c.way;
        boxes.question = c.answer;
        edit("edt_filename")
            ->setText(c.path == Path::Good    ? good
                      : c.path == Path::Empty ? QString()
                                              : files.filePath(QStringLiteral("none.bin")));
        click("btn9");
        EXPECT_EQ(boxes.keys(), c.boxes);
        const auto last = lastUpdate();
        ASSERT_EQ(last.has_value(), c.arrived != Arrived::Nothing);
        if (last) {
            EXPECT_EQ(last->value("filename"), "fw 1.bin");
            EXPECT_EQ(last->value("size"), double(data.size()));
            EXPECT_EQ(last->value("sha256"), sha256(data));
            EXPECT_EQ(last->value("ok"), c.arrived == Arrived::Taken);
        }
        boxes.clear();
    }
}

// A long upload moves the bar through rising values up to the file's size, and the bar is gone
// once the update has ended.
TEST_F(UpdatePageTest, ProgressBarRisesDuringALongUpload) {
    const QByteArray data = randomBytes(16 << 20, 11);
    start();
    edit("edt_filename")->setText(writeFile(QStringLiteral("big.bin"), data));
    auto* bar = get<QProgressBar>("pgb_progress");
    QList<int> values;
    QList<bool> shown;
    QObject::connect(bar, &QProgressBar::valueChanged, [&](int v) {
        if (bar->maximum() != data.size()) return;
        values << v;
        shown << bar->isVisible();
    });
    ctx->mainWindow()->show();
    click("btn9");
    EXPECT_EQ(boxes.keys(), (QStringList{"msg013:2", "msg017:1"}));
    ASSERT_GE(values.size(), 4);
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    EXPECT_GT(values.first(), 0);
    EXPECT_LT(values.first(), data.size());
    EXPECT_EQ(values.last(), data.size());
    EXPECT_FALSE(shown.contains(false));
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(lastUpdate()->value("sha256"), sha256(data));
}

// The runs of the online update that end normally: each file's lines follow its own download
// and replies, and the run closes with the finished lines when the device took every file, with
// a line naming those it did not take otherwise.
TEST_F(UpdatePageTest, OnlineRunsWriteEachFilesLinesAndTheClosingLines) {
    const QString fetching = line("upd_fetching");
    const QString two = line("upd_count", {"2"});
    struct Case {
        const char* name;
        QStringList switches;
        bool ready;
        QStringList expected;
        QStringList boxes;
        const char* lastSent;  // the file the device holds last, or nullptr for none
    };
    const QStringList aLines = downloadLines("a.bin", a), bLines = downloadLines("b.bin", b);
    const Case cases[] = {
        {"both files", {}, true,
         QStringList{fetching, two} + aLines + QStringList{line("upd_file_done", {"a.bin"})} +
             bLines + QStringList{line("upd_file_done", {"b.bin"})} + closing(),
         {"?" + line("upd_question", {"a.bin, b.bin"}) + ":2"}, "b.bin"},
        {"first file's size wrong", {"--wrong-size", "a.bin"}, true,
         QStringList{fetching, two,
                     line("upd_downloading", {"a.bin", QString::number(a.size() + 1)}),
                     line("upd_length_differs")} +
             bLines + QStringList{line("upd_file_done", {"b.bin"}), summary(1, "a.bin")},
         {"?" + line("upd_question", {"a.bin, b.bin"}) + ":2"}, "b.bin"},
        {"second file's sum wrong", {"--wrong-crc", "b.bin"}, true,
         QStringList{fetching, two} + aLines + QStringList{line("upd_file_done", {"a.bin"})} +
             QStringList{bLines[0], bLines[1], line("upd_bad_crc", {"b.bin"}),
                         summary(1, "b.bin")},
         {"?" + line("upd_question", {"a.bin, b.bin"}) + ":2"}, "a.bin"},
        {"not connected", {}, false,
         QStringList{fetching, two} + aLines + QStringList{line("upd_not_connected")} + bLines +
             QStringList{line("upd_not_connected"), summary(0, "a.bin, b.bin")},
         {}, nullptr},
        {"device refuses", {"--refuse-updates"}, true,
         QStringList{fetching, two} + aLines +
             QStringList{line("upd_announce_refused", {"a.bin"})} + bLines +
             QStringList{line("upd_announce_refused", {"b.bin"}), summary(0, "a.bin, b.bin")},
         {"?" + line("upd_question", {"a.bin, b.bin"}) + ":2"}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startOnline(c.switches);
        ctx->ready = c.ready;
        click("btn_auto_update");
        EXPECT_EQ(log(), c.expected);
        EXPECT_EQ(boxes.keys(), c.boxes);
        EXPECT_EQ(downloads(), 2);
        const auto last = lastUpdate();
        ASSERT_EQ(last.has_value(), c.lastSent != nullptr);
        if (last) {
            EXPECT_EQ(last->value("filename"), c.lastSent);
            EXPECT_EQ(last->value("sha256"), sha256(c.lastSent == QLatin1String("a.bin") ? a : b));
            EXPECT_EQ(last->value("ok"), true);
        }
        boxes.clear();
    }
}

// Runs that end early: nothing to do, an unusable reply, a question declined, a server error.
// None sends anything to the device.
TEST_F(UpdatePageTest, OnlineRunsThatEndEarlySendNothing) {
    struct Case {
        const char* name;
        QStringList switches;
        bool withFiles;
        int answer;
        QStringList expected;
        QStringList boxKinds;  // kinds of the boxes shown, in order
    };
    const Case cases[] = {
        {"nothing to update", {}, false, SFunc::kOk,
         {line("upd_fetching"), line("upd_none")}, {}},
        {"reply is no JSON", {"--not-json"}, true, SFunc::kOk,
         {line("upd_fetching"), line("upd_not_json")}, {}},
        // Asked before any download, so no line claims an update the user then declines.
        {"question declined", {}, true, SFunc::kCancel,
         {line("upd_fetching"), line("upd_count", {"2"}), line("upd_declined")},
         {"2"}},
        {"download fails", {"--http-error", "500"}, true, SFunc::kOk,
         {line("upd_fetching"), line("upd_count", {"2"}),
          line("upd_downloading", {"a.bin", QString::number(a.size())})},
         {"2", "4"}},
        {"update information fails", {"--info-http-error", "503"}, true, SFunc::kOk,
         {line("upd_fetching")}, {"0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startOnline(c.switches, c.withFiles);
        boxes.question = c.answer;
        click("btn_auto_update");
        EXPECT_EQ(log(), c.expected);
        QStringList kinds;
        for (const auto& r : boxes.shown()) kinds << QString::number(r.kind);
        EXPECT_EQ(kinds, c.boxKinds);
        if (c.answer == SFunc::kCancel) {
            EXPECT_EQ(downloads(), 0);
        }
        EXPECT_FALSE(lastUpdate().has_value());
        boxes.clear();
    }
}

// A download that stalls: the page's Cancel button ends it while every other control stays
// deaf, and without Cancel the stall limit ends it with the error box.
TEST_F(UpdatePageTest, AStalledDownloadEndsOnCancelOrAtTheStallLimit) {
    startOnline({"--stall-after", "1000"});
    ctx->mainWindow()->resize(page->size());
    ctx->mainWindow()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(ctx->mainWindow()));
    auto* bar = get<QProgressBar>("pgb_progress");
    auto* cancel = get<QPushButton>("btn_cancel");
    int localClicks = 0;
    QObject::connect(get<QPushButton>("btn9"), &QPushButton::clicked, [&] { ++localClicks; });
    // The first bytes have come and the rest never will: press Update, then Cancel, as a user
    // would while the page waits.
    bool pressed = false;
    QObject::connect(bar, &QProgressBar::valueChanged, [&](int v) {
        if (v < 1000 || std::exchange(pressed, true)) return;
        // Through the window, as the windowing system delivers a click.
        QTimer::singleShot(0, [&] {
            QWidget* window = ctx->mainWindow();
            for (QWidget* button : {static_cast<QWidget*>(get<QPushButton>("btn9")),
                                    static_cast<QWidget*>(cancel)})
                QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                                  button->mapTo(window, button->rect().center()));
        });
    });
    click("btn_auto_update");
    EXPECT_EQ(log(), (QStringList{line("upd_fetching"), line("upd_count", {"2"}),
                                  line("upd_downloading", {"a.bin", QString::number(a.size())}),
                                  line("upd_cancelled")}));
    EXPECT_EQ(localClicks, 0);
    EXPECT_EQ(boxes.keys(), QStringList{"?" + line("upd_question", {"a.bin, b.bin"}) + ":2"});
    EXPECT_FALSE(cancel->isVisible());

    QObject::disconnect(bar, nullptr, nullptr, nullptr);
    ctx->settings.updateStallTimeoutMs = 300;
    boxes.clear();
    click("btn_auto_update");
    ASSERT_EQ(boxes.keys(),
              (QStringList{"?" + line("upd_question", {"a.bin, b.bin"}) + ":2", "error:4"}));
    EXPECT_TRUE(boxes.shown()[1].text.contains(QStringLiteral("0.3 s")))
        << boxes.shown()[1].text.toStdString();
    EXPECT_EQ(log().size(), 3);
    EXPECT_FALSE(lastUpdate().has_value());
}

// Whatever the page waits for, the update information or a download, its Cancel button and Esc
// end the wait at once with the cancelled line, no error box, and the page ready for the next
// run. The information request shows the progress row with Cancel as soon as it starts.
TEST_F(UpdatePageTest, CancelAndEscEndTheInformationRequestAndDownloads) {
    enum class Stalls { Information, Download };
    enum class Press { Cancel, Esc };
    struct Case {
        const char* name;
        Stalls stalls;
        Press press;
    };
    const Case cases[] = {
        {"information request, Cancel", Stalls::Information, Press::Cancel},
        {"information request, Esc", Stalls::Information, Press::Esc},
        {"download, Esc", Stalls::Download, Press::Esc},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An update server that never answers: its accept queue is full, so the request hangs.
        lumo::test::FullListener silent;
        const bool information = c.stalls == Stalls::Information;
        startOnline(information ? QStringList{} : QStringList{"--stall-after", "1000"});
        if (information) ctx->settings.updatePort = silent.port();
        // Only a press ends the wait within the test's bounds.
        ctx->settings.updateStallTimeoutMs = 30000;
        ctx->mainWindow()->resize(page->size());
        ctx->mainWindow()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(ctx->mainWindow()));
        auto* label = get<QLabel>("lbl_progress");
        auto* bar = get<QProgressBar>("pgb_progress");
        auto* cancel = get<QPushButton>("btn_cancel");
        const QString waiting =
            line("upd_progress_info", {QStringLiteral("127.0.0.1:%1").arg(silent.port())});
        // Pressed once the row offers Cancel (for a download, once its first bytes came), as
        // the windowing system delivers a key or a click.
        bool pressed = false, rowShown = false;
        QTimer watch;
        watch.setInterval(10);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (pressed || !cancel->isVisible() || !cancel->isEnabled()) return;
            if (!information && bar->value() < 1000) return;
            pressed = true;
            rowShown = label->isVisible() && bar->isVisible() &&
                       (!information || label->text() == waiting);
            QWindow* window = ctx->mainWindow()->windowHandle();
            if (c.press == Press::Esc)
                QTest::keyClick(window, Qt::Key_Escape);
            else
                QTest::mouseClick(window, Qt::LeftButton, {},
                                  cancel->mapTo(ctx->mainWindow(), cancel->rect().center()));
        });
        watch.start();
        click("btn_auto_update");
        watch.stop();
        EXPECT_TRUE(pressed);
        EXPECT_TRUE(rowShown) << label->text().toStdString();
        if (information) {
            EXPECT_EQ(log(), (QStringList{line("upd_fetching"), line("upd_info_cancelled")}));
            EXPECT_EQ(boxes.keys(), QStringList{});
        } else {
            EXPECT_EQ(log(),
                      (QStringList{line("upd_fetching"), line("upd_count", {"2"}),
                                   line("upd_downloading", {"a.bin", QString::number(a.size())}),
                                   line("upd_cancelled")}));
        }
        EXPECT_FALSE(cancel->isVisible());
        EXPECT_FALSE(bar->isVisible());
        EXPECT_FALSE(lastUpdate().has_value());
        if (information) {
            // The same page runs the next update to its end.
            ctx->settings.updatePort = sim->httpPort();
            click("btn_auto_update");
            EXPECT_EQ(log().mid(log().size() - 2), closing());
            ASSERT_TRUE(lastUpdate().has_value());
            EXPECT_EQ(lastUpdate()->value("filename"), "b.bin");
        }
        boxes.clear();
    }
}

// The online update needs a link the firmware routines can reach: over MQTT it says so in words
// of its own and fetches nothing.
TEST_F(UpdatePageTest, OnlineUpdateOverMqttSaysItNeedsTheNetworkOrUsb) {
    startOnline({});
    ctx->way = lumo::kWayMqtt;
    click("btn_auto_update");
    EXPECT_EQ(boxes.keys(), QStringList{"?" + line("upd_online_mqtt") + ":0"});
    EXPECT_TRUE(log().isEmpty());
    EXPECT_EQ(downloads(), 0);
}

// "..." opens the file dialog; a chosen file's full path replaces the box, a cancel keeps it.
TEST_F(UpdatePageTest, FileDialogFillsThePathOnlyWhenAFileIsChosen) {
    start();
    const QString chosen = writeFile(QStringLiteral("chosen.bin"), "x");
    for (const bool accept : {false, true}) {
        SCOPED_TRACE(accept);
        edit("edt_filename")->setText(QStringLiteral("before"));
        QTimer poll;
        poll.setInterval(20);
        const QDeadlineTimer limit(10000);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog) return;
            EXPECT_EQ(dialog->objectName(), "dlgOpen1");
            if (!accept) return dialog->reject();
            // As a user types the name into the dialog's own box.
            dialog->setDirectory(files.path());
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (!name) return;
            name->setText(QFileInfo(chosen).fileName());
            if (dialog->selectedFiles() != QStringList{chosen} && !limit.hasExpired()) return;
            static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
        });
        poll.start();
        click("btn8");
        poll.stop();
        EXPECT_EQ(edit("edt_filename")->text(), accept ? QDir::toNativeSeparators(chosen) : "before");
    }
}

}  // namespace
