// The real lumo-sim keeps serving whatever its clients do to it: here, taking every file
// descriptor it may have.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTcpSocket>
#include <memory>
#include <vector>

#include "raw_client.h"
#include "sim_process.h"

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

using namespace simtest;
using lumo::test::SimProcess;

namespace {

#ifdef Q_OS_UNIX

constexpr rlim_t kDescriptorLimit = 48;
constexpr int kCrowd = 200;  // far more connections than the simulator may hold open
// Accept queue entries left by the crowd may hold back a handshake for a retransmission or two.
constexpr int kRecoveryMs = 30000;

// Waits until stderr holds a line containing text; returns all of stderr read so far.
QString waitForErrorLine(SimProcess& sim, const QString& text) {
    QString errors;
    const QDeadlineTimer deadline(kWaitMs);
    while (!errors.contains(text) && !deadline.hasExpired() &&
           sim.process().state() == QProcess::Running) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        errors += QString::fromLocal8Bit(sim.process().readAllStandardError());
    }
    return errors;
}

bool answered(quint16 port) {
    return ask(port, R"({"cmd":"get_system_info"})").contains(QLatin1String("name"));
}

// A simulator limited to few descriptors, whether it has served a connection before or not.
void floodAndRecover(bool servedBefore) {
    SimProcess sim({}, [](QProcess& p) {
        p.setChildProcessModifier([] {
            const rlimit limit{kDescriptorLimit, kDescriptorLimit};
            setrlimit(RLIMIT_NOFILE, &limit);
        });
    });
    ASSERT_TRUE(sim.ok()) << sim.errors().toStdString();
    const auto port = quint16(sim.port());
    if (servedBefore) {
        ASSERT_TRUE(answered(port));
    }

    std::vector<std::unique_ptr<QTcpSocket>> crowd;
    for (int i = 0; i < kCrowd; ++i) {
        crowd.push_back(std::make_unique<QTcpSocket>());
        crowd.back()->connectToHost(QHostAddress::LocalHost, port);
    }
    QString errors = waitForErrorLine(sim, QStringLiteral("cannot accept"));
    ASSERT_TRUE(errors.contains(QLatin1String("cannot accept"))) << errors.toStdString();

    for (auto& s : crowd) s->abort();
    crowd.clear();
    const QDeadlineTimer deadline(kRecoveryMs);
    bool ok = answered(port);
    while (!ok && !deadline.hasExpired()) ok = answered(port);
    EXPECT_TRUE(ok);

    // one line for the whole episode, however many accepts failed
    errors += QString::fromLocal8Bit(sim.errors());
    EXPECT_EQ(errors.split(u'\n', Qt::SkipEmptyParts).size(), 1) << errors.toStdString();
}

TEST(SimServingTest, AcceptsAgainOnceDescriptorsFreeUp) {
    for (const bool servedBefore : {false, true}) {
        SCOPED_TRACE(servedBefore ? "after serving" : "from the start");
        floodAndRecover(servedBefore);
    }
}

#endif

}  // namespace
