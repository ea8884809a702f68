// The Update page against a simulated print server: the local update's refusals, messages and
// the bytes that arrive, the progress bar of a long upload, and the online update against the
// simulator's update server.
#include "update_page/update_page.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <optional>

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

}  // namespace
