#pragma once
// The tool's end of lumo-sim's USB side: its device node opened the way the tool opens it, with
// every wait bounded.
#include <QByteArray>
#include <QString>

namespace simtest {

class UsbNode {
public:
    explicit UsbNode(const QString& path);
    ~UsbNode();
    UsbNode(const UsbNode&) = delete;
    UsbNode& operator=(const UsbNode&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    // All of bytes, in pieces of at most piece bytes written back to back.
    bool send(const QByteArray& bytes, qsizetype piece = 4096);
    bool sendFrame(const QByteArray& body);
    // Whatever arrives next (at least one byte) within ms; empty when nothing came or it ended.
    QByteArray readSome(int ms);
    // One whole frame, or what came of it before the deadline or the end.
    QByteArray readFrame();
    // True once a read reports the end (EOF or EIO: the terminal hung up) within ms.
    bool waitEnded(int ms);

private:
    int fd_ = -1;
    QByteArray pending_;
    bool ended_ = false;
};

// The reply body of one exchange on a freshly opened node; empty when none came whole.
QByteArray askOverUsb(const QString& node, const QByteArray& body);

}  // namespace simtest
