#include "sysfs_search.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>

#include "usb_identity.h"

namespace lumo {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDevicesDir = "bus/usb/devices";
constexpr const char* kPrinterClass = "07";
constexpr const char* kNodeClassDir = "usbmisc";
constexpr const char* kNodePrefix = "lp";
// An attribute longer than this is not one sysfs writes; read no further.
constexpr std::streamsize kAttributeLimit = 32;

// The names in dir in byte order, the order sysfs's own listing gives; none when unreadable.
std::vector<std::string> sortedNames(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool isDirectory(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);  // follows the symlinks sysfs is made of
}

// An attribute's value without surrounding white space. Only regular files are read: a FIFO or
// a device in a tree of garbage would block the poll.
std::optional<std::string> readAttribute(const fs::path& p) {
    std::error_code ec;
    if (!fs::is_regular_file(p, ec)) return std::nullopt;
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text(size_t(kAttributeLimit), '\0');
    in.read(text.data(), kAttributeLimit);
    text.resize(size_t(in.gcount()));
    const auto space = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!text.empty() && space(static_cast<unsigned char>(text.back()))) text.pop_back();
    const auto first = std::find_if_not(text.begin(), text.end(), space);
    return std::string(first, text.end());
}

// Four hexadecimal digits, as sysfs writes a vendor or product id.
std::optional<std::string> readId(const fs::path& p) {
    auto id = readAttribute(p);
    if (!id || id->size() != 4 ||
        !std::all_of(id->begin(), id->end(), [](unsigned char c) { return std::isxdigit(c); }))
        return std::nullopt;
    return id;
}

bool isNodeName(const std::string& name) {
    const std::string prefix = kNodePrefix;
    return name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
           std::all_of(name.begin() + long(prefix.size()), name.end(),
                       [](unsigned char c) { return std::isdigit(c); });
}

// The usblp node name ("lp0") of the device's first printer interface that has one.
std::string printerNodeName(const fs::path& device, const std::string& deviceName) {
    for (const std::string& name : sortedNames(device)) {
        // Interfaces are "<device>:<configuration>.<interface>".
        if (name.compare(0, deviceName.size() + 1, deviceName + ':') != 0) continue;
        const fs::path interface = device / name;
        if (!isDirectory(interface) ||
            readAttribute(interface / "bInterfaceClass") != kPrinterClass)
            continue;
        for (const std::string& node : sortedNames(interface / kNodeClassDir))
            if (isNodeName(node)) return node;
    }
    return {};
}

}  // namespace

SysfsSearch::SysfsSearch(std::string sysfsRoot, std::string devRoot)
    : sysfsRoot_(std::move(sysfsRoot)), devRoot_(std::move(devRoot)) {}

void SysfsSearch::SearchDevice(std::vector<std::string>& list) {
    const fs::path devices = fs::path(sysfsRoot_) / kDevicesDir;
    for (const std::string& name : sortedNames(devices)) {
        // '#' separates the identity's parts; no kernel device name holds one.
        if (name.find('#') != std::string::npos) continue;
        const fs::path device = devices / name;
        const auto vid = readId(device / "idVendor");
        const auto pid = readId(device / "idProduct");
        if (!vid || !pid) continue;  // an interface or a hub port, not a device
        std::string node;
        if (*vid == kVid && *pid == kPid) {
            const std::string nodeName = printerNodeName(device, name);
            if (!nodeName.empty()) node = (fs::path(devRoot_) / "usb" / nodeName).string();
        }
        list.push_back(sysfsIdentity(*vid, *pid, name, node));
    }
}

std::string SysfsSearch::nodeOf(const std::string& identity) const {
    return sysfsNode(identity);
}

std::string sysfsIdentity(const std::string& vid, const std::string& pid, const std::string& device,
                          const std::string& node) {
    return "usb#" + matchPattern(vid, pid) + '#' + device + '#' + node;
}

std::string sysfsNode(const std::string& identity) {
    // The ids have a fixed width, the device name no '#'; the node (a path) may hold anything.
    const std::string head = "usb#" + matchPattern("0000", "0000") + '#';
    if (identity.size() < head.size() || identity.compare(0, 8, head, 0, 8) != 0) return {};
    const size_t end = identity.find('#', head.size());
    return end == std::string::npos ? std::string() : identity.substr(end + 1);
}

std::unique_ptr<UsbSearch> systemUsbSearch(const std::string& sysfsRoot,
                                           const std::string& devRoot) {
    return std::make_unique<SysfsSearch>(sysfsRoot, devRoot);
}

}  // namespace lumo
