#pragma once
// A flood of discovery datagrams on loopback, for the tests and the bench that make the tool's
// listeners take one: valid announcements from a set of senders, each sender repeating its own
// through the burst, mixed with damaged datagrams from other senders. Every sender has an
// address of its own in 127.0.0.0/8 (Linux lets a socket bind any of them).
#include <netinet/in.h>
#include <sys/uio.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>
#include <vector>

#include "frame.h"

namespace lumo::test {

class AnnouncementFlood {
public:
    struct Plan {
        quint16 port = 0;         // the listener's port on 127.0.0.1
        int validSenders = 40;    // 127.0.1.1 onwards
        int damagedSenders = 260;
        qint64 datagrams = 100000;  // the burst, valid and damaged together, at least
        qint64 most = 2000000;      // and at most, when nothing stops it earlier
    };

    explicit AnnouncementFlood(const Plan& plan) : plan_(plan) {
        const int senders = plan.validSenders + plan.damagedSenders;
        for (int i = 0; i < senders && error_.isEmpty(); ++i) {
            const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            if (fd < 0) {
                error_ = QStringLiteral("socket: %1").arg(QString::fromLocal8Bit(strerror(errno)));
                break;
            }
            sockets_.push_back(fd);
            const quint32 address = senderAddress(i);
            sockaddr_in local{};
            local.sin_family = AF_INET;
            local.sin_addr.s_addr = htonl(address);
            if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
                error_ = QStringLiteral("bind %1: %2").arg(dotted(address),
                                                          QString::fromLocal8Bit(strerror(errno)));
        }
        target_.sin_family = AF_INET;
        target_.sin_port = htons(plan.port);
        target_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int i = 0; i < plan.validSenders; ++i)
            valid_.append(encodeFrame("{\"name\":\"" + name(i).toUtf8() + "\"}", kAnnounceMagic));
        std::mt19937 random(7);
        for (int i = 0; i < kDamagedKinds * 8; ++i) damaged_.append(damaged(i, random));
    }
    ~AnnouncementFlood() {
        for (int fd : sockets_) ::close(fd);
    }
    AnnouncementFlood(const AnnouncementFlood&) = delete;
    AnnouncementFlood& operator=(const AnnouncementFlood&) = delete;

    // Empty when every sender has its socket and address.
    QString error() const { return error_; }

    // The valid senders' addresses, in the order of their first announcement, and their names.
    QStringList validAddresses() const {
        QStringList out;
        for (int i = 0; i < plan_.validSenders; ++i) out.append(dotted(senderAddress(i)));
        return out;
    }
    static QString name(int sender) { return QStringLiteral("Flood printer %1").arg(sender); }

    // Sends the burst, round after round: every sender a few datagrams at a time (valid
    // senders their announcement, damaged senders each a different damage). Goes on past
    // plan.datagrams until stop is set, up to plan.most; without stop it sends plan.datagrams.
    // Returns the datagrams the system took.
    qint64 run(const std::atomic<bool>* stop = nullptr) {
        const int senders = plan_.validSenders + plan_.damagedSenders;
        const qint64 last = stop ? plan_.most : plan_.datagrams;
        std::vector<const QByteArray*> batch(kBatch);
        qint64 sent = 0, tried = 0;
        for (qint64 round = 0; tried < last; ++round) {
            for (int s = 0; s < senders && tried < last; ++s) {
                if (stop && tried >= plan_.datagrams && stop->load()) return sent;
                const int n = int(std::min<qint64>(kBatch, last - tried));
                for (int i = 0; i < n; ++i)
                    batch[size_t(i)] = s < plan_.validSenders
                                           ? &valid_.at(s)
                                           : &damaged_.at((round * kBatch + i + s) % damaged_.size());
                sent += sendBatch(s, batch, n);
                tried += n;
            }
        }
        return sent;
    }

