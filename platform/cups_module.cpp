// cupsDeviceUri through the lumo-cups module: libcups and what it pulls in (TLS, Kerberos,
// Avahi, D-Bus) are mapped only once a printer queue is looked up.
#include "cups_lookup.h"
#include "module.h"

namespace lumo::platform {

std::optional<QString> cupsDeviceUri(const QString& name, int limitMs) {
    using Entry = bool (*)(const QString*, int, QString*);
    static const Entry entry = reinterpret_cast<Entry>(
        moduleEntry("lumo-cups", "lumo_cups_device_uri", QStringLiteral("CUPS")));
    QString uri;
    if (!entry(&name, limitMs, &uri)) return std::nullopt;
    return uri;
}

}  // namespace lumo::platform
