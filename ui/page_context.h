#pragma once
// What a page or dialog needs from the main window: the command routines, the connection
// state and the language. The main window implements it; tests may too.
#include <QString>

class QWidget;
namespace lumo {
class ComPacket;
struct Config;
}  // namespace lumo

class PageContext {
public:
    virtual ~PageContext() = default;
    virtual lumo::ComPacket& com() = 0;
    virtual int ctype() const = 0;
    // isready == 1: a wait dialog handed over a device.
    virtual bool isReady() const = 0;
    virtual QString language() const = 0;
    // config.ini [system] remote
    virtual bool remote() const = 0;
    // The main window: its language file holds the pages' messages; dialogs open over it.
    virtual QWidget* mainWindow() = 0;
    // config.ini as read at start-up: the update server, the outside tools.
    virtual const lumo::Config& config() const = 0;
    // Status bar panel 3, written by the Home page fill.
    virtual void setDeviceNumber(const QString& text) = 0;
    // Throws an error that says so when the current link knows at once that no print server is
    // there (USB: none plugged in), so a page says it before it asks or sends anything.
    virtual void requireDevice() {}
};
