/*
 * Runs a dialog that queries, updates, backs up and restores many network devices. Addresses come
 * from the typed field, a file or the discovery listener and wait in pending_ until no run is
 * active. run() hands rows to a fleet Runner, whose callbacks change the model and the dialog's
 * state only through post(), which queues the change to the dialog's thread. finishOne counts the
 * devices done; the last one frees the runner, calls then_ if it is set, as a restore does between
 * reading and writing, and starts what is pending.
 */
#include "fleet_view.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSortFilterProxyModel>
#include <QStyledItemDelegate>

#include "compacket.h"
#include "discovery.h"
#include "errors.h"
#include "fleet_runner.h"
#include "guard.h"
#include "ipv4.h"
#include "message_text.h"
#include "net_link.h"
#include "regular_file.h"
#include "replies.h"
#include "sfunc.h"
#include "ui_fleet_view.h"

namespace {

// Far above any backup; a larger file is refused unread.
constexpr qint64 kMaxBackupBytes = 1 << 20;

// The language file's texts this dialog shows besides its controls' captions.
constexpr const char* kTextKeys[] = {
    "msg001", "msg002", "msg003", "msg004", "msg005", "msg006", "msg007", "msg008", "msg009",
    "msg010", "msg011", "msg012", "msg013", "msg014", "msg015", "msg016", "msg017", "msg018",
    "msg019", "msg020", "msg021", "msg022", "msg023", "msg024", "msg025", "msg026", "msg027",
    "msg028", "msg029", "msg030", "msg031", "msg032", "msg033", "msg034", "msg035", "msg036"};

// A listed entry: ADDRESS, or ADDRESS:PORT as lumo-cli's lists give it. Only an entry with one
// colon has a port: an announced IPv6 address keeps its colons.
struct Target {
    QString host;
    int port = 0;  // 0: the command port of config.ini; -1: no port number
};
// Splits only at a sole colon that is not the first character: "unit:9100" gives "unit" and 9100,
// "unit:x" gives port -1, and an entry with two colons comes back whole with port 0.
Target targetOf(const QString& entry) {
    const qsizetype colon = entry.indexOf(u':');
    if (colon <= 0 || colon != entry.lastIndexOf(u':')) return {entry, 0};
    bool ok = false;
    const int port = entry.mid(colon + 1).toInt(&ok, 10);
    return {entry.left(colon), ok && lumo::isPortNumber(port) ? port : -1};
}

// An entry the network link can be pointed at: IPv4 in any form the tool accepts, or a host
// name, with or without a port. Anything else (a line of a wrong file) is left out rather than
// looked up; so is a name ending in a number, a mistyped IPv4 address that a resolver would be
// asked about.
bool usableAddress(const QString& entry) {
    // The last label needs a letter or a hyphen somewhere: "unit7" matches, "unit.7" does not.
    static const QRegularExpression hostName(QStringLiteral(
        "^([A-Za-z0-9][A-Za-z0-9-]{0,62}\\.)*[A-Za-z0-9-]{0,62}[A-Za-z-][A-Za-z0-9-]{0,62}$"));
    const Target t = targetOf(entry);
    if (t.port < 0) return false;
    if (lumo::parseIPv4(t.host)) return true;
    // The pattern limits the labels, not the whole name, so the 253 characters DNS allows are
    // checked here, as are hyphens at either end.
    return t.host.size() <= 253 && !t.host.startsWith(u'-') && !t.host.endsWith(u'-') &&
           hostName.match(t.host).hasMatch();
}

// The state column of a transfer under way: a bar with the state's text on it.
class ProgressDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const int progress = index.data(FleetModel::kProgressRole).toInt();
        // The validity test is needed because an invalid QVariant converts to 0, which would be
        // drawn as a bar at 0 percent. Rows holding -1 are painted as ordinary cells.
        if (!index.data(FleetModel::kProgressRole).isValid() || progress < 0)
            return QStyledItemDelegate::paint(painter, option, index);
        QStyleOptionProgressBar bar;
        // The margin keeps the bars of neighbouring rows apart.
        bar.rect = option.rect.adjusted(2, 3, -2, -3);
        bar.state = option.state | QStyle::State_Horizontal;
        bar.minimum = 0;
        bar.maximum = 100;
        bar.progress = progress;
        bar.text = index.data().toString();
        bar.textVisible = true;
        bar.textAlignment = Qt::AlignCenter;
        bar.fontMetrics = option.fontMetrics;
        QApplication::style()->drawControl(QStyle::CE_ProgressBar, &bar, painter);
    }
};

