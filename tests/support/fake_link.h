#pragma once
// A link that records every byte written and plays back scripted replies, so tests can check
// exactly what crosses a link and how the exchange treats what comes back.
#include <QByteArray>
#include <deque>
#include <vector>

#include "errors.h"
#include "link.h"

namespace lumo::test {

class FakeLink : public Link {
public:
    // Scripted behaviour
    bool openResult = true;
    bool throwOnOpen = false;
    bool stayConnected = false;      // what connected() reports after an open
    std::deque<QByteArray> replies;  // one per read; an empty queue reads nothing
    int writesTaken = -1;            // writes after this many are refused; -1: none are

    // What happened, in order
    std::vector<QByteArray> writes;
    QByteArray log;  // one letter per call: o w r c
    int opens = 0, closes = 0, reads = 0;
    bool isConnected = false;

    bool open() override {
        log += 'o';
        ++opens;
        if (throwOnOpen)
            throw LinkError(QStringLiteral("cannot reach 10.0.0.9:5000: connection refused"));
        isConnected = openResult && stayConnected;
        return openResult;
    }
    bool write(const uint8_t* buf, int32_t len) override {
        log += 'w';
        if (writesTaken >= 0 && int(writes.size()) >= writesTaken) return false;
        writes.emplace_back(reinterpret_cast<const char*>(buf), len);
        return true;
    }
    bool read(uint8_t* buf, uint32_t& len) override {
        log += 'r';
        ++reads;
        len = 0;
        if (replies.empty()) return true;
        const QByteArray r = replies.front();
        replies.pop_front();
        len = uint32_t(std::min<qsizetype>(r.size(), 4096));
        std::copy(r.constData(), r.constData() + len, buf);
        return true;
    }
    bool close() override {
        log += 'c';
        ++closes;
        isConnected = false;
        return true;
    }
    bool connected() const override { return isConnected; }

    QByteArray allWritten() const {
        QByteArray all;
        for (const auto& w : writes) all += w;
        return all;
    }
};

}  // namespace lumo::test
