#pragma once
// The network link: one TCP connection to the print server's command port per exchange.
#include <QString>
#include <functional>
#include <memory>

#include "config.h"
#include "link.h"
#include "message.h"
#include "tcp/tcp_port.h"

class QDeadlineTimer;

namespace lumo {

class NetLink : public Link {
public:
    struct Settings {
        int port = kCommandPort;
        int connectTimeoutMs = kDefaultTimeoutMs;
        int readTimeoutMs = kDefaultTimeoutMs;
    };
    // host() is asked at every open: the window's device address panel, or the CLI's --host.
    using HostSource = std::function<QString()>;

    NetLink(HostSource host, Settings settings);
    ~NetLink() override;

    bool open() override;
    bool write(const uint8_t* buf, int32_t len) override;
    bool read(uint8_t* buf, uint32_t& len) override;
    bool close() override;
    bool connected() const override;
    Message peerName() const override;

    const Settings& settings() const { return settings_; }
    void setSettings(const Settings& s) { settings_ = s; }

private:
    QString peer() const;
    uint32_t addressOf(const QDeadlineTimer& deadline) const;
    Message connectFailure(const TcpError& error) const;
    Message connectTimeout() const;

    HostSource host_;
    Settings settings_;
    QString currentHost_;
    std::unique_ptr<TcpPort> port_;
};

}  // namespace lumo
