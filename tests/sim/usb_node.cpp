/*
 * Gives the tests a client's end of the simulated printer's device node. The node is opened
 * non-blocking and waits go through poll under a deadline, so a silent device fails a test instead
 * of hanging it. Reads pass through readSome, on which readFrame and waitEnded build; pending_
 * carries surplus bytes from one read to the next, and ended_ stays set after a hang-up.
 */
#include "usb_node.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QFile>
#include <cerrno>

#include "frame.h"
#include "raw_client.h"

namespace simtest {

namespace {

// Waits for events on fd within the deadline; the events that came, 0 when none did.
short waitFor(int fd, short events, const QDeadlineTimer& deadline) {
    pollfd p{fd, events, 0};
    for (;;) {
        // A negative timeout would make poll wait without limit, hence the floor of 0.
        const int n = ::poll(&p, 1, int(std::max<qint64>(deadline.remainingTime(), 0)));
        if (n > 0) return p.revents;
        if (n == 0 || errno != EINTR) return 0;
    }
}

}  // namespace

UsbNode::UsbNode(const QString& path)
    : fd_(::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {}

UsbNode::~UsbNode() {
    if (fd_ >= 0) ::close(fd_);
}

// The deadline covers the whole send, so false may leave part of the bytes written. The piece must
// be above 0, or the loop makes no progress.
bool UsbNode::send(const QByteArray& bytes, qsizetype piece) {
    const QDeadlineTimer deadline(kWaitMs);
    for (qsizetype at = 0; at < bytes.size();) {
        const ssize_t n =
            ::write(fd_, bytes.constData() + at, size_t(std::min(piece, bytes.size() - at)));
        if (n > 0) {
            at += n;
        } else if (n < 0 && errno == EAGAIN) {
            if (!(waitFor(fd_, POLLOUT, deadline) & POLLOUT)) return false;
        } else if (n < 0 && errno != EINTR) {
            return false;
        }
    }
    return true;
}

bool UsbNode::sendFrame(const QByteArray& body) {
    return send(lumo::encodeFrame(body));
}

// Kept bytes are returned first, without touching the node. Even with ms at 0 one read is tried;
// an empty result means time ran out or the terminal hung up.
QByteArray UsbNode::readSome(int ms) {
    const QDeadlineTimer deadline(ms);
    while (pending_.isEmpty() && !ended_) {
        char bytes[4096];
        const ssize_t n = ::read(fd_, bytes, sizeof bytes);
        if (n > 0) {
            pending_.append(bytes, n);
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            ended_ = true;  // hung up: EOF or EIO
        } else if (waitFor(fd_, POLLIN, deadline) == 0) {
            break;
        }
    }
    return std::exchange(pending_, {});
}

QByteArray UsbNode::readFrame() {
    const QDeadlineTimer deadline(kWaitMs);
    QByteArray frame;
    qsizetype wanted = lumo::kHeaderSize;
    while (frame.size() < wanted && !deadline.hasExpired()) {
        const QByteArray more = readSome(int(deadline.remainingTime()));
        if (more.isEmpty()) break;
        frame += more;
        if (frame.size() >= lumo::kHeaderSize)
            wanted = lumo::kHeaderSize +
                     lumo::readHead(reinterpret_cast<const uint8_t*>(frame.constData())).size;
    }
    // Overwriting loses nothing, since readSome has just emptied pending_. A frame cut short is
    // returned as it is.
    pending_ = frame.mid(wanted);  // a next frame's start stays for the next read
    return frame.left(wanted);
}

// Bytes that arrive during the wait are discarded.
bool UsbNode::waitEnded(int ms) {
    const QDeadlineTimer deadline(ms);
    while (!ended_ && !deadline.hasExpired()) readSome(int(deadline.remainingTime()));
    return ended_;
}

QByteArray askOverUsb(const QString& node, const QByteArray& body) {
    UsbNode n(node);
    if (!n.isOpen() || !n.sendFrame(body)) return {};
    return validBody(n.readFrame()).value_or(QByteArray());
}

}  // namespace simtest
