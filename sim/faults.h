#pragma once
// Misbehaviour a transport can put on every reply, so clients can be tried against the
// failures real devices show. The sides hold a reference and read it at every reply, so a change
// made while lumo-sim runs takes effect from the next reply on.
#include <QByteArray>

namespace lumo::sim {

struct Faults {
    int delayMs = 0;        // answer this long after the request
    int splitMs = -1;       // >= 0: send the header and half the body, the rest this long after
    bool silent = false;    // never answer, keep the connection
    bool close = false;     // close the connection instead of answering
    bool badMagic = false;  // reply header with the magic bytes swapped
    bool badCrc = false;    // reply header with a checksum one too high
    bool garbage = false;   // reply body that is no JSON at all
    int cutAfter = -1;      // >= 0: the reply stops after this many bytes and its stream ends
};

// A body no JSON reader takes: control bytes, a lone high byte and an unbalanced brace.
inline QByteArray garbageBody() {
    static const char kGarbage[] = "\x01\xfe<garbage>\x00\x7f{\"result\":";
    return QByteArray(kGarbage, sizeof kGarbage - 1);
}

}  // namespace lumo::sim
