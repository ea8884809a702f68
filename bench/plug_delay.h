#pragma once
// How long after a print server is plugged in on USB the presence poll, run at the window's
// rate, first sees it: the wait dialog can show nothing sooner.
#include <QProcess>

#include "usb_link.h"

namespace lumo::bench {

struct PlugDelays {
    double meanMs = 0;  // over plugs spread evenly across the poll period
    double longestMs = 0;
    double pollCostMs = 0;  // one FindPrinter call, on average
};

// Unplugs and plugs the USB side of sim (lumo-sim --usb, through its standard input) plugs
// times while a timer runs usb.FindPrinter() every pollMs; the n-th plug comes (n + 1/2) /
// plugs of a period after a poll. Throws std::runtime_error when the simulator stops answering
// or a plug goes unseen.
PlugDelays measurePlugDelays(QProcess& sim, UsbLink& usb, int plugs, int pollMs);

}  // namespace lumo::bench