// Rethrows the stored exception to sort it by type: lumo::Error keeps its own message, a standard
// exception gives its what() text, and anything else a general one. error must hold an exception,
// since rethrowing a null pointer is undefined.
lumo::Message messageOf(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const lumo::Error& e) {
        return e.text();
    } catch (const std::exception& e) {
        return lumo::Message::plain(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        return lumo::Message("err_unexpected", {});
    }
}

}  // namespace

Tfleet_view::Tfleet_view(const lumo::Config& config, const QString& language,
                         const lumo::DiscoveryListener* listener, QWidget* parent)
    : QDialog(parent),
      ui(std::make_unique<Ui::Tfleet_view>()),
      config_(config),
      language_(language),
      proxy_(new QSortFilterProxyModel(this)) {
    ui->setupUi(this);
    SFunc::Language_Set(this, language);
    // The texts are fetched up front, so text() is a mere lookup in texts_. A key used with text()
    // has to be listed in kTextKeys, or it yields an empty string.
    for (const char* key : kTextKeys)
        texts_.insert(QLatin1String(key), SFunc::Language_Msg(this, language, QLatin1String(key)));
    model_.setHeaders({text("msg001"), text("msg002"), text("msg003"), text("msg004"),
                       text("msg005"), text("msg006"), text("msg007")});
    ui->edt_address->setPlaceholderText(text("msg022"));
    ui->edt_search->setPlaceholderText(text("msg023"));

    // The view's rows are the proxy's, which sorting and filtering renumber. A row taken from the
    // view has to go through mapToSource before it is used with model_.
    proxy_->setSourceModel(&model_);
    proxy_->setFilterKeyColumn(-1);  // every column
    proxy_->setFilterCaseSensitivity(Qt::CaseInsensitive);
    proxy_->setSortCaseSensitivity(Qt::CaseInsensitive);
    ui->tbl_servers->setModel(proxy_);
    // The state column takes the room left, and is never too narrow for a bar with its text.
    ui->tbl_servers->horizontalHeader()->setStretchLastSection(true);
    ui->tbl_servers->setItemDelegateForColumn(FleetModel::kState,
                                              new ProgressDelegate(ui->tbl_servers));
    ui->tbl_servers->setSortingEnabled(true);
    ui->tbl_servers->sortByColumn(-1, Qt::AscendingOrder);  // first heard first, until asked
    ui->tbl_servers->setWordWrap(false);

    connect(ui->edt_search, &QLineEdit::textChanged, proxy_,
            &QSortFilterProxyModel::setFilterFixedString);
    // Each button's work runs guarded: an error ends it with the standard box, the dialog goes on.
    const auto on = [this](QPushButton* button, auto work) {
        // work is captured by copy, as the parameter is gone long before the first click.
        connect(button, &QPushButton::clicked, this, [work] { guarded(work); });
    };
    on(ui->btn_add, [this] {
        addAddresses(ui->edt_address->text());
        ui->edt_address->clear();
    });
    on(ui->btn_load, [this] { choosePath(Chosen::Addresses); });
    on(ui->btn_update, [this] { choosePath(Chosen::Firmware); });
    on(ui->btn_restore, [this] { choosePath(Chosen::Backup); });
    on(ui->btn_save, [this] { chooseFolder(); });
    on(ui->btn_refresh, [this] { refresh(); });
    on(ui->btn_cancel, [this] { cancel(); });
    on(ui->btn_connect, [this] { connectSelected(); });
    connect(ui->tbl_servers, &QTableView::doubleClicked, this,
            [this] { guarded([this] { connectSelected(); }); });
    connect(ui->btn_close, &QPushButton::clicked, this, &Tfleet_view::reject);

    if (listener) {
        // Devices heard before the dialog opened are taken from the listener's list, later ones
        // from its signal. A device that turns up in both is added once, because addAddress
        // ignores a listed address.
        for (const lumo::DeviceEntry& e : listener->devices().entries()) addAddress(e.address);
        connect(listener, &lumo::DiscoveryListener::deviceAnnounced, this,
                [this](const QString& address) {
                    guarded([&] {
                        addAddress(address);
                        // During a run this does nothing: the new row stays in pending_ until
                        // finishOne starts the next run.
                        startPending();
                    });
                });
    }
    showBusy();
    startPending();
}

