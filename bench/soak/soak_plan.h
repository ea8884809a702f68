#pragma once
// What a soak does next and what it may expect: the faults it puts on the simulator, the
// commands it sends, and whether the simulator can have answered a command correctly.
#include <QByteArray>
#include <random>

namespace lumo::soak {

enum class Carrier { Net, Usb, Mqtt };

enum class FaultKind {
    None,
    DelayShort,  // late, within the link's limit
    DelayLong,   // late, past the link's limit
    Split,
    Silent,
    Close,
    Garbage,
    BadMagic,
    RefuseSettings,
    RefuseUpdates,
    Cut,
};
inline constexpr int kFaultKinds = int(FaultKind::Cut) + 1;

struct Fault {
    FaultKind kind = FaultKind::None;
    int ms = 0;                  // DelayShort, DelayLong, Split
    int bytes = 0;               // Cut
    QByteArray request() const;  // the line for lumo-sim's standard input
};

// A reply with a verdict is 22 bytes framed, 14 bare: a cut below this always shortens it.
inline constexpr int kAlwaysShortCut = 14;

// A fault with its figures drawn against the link's read limit. None comes as often as all the
// others together, so the state read back has plenty of clean stretches behind it.
Fault drawFault(std::mt19937& rng, int readLimitMs);

enum class CommandClass { Query, Setting, Firmware, Reboot };

// Whether a correct reply can have reached the client through this fault on this carrier, the
// reply it read having replyBytes of body. Faults of frames and connections (split, close, bad
// magic) do not touch MQTT replies; a cut lets a reply no longer than it through whole.
bool answersCorrectly(const Fault& f, Carrier c, CommandClass k, qsizetype replyBytes);

// How long past its limits a command may take: the split's second piece comes late by design.
int extraWaitMs(const Fault& f);

}  // namespace lumo::soak
