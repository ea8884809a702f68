#pragma once
// Widget-free readers of the reply documents. Each reads members in the order its page shows
// them and stops at the first one that is missing or does not convert, keeping what it read
// before, so a page can apply exactly the part that was read and then report the error. Every
// text they return is decoded with the code page the device sends in.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

#include "codepage.h"
#include "message.h"

namespace lumo {

// The Home page's view of the system information document.
struct SystemInfoHome {
    std::optional<QString> name, hardware, software, runtime;
    std::optional<QString> eth0, wlan, g4;          // "ip | mac"
    std::array<std::optional<QStringList>, 4> usb;  // dev, port, info
    std::optional<QString> dvsno;                   // "dvsno" of "mqtt"
    Message error;                                  // the first failure; empty when complete
};
SystemInfoHome readSystemInfoHome(const QByteArray& reply, const CodePage& cp);

// How a setting or firmware reply judges. Empty: no reply. A JSON object with "result": 0 (text
// or number) refuses, anything else accepts. Anything else that came (an echo of the request, a
// cut or binary payload, an object without "result") gives no verdict, and the command counts
// as failed: only the device's own word accepts a change.
enum class Verdict { NoReply, NoVerdict, Refused, Accepted };
Verdict replyVerdict(const QByteArray& reply);

}  // namespace lumo
