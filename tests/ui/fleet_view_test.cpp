// The print servers dialog against a set of lumo-sim instances, each on its own loopback
// address and one shared command port: listing and the versions, a server that never answers,
// firmware to several with a refusal among them, Cancel, search, Connect, bad address lists,
// and closing while work runs.
#include "fleet_view/fleet_view.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTableView>

#include "discovery.h"
#include "sim_process.h"
#include "window_support.h"

using namespace uitest;
using Kind = FleetModel::Kind;

namespace {

struct SimSpec {
    QString name;
    QStringList faults;
};

// Simulators on 127.0.0.1, .2, ...: the first picks the port, the others take the same one on
// their own address, so the dialog reaches every one with config.ini's one command port.
class SimFleet {
public:
    SimFleet(const QTemporaryDir& dir, const QList<SimSpec>& specs,
             const QStringList& firstOptions = {}) {
        for (int i = 0; i < specs.size(); ++i) {
            const QString address = QStringLiteral("127.0.0.%1").arg(i + 1);
            const QString state = dir.filePath(QStringLiteral("state-%1.json").arg(i + 1));
            QFile f(state);
            if (!f.open(QIODevice::WriteOnly)) return;
            f.write(QJsonDocument(QJsonObject{{"name", specs[i].name},
                                              {"hardware", "HW-" + specs[i].name},
                                              {"software", "SW-" + specs[i].name}})
                        .toJson());
            f.close();
            QStringList options{QStringLiteral("--address"), address, QStringLiteral("--state"),
                                state};
            if (i > 0) options << QStringLiteral("--port") << QString::number(port_);
            if (i == 0) options << firstOptions;
            sims_.push_back(std::make_unique<lumo::test::SimProcess>(options + specs[i].faults));
            if (!sims_.back()->ok()) return;
            port_ = sims_.back()->port();
            addresses_ << address;
            states_ << state;
        }
    }
    bool ok(qsizetype n) const { return addresses_.size() == n; }
    int port() const { return port_; }
    const QStringList& addresses() const { return addresses_; }
    // The last firmware the simulator took, from its state file.
    QJsonObject lastUpdate(int i) const {
        QFile f(states_.at(i));
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QJsonDocument::fromJson(f.readAll()).object().value("last_update").toObject();
    }

private:
    std::vector<std::unique_ptr<lumo::test::SimProcess>> sims_;
    QStringList addresses_, states_;
    int port_ = 0;
};

}  // namespace

class FleetViewTest : public WindowTest {
protected:
    lumo::Config configFor(const SimFleet& fleet) const {
        lumo::Config c;
        c.commandPort = fleet.port();
        c.connectTimeoutMs = 3000;
        c.readTimeoutMs = 1000;  // the silent server's wait
        return c;
    }
    QString writeFile(const QString& name, const QByteArray& bytes) {
        const QString path = dir_.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    static bool settled(Tfleet_view& d) {
        if (d.busy()) return false;
        for (int r = 0; r < d.model().rowCount(); ++r)
            if (d.model().kind(r) == Kind::Waiting || d.model().kind(r) == Kind::Working)
                return false;
        return true;
    }
    static void select(Tfleet_view& d, const QStringList& addresses) {
        auto* table = child<QTableView>(&d, "tbl_servers");
        table->clearSelection();
        for (const QString& a : addresses) {
            const QModelIndex i = d.view().mapFromSource(d.model().index(d.model().rowOf(a), 0));
            table->selectionModel()->select(
                i, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }
};

TEST_F(FleetViewTest, ListsAnnouncedAndLoadedServersWithTheirVersionsAndTheSilentOneAsSuch) {
    // The first server announces itself to the window's listener; the others come from a
    // loaded list, the last of them never answering.
    lumo::DiscoveryListener listener;
    ASSERT_TRUE(listener.start(0).isEmpty());
    QList<SimSpec> specs;
    for (int i = 1; i <= 12; ++i) specs << SimSpec{QStringLiteral("Node%1").arg(i), {}};
    specs << SimSpec{QStringLiteral("Mute"), {QStringLiteral("--silent")}};
    SimFleet fleet(
        dir_, specs,
        {QStringLiteral("--announce"), QStringLiteral("127.0.0.1:%1").arg(listener.port()),
         QStringLiteral("--announce-every"), QStringLiteral("0.2")});
    ASSERT_TRUE(fleet.ok(specs.size()));
    ASSERT_TRUE(waitUntil([&] { return listener.devices().size() > 0; }));

    Tfleet_view d(configFor(fleet), QStringLiteral("ENG"), &listener);
    QByteArray list = "# the lab rack\n";
    for (const QString& a : fleet.addresses().mid(1)) list += a.toLatin1() + "  # rack slot\n";
    list += "127.0.0.1\r\n";  // heard already: listed once
    ASSERT_TRUE(d.loadAddresses(writeFile("servers.txt", list)));
    ASSERT_TRUE(waitUntil([&] { return settled(d); }));

    FleetModel& m = d.model();
    ASSERT_EQ(m.rowCount(), specs.size());
    for (int i = 0; i < specs.size(); ++i) {
        const int row = m.rowOf(fleet.addresses().at(i));
        ASSERT_GE(row, 0) << i;
        if (specs[i].faults.isEmpty()) {
            EXPECT_EQ(m.kind(row), Kind::Answered) << i;
            EXPECT_EQ(m.text(row, FleetModel::kState), languageText("fleet_view", "ENG", "msg010"));
            EXPECT_EQ(m.text(row, FleetModel::kName), specs[i].name);
            EXPECT_EQ(m.text(row, FleetModel::kHardware), "HW-" + specs[i].name);
            EXPECT_EQ(m.text(row, FleetModel::kSoftware), "SW-" + specs[i].name);
            EXPECT_EQ(m.text(row, FleetModel::kAddresses), "192.168.1.100 / 192.168.1.101");
            EXPECT_EQ(m.text(row, FleetModel::kMac), "02:4C:50:53:00:01");
        } else {
            EXPECT_EQ(m.kind(row), Kind::Silent);
            EXPECT_EQ(m.text(row, FleetModel::kName), QString());
        }
    }
    EXPECT_TRUE(messages_.boxes.empty());

    // Refresh asks again: a name changed meanwhile shows, the silent one stays silent.
    QProcess cli;
    cli.start(QStringLiteral(LUMO_CLI),
              {QStringLiteral("--host"), fleet.addresses().at(2), QStringLiteral("--port"),
               QString::number(fleet.port()), QStringLiteral("set-system-name"),
               QStringLiteral("Renamed")});
    ASSERT_TRUE(cli.waitForFinished(20000));
    ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    child<QPushButton>(&d, "btn_refresh")->click();
    ASSERT_TRUE(waitUntil([&] { return settled(d); }));
    EXPECT_EQ(m.text(m.rowOf(fleet.addresses().at(2)), FleetModel::kName), "Renamed");
    EXPECT_EQ(m.kind(m.rowOf(fleet.addresses().last())), Kind::Silent);
}
