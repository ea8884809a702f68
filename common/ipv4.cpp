#include "ipv4.h"

namespace lumo {

namespace {

int digitValue(QChar c, int base) {
    const char16_t u = c.unicode();
    int v = -1;
    if (u >= u'0' && u <= u'9')
        v = u - u'0';
    else if (u >= u'a' && u <= u'f')
        v = u - u'a' + 10;
    else if (u >= u'A' && u <= u'F')
        v = u - u'A' + 10;
    return v < base ? v : -1;
}

// One part of the address; nothing when it is empty, holds a foreign character or exceeds 255.
std::optional<std::uint32_t> parsePart(QStringView part) {
    int base = 10;
    if (part.size() >= 2 && part[0] == u'0' && (part[1] == u'x' || part[1] == u'X')) {
        base = 16;
        part = part.mid(2);
    } else if (part.size() >= 2 && part[0] == u'0') {
        base = 8;
    }
    if (part.isEmpty()) return std::nullopt;
    std::uint32_t value = 0;
    for (QChar c : part) {
        const int d = digitValue(c, base);
        if (d < 0) return std::nullopt;
        value = value * base + d;
        // Leading zeros keep the value small, so any part longer than that overflows early here.
        if (value > 255) return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<std::uint32_t> parseIPv4(QStringView text) {
    std::uint32_t address = 0;
    int parts = 0;
    qsizetype start = 0;
    while (true) {
        const qsizetype dot = text.indexOf(u'.', start);
        const QStringView piece = dot < 0 ? text.mid(start) : text.mid(start, dot - start);
        const auto value = parsePart(piece);
        if (!value || ++parts > 4) return std::nullopt;
        address = (address << 8) | *value;
        if (dot < 0) break;
        start = dot + 1;
    }
    if (parts != 4) return std::nullopt;
    return address;
}

}  // namespace lumo
