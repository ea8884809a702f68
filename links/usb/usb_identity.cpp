/*
 * Builds the id pattern, looks for it in identity texts and widens device paths byte by byte.
 */
#include "usb_identity.h"

namespace lumo {

std::string matchPattern(const std::string& vid, const std::string& pid) {
    return "vid_" + vid + "&pid_" + pid;
}

bool matchesPattern(const std::string& identity, const std::string& pattern) {
    // An empty string is found in every text, so an empty pattern is refused first.
    return !pattern.empty() && identity.find(pattern) != std::string::npos;
}

// The result points into list and holds only while list is unchanged.
const std::string* firstMatch(const std::vector<std::string>& list, const std::string& pattern) {
    for (const std::string& identity : list)
        if (matchesPattern(identity, pattern)) return &identity;
    return nullptr;
}

std::wstring wideDevicePath(const std::string& devicePath) {
    std::wstring wide;
    wide.reserve(devicePath.size());
    for (const char c : devicePath) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == 0 || byte > 0x7F) return {};
        wide.push_back(static_cast<wchar_t>(byte));
    }
    return wide;
}

}  // namespace lumo
