#pragma once
// The USB link: the presence poll that looks for the print server on a USB cable, and one
// exchange at a time over the device node of the one it found. The window owns one, runs
// FindPrinter every second (skipping its turn while ComPacket::busy()) and hands it to
// ComPacket as the USB link.
#include <QString>
#include <memory>
#include <string>
#include <utility>

#include "config.h"
#include "link.h"
#include "message.h"
#include "usb_identity.h"
#include "usb_port.h"
#include "usb_search.h"

namespace lumo {

// What the presence poll knows about the print server on USB.
struct TUSB {
    std::string VID = kVid;  // set at start, never changed
    std::string PID = kPid;
    bool isFindPrint = false;  // the last poll found one
    // Identity text of the device the last successful poll found; kept when it goes away.
    std::string PrintAddr;
    std::unique_ptr<UsbPort> handle;  // open between OpenUsb and CloseUSB
};

class UsbLink : public Link {
public:
    struct Settings {
        int readTimeoutMs = kDefaultTimeoutMs;
        // A found device whose node is missing is an error the user hears of (err_usb_no_node),
        // not the quiet false of a device unplugged since the poll: for a caller that searched
        // the moment before it opens (lumo-cli).
        bool reportMissingNode = false;
    };

    UsbLink(std::unique_ptr<UsbSearch> search, Settings settings);
    // The system's search with the [usb] settings of config.ini.
    static std::unique_ptr<UsbLink> fromConfig(const Config& config);
    ~UsbLink() override;

    // The presence poll: isFindPrint tells whether a print server is plugged in now, PrintAddr
    // names the first one found. Returns isFindPrint.
    bool FindPrinter();
    // False without a found device, or when its node is simply gone. Throws LinkError when the
    // user can act: no driver bound (err_usb_no_driver), held by another program
    // (err_usb_busy), no permission (err_usb_denied), a node that is no device (a folder:
    // err_usb_open_failed).
    bool OpenUsb();
    // Sends all len bytes. False when nothing is open, or when the device has answered before
    // taking them all (a refusal mid-way: the caller reads that answer). Throws LinkError when
    // the device went away (err_usb_unplugged), refused the write (err_usb_write_failed) or took
    // no byte for the read limit (err_usb_stalled).
    bool WriteUSB(const uint8_t* buf, int32_t len);
    // Collects one reply frame (at most 4096 bytes) within the read limit; len 0 when none
    // came or nothing is open. Throws LostReplyError (err_usb_reply_lost) when the device went
    // away: the request had gone out whole, so it may have been carried out.
    bool ReadUSB(uint8_t* buf, uint32_t& len);
    bool CloseUSB();

    bool open() override { return OpenUsb(); }
    bool write(const uint8_t* buf, int32_t len) override { return WriteUSB(buf, len); }
    bool read(uint8_t* buf, uint32_t& len) override { return ReadUSB(buf, len); }
    bool close() override { return CloseUSB(); }
    bool connected() const override { return usb_.handle != nullptr; }
    // "the print server on USB (/dev/usb/lp0)"
    Message peerName() const override;

    // True once after a reply was lost with the device: what it holds is worth reading again
    // when it is back.
    bool takeLostReply() { return std::exchange(lostReply_, false); }

    const TUSB& usb() const { return usb_; }
    const Settings& settings() const { return settings_; }
    void setSettings(const Settings& s) { settings_ = s; }

private:
    std::string node() const;
    void discardStaleReply();
    static constexpr size_t kMaxStaleBytes = 64 * 1024;
    [[noreturn]] void unplugged();
    [[noreturn]] void replyLost();

    std::unique_ptr<UsbSearch> search_;
    Settings settings_;
    TUSB usb_;
    bool lostReply_ = false;
};

// The message an open that failed for this reason shows; empty for a quiet failure.
Message openFailureMessage(UsbOpenFailure failure, const Message& peer);

}  // namespace lumo
