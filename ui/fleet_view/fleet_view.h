#pragma once
// The print servers dialog: every server that announces itself and every address typed or
// loaded, in one sortable, searchable list filled by concurrent system information queries;
// firmware sent to the selected servers; Connect hands one server to the window. The device
// work runs on the fleet runner's worker threads, each with its own link and ComPacket, and
// its results come back to this thread as queued calls: the window's own ComPacket is never used.
#include <QDialog>
#include <QHash>
#include <QList>
#include <functional>
#include <memory>
#include <optional>

#include "backup.h"
#include "config.h"
#include "firmware_upload.h"
#include "fleet_model.h"

class QSortFilterProxyModel;
namespace Ui {
class Tfleet_view;
}
namespace lumo {
class DiscoveryListener;
class ComPacket;
class Message;
namespace fleet {
class Runner;
}
}  // namespace lumo

class Tfleet_view : public QDialog {
    Q_OBJECT
public:
    // listener may be null (discovery could not start); its devices heard so far are listed
    // at once, and those heard later as they come.
    Tfleet_view(const lumo::Config& config, const QString& language,
                const lumo::DiscoveryListener* listener, QWidget* parent = nullptr);
    ~Tfleet_view() override;

    // Lists the addresses of a typed or loaded text (commas, blanks or lines; "#" comments)
    // and queries the new ones.
    void addAddresses(const QString& text);
    // Adds the addresses of a text file; false (and the reason shown) when it cannot be read.
    bool loadAddresses(const QString& path);
    // Queries every listed server again.
    void refresh();
    // Sends the firmware file to the selected servers; false (and the reason shown) when the
    // file cannot be read or nothing is selected.
    bool updateSelected(const QString& path);
    // Reads the settings of each selected server into FOLDER/ADDRESS.json (without the
    // application keys); false (and the reason shown) when nothing is selected.
    bool saveSelected(const QString& folder);
    // Reads the backup at path, then each selected server, shows what would change on each
    // (never its name, MAC or fixed addresses) and, once confirmed, makes those changes and
    // reads the server again. False (and the reason shown) when the file is refused.
    bool loadSelected(const QString& path);
    // No further server starts; those under way run to their end or their link's limit.
    void cancel();
    // Connect on the current server: accepts the dialog with its address.
    void connectSelected();

    // Worker threads used at once; at least 1.
    void setJobs(int jobs) { jobs_ = std::max(1, jobs); }
    bool busy() const { return bool(runner_); }
    // The address Connect chose; meaningful once exec() has accepted.
    QString chosenAddress() const { return chosen_; }
    FleetModel& model() { return model_; }
    QSortFilterProxyModel& view() { return *proxy_; }

    void reject() override;

private:
    using Kind = FleetModel::Kind;
    void addAddress(const QString& address);
    void startPending();
    void startQueries(const QList<int>& rows);
    void startUpdate(const QList<int>& rows, const QString& path, lumo::FirmwareSum sum);
    using Work = std::function<void(int row, const QString& address, lumo::ComPacket&, int way)>;
    void run(const QList<int>& rows, Work work);
    void confirmRestore(const lumo::BackupDocument& wanted, const QString& path);
    void startRestore(const lumo::BackupDocument& wanted);
    bool mayStart(QList<int>& rows);
    // On a worker thread: the server's settings, or nullopt with the reason in its row.
    std::optional<lumo::BackupDocument> readSettings(int row, const QString& address,
                                                     lumo::ComPacket& com, int way,
                                                     bool withSecrets);
    void finishOne(int generation);
    void stop();
    void showBusy();
    QList<int> selectedRows() const;
    QString text(const char* key) const;
    void showError(const QString& text);
    // Called on a worker thread: the rest runs on this dialog's.
    void post(std::function<void()> f);
    enum class Chosen { Addresses, Firmware, Backup };
    void choosePath(Chosen what);
    void chooseFolder();

    std::unique_ptr<Ui::Tfleet_view> ui;
    lumo::Config config_;
    QString language_;
    FleetModel model_;
    QSortFilterProxyModel* proxy_;
    QHash<QString, QString> texts_;
    int jobs_ = 8;
    std::unique_ptr<lumo::fleet::Runner> runner_;
    QList<int> runRows_;  // the rows of the runner's targets, in its order
    int expected_ = 0, finished_ = 0;
    int generation_ = 0;  // of the current run, so a stopped run's late posts are ignored
    bool cancelled_ = false;
    QList<int> pending_;  // rows waiting for their first query
    QString chosen_;
    // Runs on this thread once every device of the run has finished, unless it was cancelled.
    std::function<void()> then_;
    // What a restore found on each row: the settings read, and what would change.
    struct RestorePlan {
        lumo::BackupDocument current;
        std::vector<lumo::SettingChange> changes;
    };
    QHash<int, RestorePlan> restores_;
};