    // One announcement from every valid sender, as a period of theirs would send; or from count
    // of them starting at first (wrapping), for a listener whose queue holds fewer.
    void announceValid() { announceValid(0, plan_.validSenders); }
    void announceValid(int first, int count) {
        for (int k = 0; k < std::min(count, plan_.validSenders); ++k) {
            const int i = (first + k) % plan_.validSenders;
            send(i, valid_.at(i));
        }
    }

    // What a damaged sender sends: every way an announcement can be wrong, in turn.
    static QByteArray damaged(int kind, std::mt19937& random) {
        const QByteArray body = "{\"name\":\"damaged\"}";
        const QByteArray frame = encodeFrame(body, kAnnounceMagic);
        auto noise = [&](int size) {
            QByteArray b(size, Qt::Uninitialized);
            for (char& c : b) c = char(random());
            return b;
        };
        switch (kind % kDamagedKinds) {
            case 0:  // cut inside the header
                return frame.left(int(random() % kHeaderSize));
            case 1:  // cut inside the body
                return frame.left(frame.size() - 1 - int(random() % body.size()));
            case 2: {  // longer than the listener's receive size: what arrives is cut
                QByteArray big(9000, 'x');
                big = encodeFrame("{\"name\":\"" + big + "\"}", kAnnounceMagic);
                return big;
            }
            case 3:  // garbage
                return noise(1 + int(random() % 600));
            case 4:  // the command magic
                return encodeFrame(body, kCommandMagic);
            case 5: {  // checksum off by one
                QByteArray f = frame;
                f[4] = char(f[4] + 1);
                return f;
            }
            case 6:  // a length beyond the datagram
                return frame.left(kHeaderSize) + QByteArray("\xFF\xFF", 2) + frame.mid(10);
            case 7:  // a frame whose body is no JSON object
                return encodeFrame(noise(1 + int(random() % 200)), kAnnounceMagic);
            case 8:  // JSON without a usable name
                return encodeFrame(random() % 2 ? "{\"name\":null}" : "{\"nom\":\"x\"}",
                                   kAnnounceMagic);
            default:  // nothing at all
                return QByteArray();
        }
    }

private:
    static constexpr int kDamagedKinds = 10;
    static constexpr int kBatch = 8;  // datagrams one sender hands the system at once

    static quint32 senderAddress(int i) { return (127u << 24) | quint32(((1 + i / 250) << 8) | (1 + i % 250)); }
    static QString dotted(quint32 a) {
        return QStringLiteral("%1.%2.%3.%4").arg(a >> 24).arg((a >> 16) & 255).arg((a >> 8) & 255).arg(a & 255);
    }
    int sendBatch(int sender, const std::vector<const QByteArray*>& batch, int n) {
        std::vector<iovec> parts(static_cast<size_t>(n));
        std::vector<mmsghdr> messages(static_cast<size_t>(n));
        for (size_t i = 0; i < size_t(n); ++i) {
            parts[i] = {const_cast<char*>(batch[i]->constData()), size_t(batch[i]->size())};
            messages[i] = {};
            messages[i].msg_hdr.msg_name = &target_;
            messages[i].msg_hdr.msg_namelen = sizeof target_;
            messages[i].msg_hdr.msg_iov = &parts[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        const int taken = ::sendmmsg(sockets_.at(size_t(sender)), messages.data(), unsigned(n), 0);
        return std::max(taken, 0);  // a full buffer loses datagrams, as UDP may
    }
    int send(int sender, const QByteArray& d) {
        const ssize_t n = ::sendto(sockets_.at(size_t(sender)), d.constData(), size_t(d.size()), 0,
                                   reinterpret_cast<const sockaddr*>(&target_), sizeof target_);
        return n >= 0 ? 1 : 0;  // a full buffer loses the datagram, as UDP may
    }

    Plan plan_;
    std::vector<int> sockets_;
    sockaddr_in target_{};
    QList<QByteArray> valid_;
    QList<QByteArray> damaged_;
    QString error_;
};

}  // namespace lumo::test
