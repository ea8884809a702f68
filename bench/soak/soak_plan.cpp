/*
 * Draws the faults a soak puts on the simulator and predicts their effect. drawFault() picks a
 * kind and its numbers, Fault::request() turns them into the line for the simulator,
 * answersCorrectly() tells whether a command can still get a correct answer under that fault, and
 * extraWaitMs() how much a split reply adds to the wait. The functions keep no state; randomness
 * comes from the generator passed in.
 */
#include "soak_plan.h"

#include "frame.h"

namespace lumo::soak {

QByteArray Fault::request() const {
    switch (kind) {
        case FaultKind::None:
            return "fault none";
        case FaultKind::DelayShort:
        case FaultKind::DelayLong:
            return "fault delay-ms " + QByteArray::number(ms);
        case FaultKind::Split:
            return "fault split-ms " + QByteArray::number(ms);
        case FaultKind::Silent:
            return "fault silent";
        case FaultKind::Close:
            return "fault close";
        case FaultKind::Garbage:
            return "fault garbage";
        case FaultKind::BadMagic:
            return "fault bad-magic";
        case FaultKind::RefuseSettings:
            return "fault refuse-settings";
        case FaultKind::RefuseUpdates:
            return "fault refuse-updates";
        case FaultKind::Cut:
            return "fault cut " + QByteArray::number(bytes);
    }
    return "fault none";
}

Fault drawFault(std::mt19937& rng, int readLimitMs) {
    std::uniform_int_distribution<int> pick(0, 2 * (kFaultKinds - 1) - 1);
    // A number below kFaultKinds - 1 selects kind n + 1; the upper half of the range gives None,
    // so at least half of the draws carry no fault.
    const int n = pick(rng);
    Fault f;
    f.kind = n < kFaultKinds - 1 ? FaultKind(n + 1) : FaultKind::None;
    const auto between = [&rng](int lo, int hi) {
        return std::uniform_int_distribution<int>(lo, hi)(rng);
    };
    switch (f.kind) {
        case FaultKind::DelayShort:
            // With a limit of 400 ms a short delay is 40 to 200 ms and a long one 480 to 800, so
            // both stay clear of the limit.
            f.ms = between(readLimitMs / 10, readLimitMs / 2);
            break;
        case FaultKind::DelayLong:
            f.ms = between(readLimitMs + readLimitMs / 5, readLimitMs * 2);
            break;
        case FaultKind::Split:
            f.ms = between(0, readLimitMs / 2);
            break;
        case FaultKind::Cut:
            f.bytes = between(0, kAlwaysShortCut - 1);
            break;
        default:
            break;
    }
    return f;
}

bool answersCorrectly(const Fault& f, Carrier c, CommandClass k, qsizetype replyBytes) {
    switch (f.kind) {
        case FaultKind::None:
        case FaultKind::DelayShort:
        case FaultKind::Split:
            return true;
        case FaultKind::Close:
        case FaultKind::BadMagic:
            return c == Carrier::Mqtt;
        case FaultKind::RefuseSettings:
            return k != CommandClass::Setting && k != CommandClass::Reboot;
        case FaultKind::RefuseUpdates:
            return k != CommandClass::Firmware;
        case FaultKind::Cut:
            // The cut counts header bytes except over MQTT: there a 20-byte body survives a cut at
            // 20, elsewhere the cut must be at least kHeaderSize larger.
            return replyBytes + (c == Carrier::Mqtt ? 0 : kHeaderSize) <= f.bytes;
        case FaultKind::DelayLong:
        case FaultKind::Silent:
        case FaultKind::Garbage:
            return false;
    }
    return false;
}

int extraWaitMs(const Fault& f) {
    return f.kind == FaultKind::Split ? f.ms : 0;
}

}  // namespace lumo::soak