// The workers' callbacks capture this, so they must have ended before the members are destroyed.
Tfleet_view::~Tfleet_view() {
    stop();
}

QString Tfleet_view::text(const char* key) const {
    return texts_.value(QLatin1String(key));
}

void Tfleet_view::showError(const QString& message) {
    SFunc::MSGDLG(SFunc::kInfo, QString(), message);
}

// Only a new address is queued for a query. One already listed keeps its row, its state and
// whatever work is under way on it.
void Tfleet_view::addAddress(const QString& address) {
    const auto [row, added] = model_.addAddress(address);
    if (!added) return;
    model_.setState(row, Kind::Waiting, text("msg008"));
    pending_.append(row);
}

void Tfleet_view::addAddresses(const QString& typed) {
    QStringList refused;
    for (const QString& address : lumo::fleet::parseTargets(typed)) {
        if (usableAddress(address))
            addAddress(address);
        else
            refused << address;
    }
    // The usable entries are started before the refused ones are reported, so one bad line does
    // not hold up the rest. The message names ten refused entries at most.
    startPending();
    if (!refused.isEmpty())
        showError(lumo::fillIn(text("msg021"), {refused.mid(0, 10).join(QStringLiteral(", "))}));
}

bool Tfleet_view::loadAddresses(const QString& path) {
    QByteArray bytes;
    const lumo::FileOpening opening = lumo::readSmallFile(path, lumo::kMaxSettingsFileBytes, bytes);
    if (!opening.opened()) {
        showError(messageText(opening.message));
        return false;
    }
    addAddresses(QString::fromUtf8(bytes));
    return true;
}

void Tfleet_view::choosePath(Chosen what) {
    const QPushButton* button = what == Chosen::Addresses  ? ui->btn_load
                                : what == Chosen::Firmware ? ui->btn_update
                                                           : ui->btn_restore;
    const char* filter = what == Chosen::Addresses  ? "msg020"
                         : what == Chosen::Firmware ? "msg019"
                                                    : "msg033";
    const QString path = QFileDialog::getOpenFileName(this, button->text(), QString(),
                                                      text(filter) + QStringLiteral(" (*)"));
    // Qt returns an empty path when the user cancels the file dialog.
    if (path.isEmpty()) return;
    switch (what) {
        case Chosen::Addresses:
            loadAddresses(path);
            break;
        case Chosen::Firmware:
            updateSelected(path);
            break;
        case Chosen::Backup:
            loadSelected(path);
            break;
    }
}

void Tfleet_view::chooseFolder() {
    const QString folder = QFileDialog::getExistingDirectory(this, ui->btn_save->text());
    if (!folder.isEmpty()) saveSelected(folder);
}

void Tfleet_view::refresh() {
    for (int row = 0; row < model_.rowCount(); ++row) {
        // Rows already queued or part of the active run are passed over, so that no row is queued
        // twice. runRows_ is emptied when a run ends, and from then on it holds nothing back.
        if (pending_.contains(row) || runRows_.contains(row)) continue;
        model_.setState(row, Kind::Waiting, text("msg008"));
        pending_.append(row);
    }
    startPending();
}

void Tfleet_view::startPending() {
    if (runner_ || pending_.isEmpty()) return;
    // The exchange empties pending_ before the run starts, so addresses added while it works
    // gather for the next run instead of being lost or queried again.
    startQueries(std::exchange(pending_, {}));
}

void Tfleet_view::startQueries(const QList<int>& rows) {
    run(rows, [this](int row, const QString&, lumo::ComPacket& com, int way) {
        post([this, row] { model_.setState(row, Kind::Working, text("msg009")); });
        QByteArray reply;
        com.get_system_info(way, reply);
        // No reply leaves the details shown from an earlier query in place and changes only the
        // state.
        if (reply.isEmpty()) {
            post([this, row] { model_.setState(row, Kind::Silent, text("msg011")); });
            return;
        }
        const lumo::SystemInfoHome info = lumo::readSystemInfoHome(reply, com.codePage());
        // info is captured by copy, because this function has usually returned by the time the
        // posted one runs.
        post([this, row, info] {
            model_.setInfo(row, info);
            // What came before a missing member is shown; the state says what was missing.
            if (info.error.isEmpty())
                model_.setState(row, Kind::Answered, text("msg010"));
            else
                model_.setState(row, Kind::Failed, messageText(info.error));
        });
    });
}

