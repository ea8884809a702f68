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

#include "compacket.h"
#include "discovery.h"
#include "sim_process.h"
#include "window_support.h"

using namespace uitest;
using Kind = FleetModel::Kind;

namespace {

// Describes one simulator: its name, extra command-line options and extra state. SimFleet writes
// name, hardware and software itself, so those keys in state are overwritten.
struct SimSetup {
    SimSetup(QString n, QStringList f = {}, QJsonObject s = {})
        : name(std::move(n)), faults(std::move(f)), state(std::move(s)) {}
    QString name;
    QStringList faults;
    QJsonObject state;  // more of the state file
};

// Simulators on 127.0.0.1, .2, ...: the first picks the port, the others take the same one on
// their own address, so the dialog reaches every one with config.ini's one command port.
class SimFleet {
public:
    // Starts the simulators one after another and returns at the first failure. A constructor has
    // no result to give, so a short addresses_ is the sign of failure, and a test has to ask ok()
    // with the expected count before using the fleet. firstOptions go to the first simulator
    // alone.
    SimFleet(const QTemporaryDir& dir, const QList<SimSetup>& setups,
             const QStringList& firstOptions = {}) {
        for (int i = 0; i < setups.size(); ++i) {
            const QString address = QStringLiteral("127.0.0.%1").arg(i + 1);
            const QString state = dir.filePath(QStringLiteral("state-%1.json").arg(i + 1));
            QFile f(state);
            if (!f.open(QIODevice::WriteOnly)) return;
            // A copy of the extra state with the three names put in afterwards. For A it holds
            // name A, hardware HW-A and software SW-A, which makes these fields traceable to their
            // server.
            QJsonObject o = setups[i].state;
            o.insert("name", setups[i].name);
            o.insert("hardware", "HW-" + setups[i].name);
            o.insert("software", "SW-" + setups[i].name);
            f.write(QJsonDocument(o).toJson());
            f.close();
            QStringList options{QStringLiteral("--address"), address, QStringLiteral("--state"),
                                state};
            if (i > 0) options << QStringLiteral("--port") << QString::number(port_);
            if (i == 0) options << firstOptions;
            sims_.push_back(std::make_unique<lumo::test::SimProcess>(options + setups[i].faults));
            if (!sims_.back()->ok()) return;
            port_ = sims_.back()->port();
            // Reached for simulators that are up, so both lists keep the same index as the set-up
            // list; lastUpdate() relies on that.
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

// The system information a simulator reports now, asked by the command-line client.
QJsonObject systemInfo(const QString& address, int port) {
    // Asks through a separate process and so shows what the server holds, independent of the
    // dialog's table. An empty object means the client did not finish within 20 s or failed.
    QProcess cli;
    cli.start(QStringLiteral(LUMO_CLI),
              {QStringLiteral("--host"), address, QStringLiteral("--port"), QString::number(port),
               QStringLiteral("get-system-info")});
    if (!cli.waitForFinished(20000) || cli.exitCode() != 0) return {};
    return QJsonDocument::fromJson(cli.readAllStandardOutput()).object();
}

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
    // Uses EXPECT since ASSERT needs a function that returns void. The file is closed on return,
    // so the dialog can read all of it from the path.
    QString writeFile(const QString& name, const QByteArray& bytes) {
        const QString path = dir_.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // The tests wait on this right after giving an order, so the order must make the dialog busy
    // or mark its rows before it returns; otherwise the wait would end at once. An empty table is
    // settled as soon as the dialog is not busy.
    static bool settled(Tfleet_view& d) {
        if (d.busy()) return false;
        for (int r = 0; r < d.model().rowCount(); ++r)
            if (d.model().kind(r) == Kind::Waiting || d.model().kind(r) == Kind::Working)
                return false;
        return true;
    }
    // Replaces the selection. The table works on the view() proxy, so a row found in model() must
    // go through mapFromSource first; the Select flag without Clear lets the rows of the loop add
    // up.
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

// Builds a table from both sources at once: 6 announced servers and a list of 7 more, plus one
// repeated address, must give 13 rows.
TEST_F(FleetViewTest, ListsAnnouncedAndLoadedServersWithTheirVersionsAndTheSilentOneAsSuch) {
    // Half the servers announce themselves to the window's listener, each from its own address;
    // the others come from a loaded list, the last of them never answering.
    lumo::DiscoveryListener listener;
    ASSERT_TRUE(listener.start(0).isEmpty());
    constexpr int kAnnouncing = 6;
    const QStringList announce{QStringLiteral("--announce"),
                               QStringLiteral("127.0.0.1:%1").arg(listener.port()),
                               QStringLiteral("--announce-every"), QStringLiteral("0.2")};
    QList<SimSetup> setups;
    for (int i = 1; i <= 12; ++i)
        setups << SimSetup{QStringLiteral("Node%1").arg(i), i <= kAnnouncing ? announce : QStringList{},
                         {}};
    setups << SimSetup{QStringLiteral("Mute"), {QStringLiteral("--silent")}};
    SimFleet fleet(dir_, setups);
    ASSERT_TRUE(fleet.ok(setups.size()));
    ASSERT_TRUE(waitUntil([&] { return listener.devices().size() >= kAnnouncing; }));

    Tfleet_view d(configFor(fleet), QStringLiteral("ENG"), &listener);
    // The list mixes a comment line, comments after an address and a CRLF ending, all of which the
    // loader must take without a message box; boxes is checked to be empty below.
    QByteArray list = "# the lab rack\n";
    for (const QString& a : fleet.addresses().mid(kAnnouncing))
        list += a.toLatin1() + "  # rack slot\n";
    list += "127.0.0.1\r\n";  // heard already: listed once
    ASSERT_TRUE(d.loadAddresses(writeFile("servers.txt", list)));
    ASSERT_TRUE(waitUntil([&] { return settled(d); }));

    FleetModel& m = d.model();
    ASSERT_EQ(m.rowCount(), setups.size());
    for (int i = 0; i < setups.size(); ++i) {
        // Looked up by address, since announcements may arrive in any order and a row number does
        // not say which server it is.
        const int row = m.rowOf(fleet.addresses().at(i));
        ASSERT_GE(row, 0) << i;
        // Name and versions differ per server while addresses and MAC are the same for all,
        // because the set-up puts no network values into the state files.
        if (setups[i].name != u"Mute") {
            EXPECT_EQ(m.kind(row), Kind::Answered) << i;
            EXPECT_EQ(m.text(row, FleetModel::kState), languageText("fleet_view", "ENG", "msg010"));
            EXPECT_EQ(m.text(row, FleetModel::kName), setups[i].name);
            EXPECT_EQ(m.text(row, FleetModel::kHardware), "HW-" + setups[i].name);
            EXPECT_EQ(m.text(row, FleetModel::kSoftware), "SW-" + setups[i].name);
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

TEST_F(FleetViewTest, FirmwareGoesToEachSelectedServerAndARefusalIsShownAsSuch) {
    SimFleet fleet(dir_,
                   {{"A", {}}, {"B", {}}, {"C", {QStringLiteral("--refuse-updates")}}, {"D", {}}});
    ASSERT_TRUE(fleet.ok(4));
    Tfleet_view d(configFor(fleet), QStringLiteral("ENG"), nullptr);
    d.addAddresses(fleet.addresses().join(u','));
    ASSERT_TRUE(waitUntil([&] { return settled(d); }));

    // Larger than a socket buffer, so the transfer takes many writes per device.
    QByteArray firmware;
    // Since 7 * 256 is a multiple of 256, i * 7 alone would repeat every 256 bytes. Adding i / 256
    // shifts each block by one: byte 0 is 0, byte 256 is 1793 & 0xff = 1. A lost block or two
    // swapped neighbours thus change the hash.
    for (int i = 0; i < 300000; ++i) firmware += char((i * 7 + i / 256) & 0xff);
    const QString path = writeFile("fw-2.0.bin", firmware);
    select(d, fleet.addresses().mid(0, 3));  // D is left out
    ASSERT_TRUE(d.updateSelected(path));
    ASSERT_TRUE(waitUntil([&] { return settled(d); }));

    const QString sha = QCryptographicHash::hash(firmware, QCryptographicHash::Sha256).toHex();
    // D checks the other side of the selection: it keeps the Answered state from the listing. C
    // was sent the update and refused it, and neither may have a last_update.
    const struct {
        int sim;
        Kind kind;
        const char* state;
        bool received;
    } cases[] = {{0, Kind::Updated, "msg013", true},
                 {1, Kind::Updated, "msg013", true},
                 {2, Kind::Refused, "msg014", false},
                 {3, Kind::Answered, "msg010", false}};
    FleetModel& m = d.model();
    for (const auto& c : cases) {
        const int row = m.rowOf(fleet.addresses().at(c.sim));
        EXPECT_EQ(m.kind(row), c.kind) << c.sim;
        EXPECT_EQ(m.text(row, FleetModel::kState), languageText("fleet_view", "ENG", c.state));
        const QJsonObject last = fleet.lastUpdate(c.sim);
        if (c.received) {
            EXPECT_EQ(last.value("filename").toString(), "fw-2.0.bin") << c.sim;
            EXPECT_EQ(last.value("size").toInteger(), firmware.size()) << c.sim;
            EXPECT_TRUE(last.value("ok").toBool()) << c.sim;
            EXPECT_EQ(last.value("sha256").toString(), sha) << c.sim;
        } else {
            EXPECT_TRUE(last.isEmpty()) << c.sim;
        }
    }
    EXPECT_TRUE(messages_.boxes.empty());
}

// With one job, A is under way and B and C wait when Cancel is pressed. A must end as Updated with
// a complete file, and the two others as Cancelled with nothing received.
TEST_F(FleetViewTest, CancelStartsNoFurtherServerAndLetsTheOneUnderWayFinish) {
    // Slow replies: the first server is still at its announcement when Cancel comes.
    const QStringList slow{QStringLiteral("--delay-ms"), QStringLiteral("800")};
    SimFleet fleet(dir_, {{"A", slow}, {"B", slow}, {"C", slow}});
    ASSERT_TRUE(fleet.ok(3));
    Tfleet_view d(configFor(fleet), QStringLiteral("ENG"), nullptr);
    // With more than one job B or C could be under way too and would finish instead of being
    // cancelled.
    d.setJobs(1);
    d.addAddresses(fleet.addresses().join(u' '));
    ASSERT_TRUE(waitUntil([&] { return settled(d); }));

    select(d, fleet.addresses());
    ASSERT_TRUE(d.updateSelected(writeFile("fw.bin", QByteArray(4096, 'f'))));
    FleetModel& m = d.model();
    ASSERT_TRUE(waitUntil([&] { return m.kind(0) == Kind::Working; }));
    EXPECT_TRUE(child<QPushButton>(&d, "btn_cancel")->isEnabled());
    child<QPushButton>(&d, "btn_cancel")->click();
    ASSERT_TRUE(waitUntil([&] { return settled(d); }));

    EXPECT_EQ(m.kind(0), Kind::Updated);
    EXPECT_TRUE(fleet.lastUpdate(0).value("ok").toBool());
    for (int i : {1, 2}) {
        EXPECT_EQ(m.kind(i), Kind::Cancelled) << i;
        EXPECT_EQ(m.text(i, FleetModel::kState), languageText("fleet_view", "ENG", "msg016"));
        EXPECT_TRUE(fleet.lastUpdate(i).isEmpty()) << i;
    }
    EXPECT_FALSE(child<QPushButton>(&d, "btn_cancel")->isEnabled());
}

TEST_F(FleetViewTest, SearchFiltersEveryColumnAndConnectHandsTheServerToTheWindow) {
    SimFleet fleet(dir_, {{"Alpha", {}}, {"Bravo", {}}, {"Charlie", {}}});
    ASSERT_TRUE(fleet.ok(3));
    // The window takes the fleet's port from the config file instead of configFor(), so the file
    // has to exist before the window is made.
    writeConfig(QStringLiteral("[network]\ncommand_port=%1\n").arg(fleet.port()).toLatin1());
    auto w = shownIdleWindow();

    // expect() takes the dialog's name, the steps to run and a condition for when to run them. It
    // is set up before btn_fleet is clicked, since that click opens the dialog.
    ModalDriver driver;
    bool added = false;
    driver.expect(
        QStringLiteral("fleet_view"),
        [&](QDialog* dialog) {
            auto& d = *static_cast<Tfleet_view*>(dialog);
            auto* search = child<QLineEdit>(&d, "edt_search");
            const struct {
                const char* typed;
                QStringList shown;
            } cases[] = {
                {"bravo", {"127.0.0.2"}},       // name, whatever the case
                {"HW-Charlie", {"127.0.0.3"}},  // hardware version
                {"127.0.0.1", {"127.0.0.1"}},   // the address it is reached at
                {"answered", {"127.0.0.1", "127.0.0.2", "127.0.0.3"}},  // state
                {"nothing like it", {}},
            };
            for (const auto& c : cases) {
                search->setText(QString::fromLatin1(c.typed));
                QStringList shown;
                for (int r = 0; r < d.view().rowCount(); ++r)
                    shown << d.view().index(r, FleetModel::kAddress).data().toString();
                shown.sort();
                EXPECT_EQ(shown, c.shown) << c.typed;
            }
            search->setText(QStringLiteral("bravo"));
            auto* table = child<QTableView>(&d, "tbl_servers");
            // The filter still stands at bravo, so view row 0 is Bravo, whatever its row in the
            // model. The index has to come from view(), the model behind the table.
            table->setCurrentIndex(d.view().index(0, 0));
            child<QPushButton>(&d, "btn_connect")->click();
        },
        [&](QDialog* dialog) {
            auto& d = *static_cast<Tfleet_view*>(dialog);
            // The condition can be called many times. exchange() lets the addresses be typed on
            // the first call alone, and Add is pressed again while text is left in the field; the
            // steps start once three rows have settled.
            if (!std::exchange(added, true))
                child<QLineEdit>(&d, "edt_address")->setText(fleet.addresses().join(u' '));
            if (!child<QLineEdit>(&d, "edt_address")->text().isEmpty())
                child<QPushButton>(&d, "btn_add")->click();
            return d.model().rowCount() == 3 && settled(d);
        });
    child<QPushButton>(w.get(), "btn_fleet")->click();
    // Both parts are needed: the driver being done does not mean that the window has read the
    // server's name yet.
    ASSERT_TRUE(waitUntil(
        [&] { return driver.done() && child<QLineEdit>(w.get(), "val_name")->text() == "Bravo"; }));
    EXPECT_EQ(w->deviceAddress(), QStringLiteral("127.0.0.2"));
    EXPECT_EQ(w->ctype(), lumo::kWayNet);
    EXPECT_EQ(w->isready(), Tmain::kReady);
    EXPECT_EQ(child<QLineEdit>(w.get(), "val_software")->text(), "SW-Bravo");
    EXPECT_TRUE(driver.unexpected.isEmpty());
}

// Loads four lists into one dialog. What an earlier list added must survive each later one,
// whether that cannot be opened, holds nothing usable or is partly good.
TEST_F(FleetViewTest, BadAddressListsAreRefusedWithTheReasonAndKeepWhatIsListed) {
    lumo::Config config;
    config.commandPort = closedTcpPort();  // what is listed is refused at once
    Tfleet_view d(config, QStringLiteral("ENG"), nullptr);
    lumo::test::SimProcess sim({QStringLiteral("--name"), QStringLiteral("Elsewhere")});
    ASSERT_TRUE(sim.ok());
    const QString withPort = QStringLiteral("127.0.0.1:%1").arg(sim.port());
    const QString missing = dir_.filePath(QStringLiteral("none.txt"));
    // loads tells whether the file could be read, not whether it held anything usable: garbage
    // loads with no rows added. Its explicit length of 16 keeps the bytes after the embedded zero.
    const struct {
        const char* what;
        QString path;
        bool loads;
        QStringList added;
    } cases[] = {
        {"missing file", missing, false, {}},
        {"folder", dir_.path(), false, {}},
        {"binary garbage",
         writeFile("garbage.bin", QByteArray("\xff\xfe<b>x</b>\x00\x01;;\x80", 16)),
         true,
         {}},
        {"mixed",
         writeFile("mixed.txt",
                   "127.0.0.9 # kept\n\"quoted\" a..b 0177.0.0.10 -x 999.1.1.1 "
                   "127.1 127.0.0.12:0 127.0.0.13:99999 a:b fe80::1 " +
                       withPort.toLatin1()),
         true,
         {"127.0.0.9", "0177.0.0.10", withPort}},
    };
    // Grows with each case and is compared in full, so rows that vanish, double or change place
    // are caught.
    QStringList listed;
    for (const auto& cs : cases) {
        messages_.boxes.clear();
        EXPECT_EQ(d.loadAddresses(cs.path), cs.loads) << cs.what;
        listed += cs.added;
        QStringList now;
        for (int r = 0; r < d.model().rowCount(); ++r) now << d.model().address(r);
        EXPECT_EQ(now, listed) << cs.what;
        // Every bad list says why; the mixed one names what it left out.
        ASSERT_EQ(messages_.boxes.size(), 1u) << cs.what;
        if (QByteArray(cs.what) == "mixed") {
            EXPECT_TRUE(messages_.boxes[0].text.contains("\"quoted\"")) << cs.what;
            for (const char* left : {"a..b", "-x", "999.1.1.1", "127.1", "127.0.0.12:0",
                                     "127.0.0.13:99999", "a:b", "fe80::1"})
                EXPECT_TRUE(messages_.boxes[0].text.contains(left)) << left;
        }
    }
    ASSERT_TRUE(waitUntil([&] { return settled(d); }));
    EXPECT_EQ(d.model().kind(0), Kind::Failed);  // the link's own reason, in the state column
    EXPECT_FALSE(d.model().text(0, FleetModel::kState).isEmpty());
    // The port an entry names is the one asked, whatever config.ini says...
    const int row = d.model().rowOf(withPort);
    EXPECT_EQ(d.model().kind(row), Kind::Answered);
    EXPECT_EQ(d.model().text(row, FleetModel::kName), "Elsewhere");
    // ... and the window, which works on config.ini's port, is not handed that server.
    messages_.boxes.clear();
    child<QTableView>(&d, "tbl_servers")
        ->setCurrentIndex(d.view().mapFromSource(d.model().index(row, 0)));
    // Refusing leaves three traces: the dialog is not accepted, chosenAddress() stays empty and
    // one box names the entry.
    d.connectSelected();
    EXPECT_NE(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.chosenAddress(), QString());
    ASSERT_EQ(messages_.boxes.size(), 1u);
    EXPECT_TRUE(messages_.boxes[0].text.contains(withPort));
}

// Closing has to deal with one query under way and two queued. The queued ones end as Cancelled,
// while the running one is left to reach its read limit of 1 s.
TEST_F(FleetViewTest, ClosingWhileServersAreQueriedWaitsForThemAndStartsNoOther) {
    SimFleet fleet(dir_, {{"Mute1", {QStringLiteral("--silent")}},
                          {"Mute2", {QStringLiteral("--silent")}},
                          {"Mute3", {QStringLiteral("--silent")}}});
    ASSERT_TRUE(fleet.ok(3));
    auto d = std::make_unique<Tfleet_view>(configFor(fleet), QStringLiteral("ENG"), nullptr);
    d->setJobs(1);
    d->show();
    d->addAddresses(fleet.addresses().join(u' '));
    ASSERT_TRUE(waitUntil([&] { return d->model().kind(0) == Kind::Working; }));
    child<QPushButton>(d.get(), "btn_close")->click();
    // Closed, with the one under way ended at its limit and the others never started.
    EXPECT_FALSE(d->busy());
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(d->model().kind(1), Kind::Cancelled);
    EXPECT_EQ(d->model().kind(2), Kind::Cancelled);
    d.reset();
    QCoreApplication::processEvents();  // what the worker posted goes with the dialog
}

// Follows a backup from one server to four others, through the real file. Success is measured at
// the servers by systemInfo(), not from the table alone.
TEST_F(FleetViewTest, SettingsSavedFromOneServerAreShownThenMadeOnOthersThatKeepTheirIdentity) {
    // These three values are the ones to be carried over; 45 can be told from the 30 that a target
    // keeps when it is not changed.
    const QJsonObject source{{"printmode", 1}, {"recvtimeout", 45}, {"heartbeat", 0}};
    const QStringList refusing{QStringLiteral("--refuse-command"),
                               QStringLiteral("set_recvtimeout")};
    SimFleet fleet(dir_, {{"Source", {}, source},
                          {"T1", {}, {}},
                          {"T2", {}, {}},
                          {"T3", {}, {}},
                          {"Stubborn", refusing, {}}});
    ASSERT_TRUE(fleet.ok(5));
    Tfleet_view d(configFor(fleet), QStringLiteral("ENG"), nullptr);
    d.addAddresses(fleet.addresses().join(u' '));
    ASSERT_TRUE(waitUntil([&] { return settled(d); }));
    FleetModel& m = d.model();

    const QString folder = dir_.filePath(QStringLiteral("backups"));
    ASSERT_TRUE(QDir().mkpath(folder));
    select(d, {fleet.addresses().at(0)});
    ASSERT_TRUE(d.saveSelected(folder));
    ASSERT_TRUE(waitUntil([&] { return settled(d); }));
    ASSERT_EQ(m.kind(0), Kind::Saved) << m.text(0, FleetModel::kState).toStdString();
    const QString backup = QDir(folder).filePath(QStringLiteral("127.0.0.1.json"));
    QFile saved(backup);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const lumo::BackupParse parsed = lumo::parseBackup(saved.readAll());
    ASSERT_TRUE(parsed.document) << parsed.error.toStdString();
    EXPECT_EQ(parsed.document->identity.name, "Source");

    select(d, fleet.addresses().mid(1));
    ASSERT_TRUE(d.loadSelected(backup));
    ASSERT_TRUE(waitUntil([&] { return settled(d); }));

    // One question listing every server's differences; the source's name is none of them.
    ASSERT_EQ(messages_.boxes.size(), 1u);
    const QString question = messages_.boxes[0].text;
    EXPECT_EQ(messages_.boxes[0].kind, SFunc::kQuestion);
    for (const QString& a : fleet.addresses().mid(1)) EXPECT_TRUE(question.contains(a));
    EXPECT_TRUE(question.contains("45")) << question.toStdString();
    EXPECT_FALSE(question.contains("Source")) << question.toStdString();

    // Stubborn ends as Refused, yet takes printmode 1 and heartbeat 0 and keeps its recvtimeout of
    // 30: a refused setting does not hold back the others.
    for (int i = 1; i < 5; ++i) {
        const bool stubborn = i == 4;
        EXPECT_EQ(m.kind(i), stubborn ? Kind::Refused : Kind::Updated)
            << i << " " << m.text(i, FleetModel::kState).toStdString();
        const QJsonObject now = systemInfo(fleet.addresses().at(i), fleet.port());
        EXPECT_EQ(now.value("name").toString(), m.text(i, FleetModel::kName)) << i;
        EXPECT_EQ(now.value("printmode").toInt(), 1) << i;
        // The client prints heartbeat as a string and the two other values as numbers, and
        // toString() on a number would give an empty string.
        EXPECT_EQ(now.value("heartbeat").toString(), "0") << i;
        EXPECT_EQ(now.value("recvtimeout").toInt(), stubborn ? 30 : 45) << i;
    }

    // A damaged backup is refused before any server is read.
    QFile damaged(backup);
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Cut off in the middle of an object, so it cannot be parsed; loadSelected() has to say so at
    // once, without becoming busy and with a box that names the file.
    damaged.write("{\"format\": 1, \"printmode\": ");
    damaged.close();
    messages_.boxes.clear();
    EXPECT_FALSE(d.loadSelected(backup));
    EXPECT_FALSE(d.busy());
    ASSERT_EQ(messages_.boxes.size(), 1u);
    EXPECT_TRUE(messages_.boxes[0].text.contains(backup));
}
