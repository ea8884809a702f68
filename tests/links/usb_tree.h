#pragma once
// A sysfs and /dev tree of its own in a temporary folder, shaped as the kernel and the
// simulator lay it out, for the USB search and link tests.
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <string>

namespace lumo::test {

class UsbTree {
public:
    std::string sys() const { return root() + "/sys"; }
    std::string dev() const { return root() + "/dev"; }
    std::filesystem::path devices() const { return sys() + "/bus/usb/devices"; }

    // A device entry with its ids, written as sysfs does ("0525\n").
    std::filesystem::path device(const std::string& name, const std::string& vid,
                                 const std::string& pid) const {
        const auto d = devices() / name;
        write(d / "idVendor", vid + "\n");
        write(d / "idProduct", pid + "\n");
        return d;
    }
    // Its printer interface "<name>:1.0"; with node ("lp0") the usbmisc entry usblp makes.
    void printer(const std::string& name, const std::string& node,
                 const std::string& interfaceClass = "07") const {
        const auto i = devices() / name / (name + ":1.0");
        write(i / "bInterfaceClass", interfaceClass + "\n");
        if (!node.empty()) write(i / "usbmisc" / node / "dev", "180:0\n");
        std::error_code ec;  // the top-level link to the interface, as sysfs has it
        std::filesystem::create_directory_symlink(name + "/" + name + ":1.0",
                                                  devices() / (name + ":1.0"), ec);
    }
    // The print server with its node, as the simulator serves it.
    void printServer(const std::string& name = "1-1", const std::string& node = "lp0") const {
        device(name, "0525", "a4a8");
        printer(name, node);
    }
    std::string nodePath(const std::string& node = "lp0") const { return dev() + "/usb/" + node; }

    static void write(const std::filesystem::path& p, const std::string& content) {
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
    }

private:
    std::string root() const { return dir_.path().toStdString(); }
    QTemporaryDir dir_;
};

}  // namespace lumo::test
