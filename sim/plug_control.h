#pragma once
// How the operator unplugs and plugs the USB side of a running lumo-sim by signal: SIGUSR1
// toggles (the lines on standard input are ControlInput's). It also turns SIGINT, SIGTERM and
// SIGHUP into an orderly end, so the USB tree is taken away. POSIX only.
#include <QObject>
#include <QSocketNotifier>
#include <memory>

namespace lumo::sim {

class PlugControl : public QObject {
    Q_OBJECT
public:
    explicit PlugControl(QObject* parent = nullptr);
    ~PlugControl() override;

    // Installs the signal handler; on failure error says why.
    bool start(QString* error);

signals:
    void toggle();
    void quit();

private:
    void signalled();

    std::unique_ptr<QSocketNotifier> signals_;
};

}  // namespace lumo::sim
