// The discovery listeners under a flood: the window's, with its discovery dialog open, and
// lumo-cli discover's. Each must go on turning its event loop, list every valid sender and
// nothing else, and hold no more memory for the datagrams it dropped.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <atomic>
#include <cstdio>
#include <optional>
#include <thread>

#include "announcement_flood.h"
#include "discovery.h"
#include "proc_status.h"
#include "window_support.h"

namespace {

using lumo::test::AnnouncementFlood;
using uitest::waitUntil;

#if defined(__SANITIZE_ADDRESS__)
// Instrumented code takes every datagram several times slower; the flood is lighter, and memory
// figures mean nothing there.
constexpr qint64 kDatagrams = 20000;
constexpr bool kBoundMemory = false;
#else
constexpr qint64 kDatagrams = 100000;
constexpr bool kBoundMemory = true;
#endif
// Resident memory a flood may add: the listener keeps nothing of a datagram it dropped, so this
// is room for allocator slack, not for the flood.
constexpr qint64 kMaxGrowthKiB = 64 * 1024;

AnnouncementFlood::Plan plan(quint16 port) {
    AnnouncementFlood::Plan p;
    p.port = port;
    p.validSenders = 40;
    p.damagedSenders = 260;
    p.datagrams = kDatagrams;
    p.most = 100 * kDatagrams;
    return p;
}

// The flood on a thread of its own, from construction until stop() (and at least
// plan.datagrams); running() turns false when it ran out by itself.
class FloodThread {
public:
    explicit FloodThread(AnnouncementFlood& flood)
        : thread_([this, &flood] {
              sent_ = flood.run(&stop_);
              running_ = false;
          }) {}
    ~FloodThread() { stop(); }
    qint64 stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        return sent_;
    }
    bool running() const { return running_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<bool> running_{true};
    qint64 sent_ = 0;
    std::thread thread_;
};

QStringList listedAddresses(const lumo::DeviceList& list) {
    QStringList out;
    for (const lumo::DeviceEntry& e : list.entries()) out.append(e.address);
    return out;
}

QStringList sorted(QStringList l) {
    l.sort();
    return l;
}

class FloodTest : public uitest::WindowTest {};

TEST_F(FloodTest, WindowListsEveryValidSenderWhileTheFloodGoesOn) {
    auto w = makeWindow();
    ASSERT_NE(w->discoveryPort(), 0);
    AnnouncementFlood flood(plan(w->discoveryPort()));
    ASSERT_TRUE(flood.error().isEmpty()) << flood.error().toStdString();
    const QStringList valid = flood.validAddresses();

    uitest::ModalDriver driver;
    QStringList shown;
    // The flood starts once the window stands, so its memory is measured from there.
    std::optional<FloodThread> thread;
    qint64 before = 0;
    driver.expect(QStringLiteral("conn_type"), [&](QDialog* d) {
        before = lumo::test::statusKiB("VmRSS");
        thread.emplace(flood);
        uitest::pickLink("rb_network")(d);
    });
    driver.expect(
        QStringLiteral("wait_net"),
        [&](QDialog* d) {
            auto* list = uitest::child<QComboBox>(d, "cbb_device_ip");
            for (int i = 0; i < list->count(); ++i) shown.append(list->itemText(i));
            list->hidePopup();
            d->reject();
        },
        [&](QDialog* d) {
            auto* list = uitest::child<QComboBox>(d, "cbb_device_ip");
            for (const QString& a : valid)
                if (list->findText(a) < 0) return false;
            return true;
        });
    w->show();
    // The dialog's own timer fills the list and the driver's timer reads it: both run only if
    // the event loop turns while datagrams keep coming.
    ASSERT_TRUE(waitUntil([&] { return driver.done() || (thread && !thread->running()); }, 60000));
    ASSERT_TRUE(thread.has_value());
    EXPECT_TRUE(thread->running()) << "the dialog listed the senders only after the flood";
    const qint64 sent = thread->stop();
    const qint64 after = lumo::test::statusKiB("VmRSS");
    ASSERT_TRUE(waitUntil([&] { return driver.done() && !QApplication::activeModalWidget(); }));

    EXPECT_GE(sent, kDatagrams);
    std::printf("window: %lld datagrams, resident growth %lld KiB\n", static_cast<long long>(sent),
                static_cast<long long>(after - before));
    EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join(u' ').toStdString();
    EXPECT_EQ(sorted(shown), sorted(valid));
    EXPECT_EQ(sorted(listedAddresses(w->deviceList())), sorted(valid));
    for (const lumo::DeviceEntry& e : w->deviceList().entries())
        EXPECT_EQ(e.name, AnnouncementFlood::name(int(valid.indexOf(e.address))));
    if (kBoundMemory) {
        EXPECT_LT(after - before, kMaxGrowthKiB);
    }
}

// A port lumo-cli can bind a moment later.
quint16 freeDiscoveryPort() {
    QUdpSocket s;
    s.bind(QHostAddress::AnyIPv4, 0, QAbstractSocket::DontShareAddress);
    return s.localPort();
}

TEST(FloodCli, DiscoverListsEveryValidSenderOnceAndKeepsListening) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const quint16 port = freeDiscoveryPort();
    AnnouncementFlood flood(plan(port));
    ASSERT_TRUE(flood.error().isEmpty()) << flood.error().toStdString();
    const QStringList valid = flood.validAddresses();