// Gives model rows in ascending order, whatever order the view is sorted in, so a run takes them
// in the order they were added.
QList<int> Tfleet_view::selectedRows() const {
    QList<int> rows;
    for (const QModelIndex& i : ui->tbl_servers->selectionModel()->selectedRows())
        rows << proxy_->mapToSource(i).row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

// The selected rows, when a new run may start on them.
bool Tfleet_view::mayStart(QList<int>& rows) {
    // No message is needed here, as showBusy disables the update, save and restore buttons during
    // a run.
    if (busy()) return false;
    rows = selectedRows();
    if (rows.isEmpty()) showError(text("msg018"));
    return !rows.isEmpty();
}

bool Tfleet_view::updateSelected(const QString& path) {
    QList<int> rows;
    if (!mayStart(rows)) return false;
    QFile file;
    const lumo::FileOpening opening = lumo::openRegularFile(file, path);
    if (!opening.opened()) {
        showError(messageText(opening.message));
        return false;
    }
    lumo::FirmwareSum sum;
    try {
        // Summed once, before any device is contacted: a file that cannot be summed costs no run,
        // and every upload is given the same sum to work with.
        sum = lumo::sumFirmware(file, path);
    } catch (const lumo::Error& e) {
        showError(errorText(e));
        return false;
    }
    // Rows waiting for their first query get it after the update.
    for (int row : rows) {
        pending_.removeAll(row);
        model_.setState(row, Kind::Waiting, text("msg008"));
    }
    startUpdate(rows, path, sum);
    return true;
}

void Tfleet_view::startUpdate(const QList<int>& rows, const QString& path, lumo::FirmwareSum sum) {
    run(rows, [this, path, sum](int row, const QString&, lumo::ComPacket& com, int way) {
        // Starts below any percentage, so that the first report is always shown.
        int shown = -1;
        const auto progress = [&](qint64 done, qint64 total) {
            // Multiplying before dividing keeps the fraction: 512 of 2048 bytes gives 25. A total
            // of 0 gives 0 instead of a division by zero.
            const int percent = total > 0 ? int(done * 100 / total) : 0;
            // Reports come far more often than the number changes. Posting only a new percentage
            // keeps the dialog's event queue short.
            if (percent == shown) return;
            shown = percent;
            post([this, row, percent] {
                model_.setState(row, Kind::Working,
                                lumo::fillIn(text("msg012"), {QString::number(percent)}), percent);
            });
        };
        // Shows the bar at 0 percent before uploadFirmware makes its first report.
        progress(0, 1);
        const lumo::UploadOutcome outcome = lumo::uploadFirmware(com, way, path, sum, progress);
        post([this, row, outcome] {
            // These calls leave out the progress, which then falls back to -1, so the bar gives
            // way to plain text.
            switch (outcome) {
                case lumo::UploadOutcome::Accepted:
                    return model_.setState(row, Kind::Updated, text("msg013"));
                case lumo::UploadOutcome::Refused:
                    return model_.setState(row, Kind::Refused, text("msg014"));
                case lumo::UploadOutcome::NoReply:
                    return model_.setState(row, Kind::Silent, text("msg011"));
                case lumo::UploadOutcome::NoVerdict:
                    return model_.setState(row, Kind::Failed, text("msg015"));
                case lumo::UploadOutcome::FileChanged:
                    return model_.setState(row, Kind::Failed, text("msg017"));
            }
        });
    });
}

// Starts work on the given rows with a new runner. targets is built in the order of rows, so the
// runner's index i stands for rows.at(i). No other run may be active, because runner_, runRows_
// and the counters are overwritten here.
void Tfleet_view::run(const QList<int>& rows, Work work) {
    lumo::fleet::Plan plan;
    plan.way = lumo::kWayNet;
    plan.codepage = lumo::CodePage(config_.codepage);
    plan.jobs = jobs_;
    const lumo::NetLink::Settings settings{config_.commandPort, config_.connectTimeoutMs,
                                           config_.readTimeoutMs};
    plan.makeLink = [settings](const QString& entry, int, int) {
        const Target target = targetOf(entry);
        lumo::NetLink::Settings own = settings;
        // A port in the entry goes before the configured one; an entry without a port keeps the
        // command port.
        if (target.port > 0) own.port = target.port;
        return std::make_unique<lumo::NetLink>([host = target.host] { return host; }, own);
    };
    QStringList targets;
    for (int row : rows) targets << model_.address(row);

    // The callbacks carry this number, so it has to be raised before start(). finishOne compares
    // it to tell this run's devices from those of an earlier one.
    ++generation_;
    runRows_ = rows;
    expected_ = int(rows.size());
    finished_ = 0;
    cancelled_ = false;
    runner_ = std::make_unique<lumo::fleet::Runner>(std::move(plan), targets);
    const int generation = generation_;
    // Each started device posts exactly one finishOne: after its work, or after its failure.
    runner_->start(
        [this, rows, work, generation](int index, const QString& target, lumo::ComPacket& com,
                                       int way) {
            work(rows.at(index), target, com, way);
            // Queued from the same thread after everything work posted, so the row's last state is
            // shown before the run can end. If work throws, this line is not reached and the
            // failure callback does the counting.
            post([this, generation] { finishOne(generation); });
        },
        [this, rows, generation](int index, const QString&, std::exception_ptr error) {
            const int row = rows.at(index);
            // Converted here, so the posted function carries a plain message instead of the
            // exception.
            const lumo::Message m = messageOf(error);
            post([this, row, m, generation] {
                model_.setState(row, Kind::Failed, messageText(m));
                finishOne(generation);
            });
        });
    showBusy();
}

// May be called from any thread and returns at once; f runs later in the dialog's event loop.
// Functions posted from one thread run in the order they were posted, and Qt drops those still
// queued when the dialog is destroyed.
void Tfleet_view::post(std::function<void()> f) {
    QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection);
}

