#pragma once
// How the operator (or a test) unplugs and plugs the USB side of a running lumo-sim: SIGUSR1
// toggles, and the lines "unplug" and "plug" on standard input do it explicitly;
// "unplug-after-apply" pulls the cable after the next command instead of its reply. It also turns
// SIGINT, SIGTERM and SIGHUP into an orderly end, so the USB tree is taken away. POSIX only.
#include <QObject>
#include <QSocketNotifier>
#include <memory>

namespace lumo::sim {

class PlugControl : public QObject {
    Q_OBJECT
public:
    explicit PlugControl(QObject* parent = nullptr);
    ~PlugControl() override;

    // Installs the signal handler and watches standard input; on failure error says why.
    bool start(QString* error);

signals:
    void toggle();
    void plug();
    void unplug();
    void unplugAfterApply();
    void quit();
    // A line that is no request, or standard input that cannot be read.
    void trouble(const QString& message);

private:
    void signalled();
    void readInput();
    void takeLines();

    std::unique_ptr<QSocketNotifier> signals_;
    std::unique_ptr<QSocketNotifier> input_;
    QByteArray line_;
};

}  // namespace lumo::sim
