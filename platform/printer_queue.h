#pragma once
// The command lines that set up a printer for a print server, for Windows (the port script,
// the add-printer wizard, the printers folder) and for CUPS (lpadmin, lpstat), and the checks a
// port or queue name must pass first. Pure functions: nothing here starts a program.
#include <QString>
#include <QStringList>
#include <QUrl>

#include "message.h"

namespace lumo::platform {

// A program and its arguments, each argument handed over as one, never split at blanks.
struct CommandLine {
    QString program;
    QStringList arguments;
    bool operator==(const CommandLine&) const = default;
};

#ifdef Q_OS_WIN
inline constexpr bool kUsesCups = false;
#else
inline constexpr bool kUsesCups = true;
#endif

inline constexpr int kDefaultPrinterPort = 9100;
inline constexpr int kMaxTcpPort = 65535;
// CUPS refuses queue names of more bytes (UTF-8).
inline constexpr int kMaxCupsNameBytes = 127;
// A standard TCP/IP port's name, without its terminating NUL.
inline constexpr int kMaxWindowsPortName = 63;

// --- Windows -------------------------------------------------------------------------------

// cscript running subprog\prnport.vbs below programDir: a raw TCP/IP port named name for
// address:port.
CommandLine prnportCommand(const QString& programDir, const QString& name, const QString& address,
                           int port);
// rundll32 opening the add-printer wizard, with the driver file infPath when it is not empty.
CommandLine printUiCommand(const QString& infPath);
// The printers folder of the Control Panel.
CommandLine controlPrintersCommand();
// The command line as CreateProcess reads it back into the same arguments (quoted where a
// blank, a tab or a quote needs it).
QString windowsCommandLine(const CommandLine& command);

// --- CUPS ----------------------------------------------------------------------------------

// socket://ADDRESS:PORT, the address in plain dotted decimal whatever form it was typed in, so
// the queue reaches the address that was checked. Empty when address is no IPv4 address.
QString socketUri(const QString& address, int port);
// lpadmin creating or changing queue name to print to deviceUri, enabled and accepting jobs,
// with the PPD file ppdPath when it is not empty.
CommandLine lpadminCommand(const QString& name, const QString& deviceUri, const QString& ppdPath);
// lpstat listing the device of queue name.
CommandLine lpstatDeviceCommand(const QString& name);
// The device URI in lpstat -v output (C locale); empty when it names none.
QString deviceUriOf(const QString& lpstatOutput);
// The web page of queue name on the CUPS server as CUPS_SERVER names it (empty, or a local
// socket path: this machine's); the list of printers when name is empty.
QUrl cupsQueuePage(const QString& cupsServer, const QString& name);

// --- Names ---------------------------------------------------------------------------------

// Why name cannot be a CUPS queue name or a Windows port name; empty when it can. Both refuse a
// leading "-", so that no name reads as an option of the program it is handed to.
Message checkCupsQueueName(const QString& name);
Message checkWindowsPortName(const QString& name);
// The check of the platform this program runs on.
Message checkQueueName(const QString& name);

// Whether address is an IPv4 address the tool accepts (as SFunc::IsLegalIP) and port a TCP port.
bool isPrinterAddress(const QString& address);
bool isTcpPort(int port);

}  // namespace lumo::platform
