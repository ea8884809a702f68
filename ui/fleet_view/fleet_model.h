#pragma once
// The fleet view's table: one row per print server, by the address it is reached at, with what
// its system information said and the state of the work on it. Rows are never removed, so a
// row number stays valid for work that is still under way.
#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QStringList>

namespace lumo {
struct SystemInfoHome;
}

class FleetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { kAddress, kName, kAddresses, kMac, kHardware, kSoftware, kState, kColumnCount };
    // The state a row is in, so a test or a caller need not compare texts.
    enum class Kind {
        Waiting,
        Working,
        Answered,
        Silent,
        Failed,
        Updated,
        Refused,
        Cancelled,
        Saved
    };

    // The percentage of a transfer under way (0 to 100), or -1: drawn as a bar.
    static constexpr int kProgressRole = Qt::UserRole + 1;

    explicit FleetModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;

    // The column titles, in Column order.
    void setHeaders(const QStringList& headers);
    // The row of address, added (state Waiting) when it is not listed yet. Second: whether it
    // was added.
    std::pair<int, bool> addAddress(const QString& address);
    // Replaces what the row shows of the device with what info holds (nothing it lacks is kept
    // from before: that would mix two devices).
    void setInfo(int row, const lumo::SystemInfoHome& info);
    void setState(int row, Kind kind, const QString& text, int progress = -1);

    QString address(int row) const { return rows_.at(row).address; }
    Kind kind(int row) const { return rows_.at(row).kind; }
    QString text(int row, Column column) const;
    int rowOf(const QString& address) const;

private:
    struct Row {
        QString address;
        QString name, addresses, mac, hardware, software;
        QString state;
        Kind kind = Kind::Waiting;
        int progress = -1;
    };
    QList<Row> rows_;
    QHash<QString, int> rowOf_;  // a flood of announcements is looked up per datagram
    QStringList headers_;
};
