/*
 * Keeps the rows of a table of devices and answers a Qt view's questions about them. addAddress
 * appends a row and records its number in a hash, so a repeated address finds the row it already
 * has. setInfo and setState then change that row in place and emit dataChanged for the cells they
 * touched, which makes the view read them again through data().
 */
#include "fleet_model.h"

#include "replies.h"

namespace {

// "ip | mac" as the system information gives eth0 and wlan.
struct Interface {
    QString ip, mac;
};
// "a | b" gives "a" and "b". Without a bar the whole value counts as the ip, and no value gives
// two empty strings.
Interface split(const std::optional<QString>& v) {
    if (!v) return {};
    const qsizetype bar = v->indexOf(u'|');
    if (bar < 0) return {v->trimmed(), {}};
    return {v->left(bar).trimmed(), v->mid(bar + 1).trimmed()};
}

}  // namespace

FleetModel::FleetModel(QObject* parent) : QAbstractTableModel(parent) {}

int FleetModel::rowCount(const QModelIndex& parent) const {
    // Cells of a table have no children, so a valid parent has to report zero rows.
    return parent.isValid() ? 0 : int(rows_.size());
}

int FleetModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QString FleetModel::text(int row, Column column) const {
    const Row& r = rows_.at(row);
    switch (column) {
        case kAddress:
            return r.address;
        case kName:
            return r.name;
        case kAddresses:
            return r.addresses;
        case kMac:
            return r.mac;
        case kHardware:
            return r.hardware;
        case kSoftware:
            return r.software;
        case kState:
            return r.state;
        case kColumnCount:
            break;
    }
    return {};
}

// Display text only: the item delegate draws it as plain text. No tool tips, which Qt would
// read as rich text when a device's name looks like markup.
QVariant FleetModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size() || index.column() >= kColumnCount)
        return {};
    // Rows without a transfer return -1 here, which the caller has to tell from a percentage.
    if (role == kProgressRole && index.column() == kState) return rows_.at(index.row()).progress;
    if (role != Qt::DisplayRole) return {};
    return text(index.row(), Column(index.column()));
}

QVariant FleetModel::headerData(int section, Qt::Orientation o, int role) const {
    if (o == Qt::Horizontal && role == Qt::DisplayRole && section < headers_.size())
        return headers_.at(section);
    return QAbstractTableModel::headerData(section, o, role);
}

void FleetModel::setHeaders(const QStringList& headers) {
    headers_ = headers;
    emit headerDataChanged(Qt::Horizontal, 0, kColumnCount - 1);
}

int FleetModel::rowOf(const QString& address) const {
    return rowOf_.value(address, -1);
}

std::pair<int, bool> FleetModel::addAddress(const QString& address) {
    if (const int row = rowOf(address); row >= 0) return {row, false};
    const int row = int(rows_.size());
    // Qt wants this call before rows_ grows. The new row's number is the old size.
    beginInsertRows({}, row, row);
    rows_.append(Row{address, {}, {}, {}, {}, {}, {}, Kind::Waiting, -1});
    rowOf_.insert(address, row);
    endInsertRows();
    return {row, true};
}

void FleetModel::setInfo(int row, const lumo::SystemInfoHome& info) {
    Row& r = rows_[row];
    const Interface eth0 = split(info.eth0), wlan = split(info.wlan);
    r.name = info.name.value_or(QString());
    // One missing ip keeps the slash, so the reader can still tell which interface the other
    // belongs to.
    r.addresses = eth0.ip.isEmpty() && wlan.ip.isEmpty()
                      ? QString()
                      : QStringLiteral("%1 / %2").arg(eth0.ip, wlan.ip);
    // The mac of wlan stands in only when eth0 gave none.
    r.mac = eth0.mac.isEmpty() ? wlan.mac : eth0.mac;
    r.hardware = info.hardware.value_or(QString());
    r.software = info.software.value_or(QString());
    emit dataChanged(index(row, 0), index(row, kColumnCount - 1));
}

void FleetModel::setState(int row, Kind kind, const QString& text, int progress) {
    Row& r = rows_[row];
    r.kind = kind;
    r.state = text;
    r.progress = progress;
    emit dataChanged(index(row, kState), index(row, kState));
}
