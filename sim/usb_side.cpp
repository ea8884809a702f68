#include "usb_side.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/inotify.h>
#include <termios.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#include "command_stream.h"

namespace lumo::sim {

namespace {

// What the printer gadget reports, and where the tool looks for it.
constexpr char kDevice[] = "1-1";
constexpr char kInterface[] = "1-1:1.0";
constexpr char kNode[] = "lp0";
constexpr char kVendorId[] = "0525\n";
constexpr char kProductId[] = "a4a8\n";
constexpr char kPrinterClass[] = "07\n";
constexpr char kNodeNumbers[] = "180:0\n";  // usbmisc major, minor of lp0
// Bytes taken from the terminal per read; the tool writes 4096 at a time.
constexpr qint64 kReadChunk = 64 * 1024;
// Replies held for a client that does not read them yet, beyond what the terminal itself
// buffers; a device's output buffer is small, and one that is never read must not grow.
constexpr qsizetype kMaxQueuedReplyBytes = 64 * 1024;

QString errnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

void closeQuietly(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// The paths of the tree under DIR.
struct Tree {
    explicit Tree(const QString& dir) : root(QDir::cleanPath(dir)) {}
    QString devices() const { return root + QStringLiteral("/sys/bus/usb/devices"); }
    QString device() const { return devices() + u'/' + QLatin1String(kDevice); }
    QString interfaceLink() const { return devices() + u'/' + QLatin1String(kInterface); }
    // Built here and moved into place whole, so the tool never meets half a device.
    QString staging() const { return root + QStringLiteral("/sys/.lumo-sim-") + kDevice; }
    QString nodeDir() const { return root + QStringLiteral("/dev/usb"); }
    QString node() const { return nodeDir() + u'/' + QLatin1String(kNode); }

    QString root;
};

bool writeText(const QString& path, const char* text, QString* error) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) >= 0 && f.flush())
        return true;
    *error = QStringLiteral("cannot write %1: %2").arg(path, f.errorString());
    return false;
}

bool makeDir(const QString& path, QString* error) {
    if (QDir().mkpath(path)) return true;
    *error = QStringLiteral("cannot create the folder %1").arg(path);
    return false;
}

// A symbolic link put in place at once, replacing what stood there.
bool placeLink(const QString& target, const QString& link, QString* error) {
    const QByteArray at = QFile::encodeName(link);
    const QByteArray fresh = at + ".new";
    ::unlink(fresh.constData());
    if (::symlink(QFile::encodeName(target).constData(), fresh.constData()) == 0 &&
        ::rename(fresh.constData(), at.constData()) == 0)
        return true;
    *error = QStringLiteral("cannot link %1 to %2: %3").arg(link, target, errnoText(errno));
    ::unlink(fresh.constData());
    return false;
}

void removeTree(const Tree& t) {
    ::unlink(QFile::encodeName(t.node()).constData());
    ::unlink(QFile::encodeName(t.interfaceLink()).constData());
    QDir(t.device()).removeRecursively();
    QDir(t.staging()).removeRecursively();
}

bool writeDevice(const Tree& t, QString* error) {
    const QString dev = t.staging();
    const QString iface = dev + u'/' + QLatin1String(kInterface);
    const QString node = iface + QStringLiteral("/usbmisc/") + kNode;
    if (!makeDir(node, error) || !writeText(dev + QStringLiteral("/idVendor"), kVendorId, error) ||
        !writeText(dev + QStringLiteral("/idProduct"), kProductId, error) ||
        !writeText(iface + QStringLiteral("/bInterfaceClass"), kPrinterClass, error) ||
        !writeText(node + QStringLiteral("/dev"), kNodeNumbers, error))
        return false;
    if (::rename(QFile::encodeName(dev).constData(), QFile::encodeName(t.device()).constData()) ==
        0)
        return true;
    *error = QStringLiteral("cannot move %1 to %2: %3").arg(dev, t.device(), errnoText(errno));
    return false;
}

// Device first, the node last: once the node is there, all the tool looks for is.
bool writeTree(const Tree& t, const QString& slave, QString* error) {
    removeTree(t);  // what a killed run left
    const bool ok = makeDir(t.devices(), error) && makeDir(t.nodeDir(), error) &&
                    writeDevice(t, error) &&
                    placeLink(QLatin1String(kDevice) + u'/' + QLatin1String(kInterface),
                              t.interfaceLink(), error) &&
                    placeLink(slave, t.node(), error);
    if (!ok) removeTree(t);
    return ok;
}

}  // namespace

