#pragma once
// The baseline: a minimal blocking POSIX-socket client that sends the same bytes as the tool.
#include <QByteArray>
#include <cstdint>
#include <string>

namespace lumo::bench {

class RawClient {
public:
    RawClient(const char* host, int port) : host_(host), port_(port) {}
    ~RawClient() { close(); }
    void open();
    void send(const char* data, size_t n);
    // Reads one reply frame (header, then the body it announces) and returns its body.
    QByteArray readFrame();
    void close();

private:
    void readExactly(char* out, size_t n);
    std::string host_;
    int port_;
    int fd_ = -1;
};

}  // namespace lumo::bench