void Tfleet_view::finishOne(int generation) {
    // Late calls must not count: those of an earlier run, and those that arrive after the runner
    // is gone.
    if (generation != generation_ || !runner_) return;
    ++finished_;
    if (finished_ < expected_) return;
    runner_->wait();  // its workers are past their last device
    // The runner has to go before next() is called, since next() may start a run of its own.
    runner_.reset();
    runRows_.clear();
    // Sized to what came, once per run: the user's own widths hold while devices answer.
    // The last column is stretched over the rest, so it is left out.
    for (int c = 0; c < FleetModel::kState; ++c) ui->tbl_servers->resizeColumnToContents(c);
    // then_ is emptied before the call. Left in place, it would run again at the end of the
    // restore it leads to and repeat the question.
    const auto next = std::exchange(then_, {});
    if (next && !cancelled_) next();
    showBusy();
    // If next() has started a run, this returns at once and the pending rows wait for that run to
    // end.
    startPending();
}

// Queued rows are marked cancelled even when no run is active. Devices already started still
// report through finishOne, so the run ends only when the last of them has done so.
void Tfleet_view::cancel() {
    for (int row : std::exchange(pending_, {}))
        model_.setState(row, Kind::Cancelled, text("msg016"));
    if (!runner_ || cancelled_) return;
    cancelled_ = true;
    runner_->cancel();
    // Final once cancelled: no device starts after cancel().
    const std::vector<int> left = runner_->notStarted();
    for (int index : left) model_.setState(runRows_.at(index), Kind::Cancelled, text("msg016"));
    // Rows that never start will never report, so they leave the count. With five expected, two
    // finished and three not started, expected_ becomes 2; finished_ drops to 1 and finishOne
    // lifts it back to 2, which ends the run now. Without the decrement, that call would count a
    // device that does not exist.
    expected_ -= int(left.size());
    // Every started device may have finished already.
    --finished_;
    finishOne(generation_);
}

// Unlike cancel(), this blocks until the workers are done, so that afterwards none of them uses
// the dialog.
void Tfleet_view::stop() {
    // Dropped so that the follow-up of this run cannot be called at the end of a later one.
    then_ = {};
    cancel();
    // cancel() may have ended the run itself through finishOne.
    if (!runner_) return;
    runner_->wait();
    runner_.reset();
    runRows_.clear();
    ++generation_;  // what the stopped devices posted no longer counts
    showBusy();
}

void Tfleet_view::showBusy() {
    // Cancel also works on rows that are merely queued, while the other three buttons need the
    // runner to be free.
    ui->btn_cancel->setEnabled(busy() || !pending_.isEmpty());
    for (QPushButton* b : {ui->btn_update, ui->btn_save, ui->btn_restore}) b->setEnabled(!busy());
}

