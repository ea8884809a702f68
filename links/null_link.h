#pragma once
// A link with no device behind it: opens false, sends nothing, reads nothing. Stands in for a
// link this build or this machine does not offer, so a command over it ends quietly.
#include "link.h"

namespace lumo {

class NullLink : public Link {
public:
    bool open() override { return false; }
    bool write(const uint8_t*, int32_t) override { return false; }
    bool read(uint8_t*, uint32_t& len) override {
        len = 0;
        return true;
    }
    bool close() override { return true; }
};

}  // namespace lumo
