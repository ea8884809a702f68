// A Qt plugin the bench loads into a window program it starts (QT_QPA_GENERIC_PLUGINS), so the
// program itself carries no bench code and ours and the minimal window are watched alike.
// LUMO_BENCH_PROBE says what it does once the first paint has reached the screen:
//   exit     end the process at once (the parent times start to first paint);
//   painted  print "painted" on standard output and let the program run on;
//   fill     click each page of the main window's menu in turn, so every page reads the device,
//            then print "peak-kib N" (the process's peak resident memory) and end.
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QGenericPlugin>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <iterator>

namespace {

// Long enough for a page to read the simulator on loopback and show what it got.
constexpr int kPageDwellMs = 1500;
const char* const kMenu[] = {"pnl_system", "pnl_network", "pnl_update", "pnl_reboot", "pnl_home"};

long peakKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).simplified().split(' ').value(0).toLong();
    return -1;
}

void click(QWidget* w) {
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    const QPointF global = w->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &release);
}

QWidget* findAnywhere(const char* name) {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* w = top->findChild<QWidget*>(QLatin1String(name))) return w;
    return nullptr;
}

class Probe : public QObject {
public:
    explicit Probe(QByteArray mode) : mode_(std::move(mode)) {}

    bool eventFilter(QObject* o, QEvent* e) override {
        if (!painted_ && e->type() == QEvent::Paint && o->isWidgetType()) {
            painted_ = true;
            // Runs once the paint under way has been flushed to the window.
            QTimer::singleShot(0, this, [this] { afterPaint(); });
        }
        return false;
    }

private:
    void afterPaint() {
        if (mode_ == "painted") {
            std::puts("painted");
            std::fflush(stdout);
        } else if (mode_ == "fill") {
            clickNext(0);
        } else {
            std::fflush(stdout);
            _exit(0);
        }
    }

    void clickNext(size_t i) {
        QTimer::singleShot(kPageDwellMs, this, [this, i] {
            if (i == std::size(kMenu)) {
                std::printf("peak-kib %ld\n", peakKiB());
                std::fflush(stdout);
                _exit(0);
            }
            if (QWidget* w = findAnywhere(kMenu[i])) click(w);
            clickNext(i + 1);
        });
    }

    QByteArray mode_;
    bool painted_ = false;
};

}  // namespace

class ProbePlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "probe.json")
public:
    QObject* create(const QString&, const QString&) override {
        auto* probe = new Probe(qgetenv("LUMO_BENCH_PROBE"));
        qApp->installEventFilter(probe);
        return probe;
    }
};

#include "probe.moc"