void Tfleet_view::connectSelected() {
    const QModelIndex current = ui->tbl_servers->currentIndex();
    QList<int> rows = selectedRows();
    // Only one device can be handed over: the one in the current row, or else the selected one
    // that was listed first.
    if (current.isValid()) rows = {proxy_->mapToSource(current).row()};
    if (rows.isEmpty()) {
        showError(text("msg018"));
        return;
    }
    // The window's link works on config.ini's command port: a server listening on another
    // cannot be handed over.
    const QString entry = model_.address(rows.first());
    const Target target = targetOf(entry);
    // An entry without a port passes. With a command port of 9100, "unit:9100" passes too and is
    // handed over as "unit", but "unit:9200" is turned down.
    if (target.port > 0 && target.port != config_.commandPort) {
        showError(lumo::fillIn(text("msg036"), {entry, QString::number(config_.commandPort)}));
        return;
    }
    chosen_ = target.host;
    // Device work is ended before the dialog closes, so none goes on behind the main window.
    stop();
    accept();
}

// Qt sends the Escape key and the window's close button here as well, so those ways out also stop
// the run first.
void Tfleet_view::reject() {
    stop();
    QDialog::reject();
}

// Runs on a worker, for both saving and restoring. When it returns nullopt it has already posted
// the row's final state, so the caller just returns.
std::optional<lumo::BackupDocument> Tfleet_view::readSettings(int row, const QString& address,
                                                              lumo::ComPacket& com, int way,
                                                              bool withSecrets) {
    post([this, row] { model_.setState(row, Kind::Working, text("msg024")); });
    lumo::DeviceReading r = lumo::readDevice(com, way, address, withSecrets);
    if (r.outcome == lumo::DeviceReading::Outcome::Read) return std::move(r.document);
    const Kind kind =
        r.outcome == lumo::DeviceReading::Outcome::NoReply ? Kind::Silent : Kind::Failed;
    post([this, row, kind, error = r.error] { model_.setState(row, kind, error); });
    return std::nullopt;
}

bool Tfleet_view::saveSelected(const QString& folder) {
    QList<int> rows;
    if (!mayStart(rows)) return false;
    for (int row : rows) model_.setState(row, Kind::Waiting, text("msg008"));
    run(rows, [this, folder](int row, const QString& address, lumo::ComPacket& com, int way) {
        // Without the application keys: a file the dialog writes holds no secret.
        const auto r = readSettings(row, address, com, way, false);
        if (!r) return;
        const QString path = QDir(folder).filePath(lumo::backupFileName(address));
        const QByteArray bytes = lumo::writeBackup(*r);
        // Whole or not at all: a half-written backup must never replace a good one.
        QSaveFile file(path);
        // The order matters: commit() is reached only after a full write, and it alone puts the
        // file under its final name.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() ||
            !file.commit()) {
            // The error text is copied now, as file no longer exists when the posted function
            // runs.
            post([this, row, path, error = file.errorString()] {
                model_.setState(row, Kind::Failed, lumo::fillIn(text("msg035"), {path, error}));
            });
            return;
        }
        post([this, row, path] {
            model_.setState(row, Kind::Saved,
                            lumo::fillIn(text("msg025"), {QDir::toNativeSeparators(path)}));
        });
    });
    return true;
}

bool Tfleet_view::loadSelected(const QString& path) {
    QList<int> rows;
    if (!mayStart(rows)) return false;
    QByteArray bytes;
    const lumo::FileOpening opening = lumo::readSmallFile(path, kMaxBackupBytes, bytes);
    if (!opening.opened()) {
        showError(messageText(opening.message));
        return false;
    }
    // Parsed before any device is contacted, so a file that is no backup costs no run.
    const lumo::BackupParse parsed = lumo::parseBackup(bytes);
    if (!parsed.document) {
        showError(lumo::fillIn(text("msg032"), {path, parsed.error}));
        return false;
    }
    const lumo::BackupDocument wanted = *parsed.document;
    // Filled row by row as devices answer. A row whose reading fails gets no entry and so is left
    // out of the restore.
    restores_.clear();
    for (int row : rows) model_.setState(row, Kind::Waiting, text("msg008"));
    run(rows, [this, wanted](int row, const QString& address, lumo::ComPacket& com, int way) {
        // With its keys: set_remote carries them, and a backup without keys keeps the unit's.
        const auto r = readSettings(row, address, com, way, true);
        if (!r) return;
        // The reading is kept beside the differences because startRestore passes it to
        // applyRestore as the device's current settings.
        RestorePlan plan{*r, lumo::differences(*r, wanted, {})};
        post([this, row, plan] {
            restores_.insert(row, plan);
            model_.setState(
                row, Kind::Answered,
                plan.changes.empty()
                    ? text("msg027")
                    : lumo::fillIn(text("msg026"), {QString::number(plan.changes.size())}));
        });
    });
    // Setting this after run() is early enough: finishOne arrives through the dialog's event
    // queue, which cannot deliver it before this function returns to the event loop.
    then_ = [this, wanted, path] { confirmRestore(wanted, path); };
    return true;
}

