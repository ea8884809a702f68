#pragma once
// The outside program for virtual USB ports that the Reboot page starts: which file config.ini
// names, and starting it on its own, never waited for.
#include <QString>

namespace lumo {

// Where the client can be downloaded: the Reboot page's link and its caption.
inline constexpr char kUsbClientDownloadPage[] = "https://www.virtualhere.com/usb_client_software";

// The file an empty [tools] usb_client stands for: on Windows the client for the system's
// native bitness, elsewhere none (an empty text).
QString defaultUsbClient();
// The same for a Windows system of the given bitness, so it can be checked anywhere.
QString windowsUsbClient(bool native64);

// The full path of the client: value, or fallback when value is empty, taken from programDir
// when relative. Throws an Error naming [tools] usb_client when neither is set or the file is
// not there.
QString resolveUsbClient(const QString& value, const QString& programDir,
                         const QString& fallback = defaultUsbClient());

// Starts the client that config.ini's [tools] usb_client names (relative to the program's own
// folder) with no arguments, detached; returns at once. Throws an Error when there is none to
// start or it does not start.
void startUsbClient(const QString& value);

}  // namespace lumo