    QProcess cli;
    cli.start(QStringLiteral(LUMO_CLI),
              {QStringLiteral("--config"), dir.filePath(QStringLiteral("config.ini")),
               QStringLiteral("--port"), QString::number(port), QStringLiteral("discover"),
               QStringLiteral("--seconds"), QStringLiteral("600")});
    ASSERT_TRUE(cli.waitForStarted());
    QByteArray out;
    auto lines = [&] {
        out += cli.readAllStandardOutput();
        return out.split('\n');
    };
    auto heard = [&](const QString& address) {
        for (const QByteArray& l : lines())
            if (l.startsWith(address.toLatin1() + '\t')) return true;
        return false;
    };
    // Listening once the first sender is heard; that is where memory is measured from.
    ASSERT_TRUE(waitUntil([&] {
        flood.announceValid();
        return heard(valid.first()) || cli.state() != QProcess::Running;
    }));
    ASSERT_EQ(cli.state(), QProcess::Running) << cli.readAllStandardError().toStdString();
    const qint64 before = lumo::test::statusKiB("VmRSS", cli.processId());

    qint64 sent = 0;
    {
        FloodThread thread(flood);
        ASSERT_TRUE(waitUntil(
            [&] {
                for (const QString& a : valid)
                    if (!heard(a)) return !thread.running();
                return true;
            },
            60000));
        EXPECT_TRUE(thread.running()) << "the senders were listed only after the flood";
        sent = thread.stop();
    }
    const qint64 after = lumo::test::statusKiB("VmRSS", cli.processId());
    EXPECT_GE(sent, kDatagrams);
    std::printf("lumo-cli: %lld datagrams, resident growth %lld KiB\n",
                static_cast<long long>(sent), static_cast<long long>(after - before));

    // Still listening: a sender first heard after the flood gets its line.
    QUdpSocket late;
    ASSERT_TRUE(late.bind(QHostAddress(QStringLiteral("127.0.9.9")), 0));
    const QByteArray hello = lumo::encodeFrame(R"({"name":"late"})", lumo::kAnnounceMagic);
    ASSERT_TRUE(waitUntil([&] {
        late.writeDatagram(hello, QHostAddress::LocalHost, port);
        return heard(QStringLiteral("127.0.9.9")) || cli.state() != QProcess::Running;
    }));
    ASSERT_EQ(cli.state(), QProcess::Running);
    if (kBoundMemory) {
        EXPECT_LT(after - before, kMaxGrowthKiB);
    }
    cli.kill();
    cli.waitForFinished();

    // One line per sender, valid ones only, under the name each announced.
    QStringList expected;
    for (int i = 0; i < valid.size(); ++i)
        expected.append(valid.at(i) + u'\t' + AnnouncementFlood::name(i));
    expected.append(QStringLiteral("127.0.9.9\tlate"));
    QStringList got;
    for (const QByteArray& l : lines())
        if (!l.isEmpty()) got.append(QString::fromUtf8(l));
    EXPECT_EQ(sorted(got), sorted(expected));
}

}  // namespace