// Each server's differences, then one question for them all.
void Tfleet_view::confirmRestore(const lumo::BackupDocument& wanted, const QString& path) {
    QStringList lines;
    for (auto it = restores_.cbegin(); it != restores_.cend(); ++it) {
        if (it->changes.empty()) continue;
        // The form of arg() with several strings fills all places in one pass, so a "%2" inside a
        // device's name is not replaced in turn.
        lines << QStringLiteral("%1 (%2)").arg(model_.address(it.key()), it->current.identity.name);
        for (const lumo::SettingChange& c : it->changes)
            lines << QStringLiteral("    %1: %2 \u2192 %3").arg(c.label, c.before, c.after);
    }
    const QString file = QFileInfo(path).fileName();
    if (lines.isEmpty()) {
        showError(lumo::fillIn(text("msg031"), {file}));
        return;
    }
    const QString question =
        lumo::fillIn(text("msg030"), {file}) + QStringLiteral("\n\n") + lines.join(u'\n');
    // Up to here the devices have only been read, so any answer but OK leaves them as they were.
    if (SFunc::MSGDLG(SFunc::kQuestion, windowTitle(), question) != SFunc::kOk) return;
    startRestore(wanted);
}

void Tfleet_view::startRestore(const lumo::BackupDocument& wanted) {
    QList<int> rows;
    for (auto it = restores_.cbegin(); it != restores_.cend(); ++it)
        if (!it->changes.empty()) rows << it.key();
    // QHash has no fixed order of iteration; sorting puts the rows back into the order of the
    // model.
    std::sort(rows.begin(), rows.end());
    for (int row : rows) model_.setState(row, Kind::Waiting, text("msg008"));
    // The workers get their own copy, because restores_ belongs to the dialog's thread and is
    // cleared by the next restore.
    const QHash<int, RestorePlan> plans = restores_;
    run(rows, [this, wanted, plans](int row, const QString&, lumo::ComPacket& com, int way) {
        post([this, row] { model_.setState(row, Kind::Working, text("msg028")); });
        const lumo::RestoreOutcome o =
            lumo::applyRestore(com, way, plans.value(row).current, wanted, {});
        qsizetype notMade = qsizetype(o.notTaken.size());
        bool linkFailed = o.readBackLinkFailed;
        for (const lumo::AppliedSetting& a : o.applied) {
            // The comparison adds 0 or 1. With three settings applied, one of them not accepted
            // and notTaken empty, notMade is 1 and the state reports 2 of 3.
            notMade += a.verdict != lumo::Verdict::Accepted;
            linkFailed = linkFailed || a.linkFailed;
        }
        const qsizetype total = qsizetype(o.applied.size());
        post([this, row, o, notMade, total, linkFailed] {
            // Success needs both: no setting left unmade, and the settings read back afterwards.
            if (notMade == 0 && o.readBack)
                return model_.setState(row, Kind::Updated,
                                       lumo::fillIn(text("msg029"), {QString::number(total)}));
            QString state = lumo::fillIn(
                text("msg034"), {QString::number(total - notMade), QString::number(total)});
            if (!o.readBack) state += QStringLiteral("; ") + o.readBackError;
            // Refused is kept for a device that stayed reachable and was read back but did not
            // take everything. A broken link or a missing read-back counts as Failed, since the
            // result is then uncertain.
            model_.setState(row, linkFailed || !o.readBack ? Kind::Failed : Kind::Refused, state);
        });
    });
}