// One pseudo-terminal in raw mode; the master is the device's end. The side's own handle on the
// slave stays open, so the tool closing the node between exchanges is no hang-up for the master
// (which would otherwise read EIO over and over). Closing both hangs up the tool's handles.
// The side hears each open and close of the node (inotify on the slave): replies go only to a
// client that holds it open, and what was queued for one that closed or left is dropped, so the
// next client reads its own replies.
class UsbSide::Terminal {
public:
    Terminal(int master, int slave, QString slavePath, FirmwareReceiver::Owner id,
             CommandHandler& handler, FirmwareReceiver& firmware, const Faults& faults,
             std::function<void()> hangUp, std::function<bool()> withholdReply)
        : withholdReply_(std::move(withholdReply)),
          id_(id),
          master_(master),
          slave_(slave),
          slavePath_(std::move(slavePath)),
          reading_(master, QSocketNotifier::Read),
          writing_(master, QSocketNotifier::Write),
          stream_(id, handler, firmware, faults,
                  {[this](const QByteArray& piece) { send(piece); }, std::move(hangUp)}) {
        writing_.setEnabled(false);
        QObject::connect(&reading_, &QSocketNotifier::activated, [this] { readAvailable(); });
        QObject::connect(&writing_, &QSocketNotifier::activated, [this] { flush(); });
        watchOpens();
    }
    ~Terminal() {
        opens_.reset();
        closeQuietly(watch_);
        reading_.setEnabled(false);
        writing_.setEnabled(false);
        closeQuietly(master_);
        closeQuietly(slave_);
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    const QString& slavePath() const { return slavePath_; }
    FirmwareReceiver::Owner id() const { return id_; }

private:
    // Without inotify every client counts as present, as before: the queue stays bounded.
    void watchOpens() {
        watch_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (watch_ >= 0 && ::inotify_add_watch(watch_, QFile::encodeName(slavePath_).constData(),
                                               IN_OPEN | IN_CLOSE) < 0)
            closeQuietly(watch_);
        if (watch_ < 0) {
            clients_ = 1;
            return;
        }
        opens_ = std::make_unique<QSocketNotifier>(watch_, QSocketNotifier::Read);
        QObject::connect(opens_.get(), &QSocketNotifier::activated, [this] { noticeOpens(); });
    }

    // Taken before every read and write of the master: a client's open precedes its first
    // request, so a reply is never dropped for the open of the client that asked for it.
    void noticeOpens() {
        if (watch_ < 0) return;
        alignas(inotify_event) char events[4096];
        for (;;) {
            const ssize_t n = ::read(watch_, events, sizeof events);
            if (n <= 0) return;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(events + at);
                if (e->mask & IN_OPEN) ++clients_;
                if ((e->mask & IN_CLOSE) && clients_ > 0) --clients_;
                if (e->mask & (IN_OPEN | IN_CLOSE | IN_Q_OVERFLOW)) dropQueued();
                if (e->mask & IN_Q_OVERFLOW) clients_ = 1;  // count lost: answer, never drop all
                at += qsizetype(sizeof(inotify_event)) + e->len;
            }
        }
    }

    // Replies for a client that has gone, here and in the terminal's own buffer.
    void dropQueued() {
        outgoing_.clear();
        writing_.setEnabled(false);
        stream_.dropPendingReplies();
        ::tcflush(slave_, TCIFLUSH);
    }

    void readAvailable() {
        noticeOpens();
        chunk_.resize(kReadChunk);
        const ssize_t n = ::read(master_, chunk_.data(), size_t(chunk_.size()));
        if (n > 0) return stream_.receive(chunk_.constData(), n);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
        reading_.setEnabled(false);  // cannot happen while our slave handle is open; never spin
    }

    // Nobody to read it, or a client that leaves its replies unread: the reply is lost, as it
    // would be on a device whose output buffer is full.
    void send(const QByteArray& piece) {
        if (withholdReply_()) return;
        noticeOpens();
        if (clients_ == 0 || outgoing_.size() + piece.size() > kMaxQueuedReplyBytes) return;
        outgoing_ += piece;
        flush();
    }

