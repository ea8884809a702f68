// lumo-cli: the print server commands from a terminal.
#include <QCoreApplication>
#include <cstdio>

#include "backup.h"
#include "cli_options.h"
#include "commands.h"
#include "compacket.h"
#include "errors.h"
#include "event_dispatcher.h"
#include "failure_report.h"
#include "fleet.h"
#include "local_wait.h"
#include "mqtt_module.h"
#include "net_link.h"
#include "null_link.h"
#include "printer.h"
#include "secret_input.h"
#include "update_online.h"
#include "usb/usb_link.h"

using namespace lumo;
using namespace lumo::cli;

namespace {

// The command itself, once its link is set up: for one device, or for each of a fleet.
int runOn(ComPacket& com, int way, const Options& o, const Config& c, const Output& io) {
    if (o.command == kUpdateOnlineCommand) return runUpdateOnline(com, way, o, c, io);
    if (o.command == kBackupCommand) return runBackup(com, way, o, io);
    if (o.command == kRestoreCommand) return runRestore(com, way, o, io);
    return runDeviceCommand(com, way, o, io);
}

int runOn(ComPacket& com, int way, const Options& o, const Config& c) {
    Output io;
    io.raw = o.raw;
    return runOn(com, way, o, c, io);
}

// The print server on a USB cable, as the window's presence poll would find it.
int runUsb(const Options& o, const Config& c) {
    const std::unique_ptr<UsbLink> usb = UsbLink::fromConfig(c);
    UsbLink::Settings settings = usb->settings();
    settings.reportMissingNode = true;  // it was found just now: no unplug race to keep quiet
    usb->setSettings(settings);
    if (!usb->FindPrinter()) throw LinkError("err_usb_absent", {});
    NullLink none;
    ComPacket com({usb.get(), &none, &none}, CodePage(c.codepage));
    return runOn(com, kWayUsb, o, c);
}

// The print server registered with an MQTT broker, named by --id.
int runMqtt(const Options& o, const Config& c) {
    const MqttModule& module = mqttModule();
    const Message bad = module.checkIdentifier(o.deviceId);
    if (!bad.isEmpty()) throw UsageError{bad.english()};
    const std::unique_ptr<Link> mqtt = module.link([&] { return o.deviceId; }, c);
    NullLink none;
    ComPacket com({&none, &none, mqtt.get()}, CodePage(c.codepage));
    com.setPause(&LocalWait::pause);
    return runOn(com, kWayMqtt, o, c);
}

// mqtt-password set|clear: the password goes where the MQTT link looks for it.
int runMqttPassword(const Options& o, const Config& c) {
    const QString action = o.args.value(0);
    if (o.args.size() != 1 || (action != u"set" && action != u"clear"))
        throw UsageError{QStringLiteral("mqtt-password takes set or clear")};
    const QString file = configFileOf(o);
    const QString account = QStringLiteral("%1@%2").arg(c.mqttUser, c.mqttHost);
    if (action == u"clear") {
        mqttModule().clearPassword(c, file);
        std::printf("MQTT password for %s forgotten\n", qPrintable(account));
        return kReplied;
    }
    const QString password =
        readSecretLine(stdin, stderr, QStringLiteral("MQTT password for %1").arg(account));
    if (password.isEmpty()) throw UsageError{QStringLiteral("the MQTT password is empty")};
    const MqttModule& module = mqttModule();
    const SecretPlace place = module.storePassword(c, file, password);
    const bool inKeychain = place == SecretPlace::Keychain;
    // Said kept only when the broker will be sent exactly what was typed.
    if (module.storedPassword(c, file, place) != password)
        throw Error(QStringLiteral("the MQTT password for %1 reads back differently from %2, so it "
                                   "was not kept as given; set it again")
                        .arg(account, inKeychain ? QStringLiteral("the keychain") : file));
    std::printf("MQTT password for %s kept in %s\n", qPrintable(account),
                inKeychain ? "the keychain" : qPrintable(file + " (readable by you only)"));
    return kReplied;
}

// A device that stayed silent: which one, how long it was given and what to check. The exit
// status alone would leave a person at a terminal guessing.
void sayNoReply(const Options& o, const Config& c) {
    QString text;
    if (o.link == u"usb")
        text = QStringLiteral("no reply from the print server on the USB cable within %1 ms")
                   .arg(c.usbReadTimeoutMs);
    else if (o.link == u"mqtt")
        text = QStringLiteral(
                   "no reply from %1 through the broker %2:%3 within %4 ms; check the "
                   "identifier and that the print server uses that broker")
                   .arg(o.deviceId, c.mqttHost)
                   .arg(c.mqttPort)
                   .arg(c.mqttReadTimeoutMs);
    else
        text = QStringLiteral(
                   "no reply from the print server at %1, port %2, within %3 ms; check "
                   "the address and port")
                   .arg(o.host)
                   .arg(c.commandPort)
                   .arg(c.readTimeoutMs);
    std::fprintf(stderr, "lumo-cli: %s (a slow one: --timeout-ms)\n", qPrintable(text));
}

int runDevice(const Options& o, const Config& c) {
    if (o.link == u"usb") return runUsb(o, c);
    if (o.link == u"mqtt") return runMqtt(o, c);
    if (o.host.isEmpty())
        throw UsageError{QStringLiteral("no print server address: give --host ADDRESS")};
    NetLink net([&] { return o.host; },
                NetLink::Settings{c.commandPort, c.connectTimeoutMs, c.readTimeoutMs});
    NullLink none;
    ComPacket com({&none, &net, &none}, CodePage(c.codepage));
    com.setPause(&LocalWait::pause);
    return runOn(com, kWayNet, o, c);
}

// The keychain's Linux backend answers on GLib's main loop: a command line that may ask it for
// the MQTT password keeps that loop.
bool mayAskKeychain(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (qstrcmp(argv[i], "mqtt") == 0 || qstrcmp(argv[i], "mqtt-password") == 0) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (!mayAskKeychain(argc, argv)) lumo::useQtEventDispatcher();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lumo-config"));
    if (argc == 2 && qstrcmp(argv[1], "--version") == 0) {
        std::printf("lumo-cli %s\n", PROJECT_VERSION);
        return kReplied;
    }
    try {
        const Options o = parseOptions(app.arguments().mid(1));
        const Config c = effectiveConfig(o);
        if (!CodePage::isKnown(c.codepage))
            throw UsageError{
                QStringLiteral("unknown code page \"%1\" in config.ini").arg(c.codepage)};
        if (o.fleet()) {
            const DeviceRun each = [](ComPacket& com, int way, const Options& one,
                                      const Config& config, const Output& io) {
                return runOn(com, way, one, config, io);
            };
            return runFleet(o, c, Output{}, each);
        }
        if (o.command == u"discover") return runDiscover(o, c, Output{});
        if (o.command == u"mqtt-password") return runMqttPassword(o, c);
        if (o.command == kAddPrinterCommand) return runAddPrinter(o, Output{});
        if (!isDeviceCommand(o.command) && o.command != kUpdateOnlineCommand &&
            !isBackupCommand(o.command))
            throw UsageError{QStringLiteral("unknown command %1").arg(o.command)};
        const int status = runDevice(o, c);
        if (status == kNoReply && isDeviceCommand(o.command)) sayNoReply(o, c);
        return status;
    } catch (const UsageError& e) {
        if (e.message.isEmpty()) {
            std::fputs(qPrintable(usageText()), stdout);
            return kReplied;
        }
        return reportFailure(std::current_exception(), stderr);
    } catch (...) {
        return reportFailure(std::current_exception(), stderr);
    }
}
