#pragma once
// The device on a USB cable: a pseudo-terminal stands for its printer interface's device node,
// and a tree under a folder of our own copies what sysfs and /dev show of it, so the tool finds
// it with `[usb] sysfs_root=DIR/sys` and `dev_root=DIR/dev`. Unplugging takes the tree away and
// hangs up the terminal; plugging brings a new terminal and the tree back. POSIX only.
#include <QObject>
#include <QString>
#include <memory>

#include "command_handler.h"
#include "faults.h"
#include "firmware_receiver.h"

namespace lumo::sim {

class UsbSide : public QObject {
    Q_OBJECT
public:
    UsbSide(const QString& dir, CommandHandler& handler, FirmwareReceiver& firmware,
            const Faults& faults, QObject* parent = nullptr);
    // Unplugs, so no tree is left pointing to a terminal that is gone.
    ~UsbSide() override;

    // Opens a terminal and writes the tree (creating the folder); on failure error says why and
    // nothing is left behind. True when plugged already.
    bool plug(QString* error);
    void unplug();
    // The next command that comes in over the cable is carried out, then the cable comes out
    // instead of its reply: a client hears nothing, yet the device has taken the change.
    void unplugAfterNextCommand() { unplugAfterCommand_ = true; }
    bool plugged() const { return terminal_ != nullptr; }
    // The folder given, as the ready line shows it.
    const QString& dir() const { return dir_; }

signals:
    // After each change of plug state.
    void pluggedChanged(bool plugged);
    // Something the operator should know (a terminal or the tree could not be set up).
    void trouble(const QString& message);

private:
    class Terminal;
    std::unique_ptr<Terminal> openTerminal(QString* error);
    void hangUpAndRenew(FirmwareReceiver::Owner terminal);

    QString dir_;
    CommandHandler& handler_;
    FirmwareReceiver& firmware_;
    const Faults& faults_;
    std::unique_ptr<Terminal> terminal_;
    bool unplugAfterCommand_ = false;
};

}  // namespace lumo::sim