    // The tool may leave its end unread: what the terminal does not take waits for room.
    void flush() {
        noticeOpens();
        while (!outgoing_.isEmpty()) {
            const ssize_t n = ::write(master_, outgoing_.constData(), size_t(outgoing_.size()));
            if (n < 0) {
                if (errno == EINTR) continue;
                writing_.setEnabled(errno == EAGAIN);
                if (errno != EAGAIN) outgoing_.clear();
                return;
            }
            outgoing_.remove(0, n);
        }
        writing_.setEnabled(false);
    }

    std::function<bool()> withholdReply_;
    const FirmwareReceiver::Owner id_;
    int master_;
    int slave_;
    QString slavePath_;
    QSocketNotifier reading_;
    QSocketNotifier writing_;
    CommandStream stream_;
    QByteArray chunk_;
    QByteArray outgoing_;
    int watch_ = -1;  // inotify on the slave's path
    std::unique_ptr<QSocketNotifier> opens_;
    int clients_ = 0;  // handles on the node the tool holds open now
};

UsbSide::UsbSide(const QString& dir, CommandHandler& handler, FirmwareReceiver& firmware,
                 const Faults& faults, QObject* parent)
    : QObject(parent), dir_(dir), handler_(handler), firmware_(firmware), faults_(faults) {}

UsbSide::~UsbSide() {
    if (plugged()) removeTree(Tree(dir_));
}

std::unique_ptr<UsbSide::Terminal> UsbSide::openTerminal(QString* error) {
    int master = -1;
    int slave = -1;
    std::array<char, 128> name{};
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0 ||
        ::ptsname_r(master, name.data(), name.size()) != 0) {
        *error = QStringLiteral("cannot open a pseudo-terminal: %1").arg(errnoText(errno));
        closeQuietly(master);
        closeQuietly(slave);
        return nullptr;
    }
    // Raw both ways: no echo of what the device sends, no line editing of what the tool sends.
    termios mode{};
    ::tcgetattr(slave, &mode);
    ::cfmakeraw(&mode);
    ::tcsetattr(slave, TCSANOW, &mode);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    // Deferred: the stream asking for it is still on the stack. Only that terminal is renewed,
    // whatever unplugging and plugging happened meanwhile.
    const FirmwareReceiver::Owner id = firmware_.newOwner();
    auto hangUp = [this, id] {
        QMetaObject::invokeMethod(
            this, [this, id] { hangUpAndRenew(id); }, Qt::QueuedConnection);
    };
    // The command has been carried out when its reply is sent; the cable comes out instead,
    // deferred like the hang-up.
    auto withholdReply = [this] {
        if (!std::exchange(unplugAfterCommand_, false)) return false;
        QMetaObject::invokeMethod(this, &UsbSide::unplug, Qt::QueuedConnection);
        return true;
    };
    return std::make_unique<Terminal>(master, slave, QString::fromLocal8Bit(name.data()), id,
                                      handler_, firmware_, faults_, hangUp, withholdReply);
}

bool UsbSide::plug(QString* error) {
    if (plugged()) return true;
    auto terminal = openTerminal(error);
    if (!terminal || !writeTree(Tree(dir_), terminal->slavePath(), error)) return false;
    terminal_ = std::move(terminal);
    emit pluggedChanged(true);
    return true;
}

void UsbSide::unplug() {
    if (!plugged()) return;
    removeTree(Tree(dir_));
    terminal_.reset();  // a tool blocked in a read wakes up now
    emit pluggedChanged(false);
}

// The USB form of closing a connection: the tool's handles hang up, the device stays plugged
// and the node leads to a fresh terminal. It is relinked before the old one goes, so the node
// never names a terminal number that another program may get next.
void UsbSide::hangUpAndRenew(FirmwareReceiver::Owner terminal) {
    if (!plugged() || terminal_->id() != terminal) return;
    QString error;
    auto fresh = openTerminal(&error);
    if (!fresh || !placeLink(fresh->slavePath(), Tree(dir_).node(), &error)) {
        emit trouble(error + QStringLiteral("; the USB side is unplugged"));
        return unplug();
    }
    terminal_ = std::move(fresh);
}

}  // namespace lumo::sim
