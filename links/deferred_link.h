#pragma once
// A link made only when it is first opened: the window holds one for MQTT, so the module with
// libmosquitto and the keychain is loaded by the first exchange that needs it, not at start-up.
#include <functional>
#include <memory>

#include "link.h"

namespace lumo {

class DeferredLink : public Link {
public:
    using Make = std::function<std::unique_ptr<Link>()>;
    explicit DeferredLink(Make make) : make_(std::move(make)) {}

    bool open() override {
        if (!link_) link_ = make_();
        return link_->open();
    }
    bool write(const uint8_t* buf, int32_t len) override {
        return link_ && link_->write(buf, len);
    }
    bool read(uint8_t* buf, uint32_t& len) override {
        if (link_) return link_->read(buf, len);
        len = 0;
        return true;
    }
    bool close() override { return !link_ || link_->close(); }
    bool connected() const override { return link_ && link_->connected(); }
    Message peerName() const override { return link_ ? link_->peerName() : Link::peerName(); }
    Message silence() const override { return link_ ? link_->silence() : Message(); }

    // The next open makes the link afresh, so it takes its settings as they are then.
    void renew() { link_.reset(); }

private:
    Make make_;
    std::unique_ptr<Link> link_;
};

}  // namespace lumo
