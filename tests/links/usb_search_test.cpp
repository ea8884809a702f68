// The USB presence poll: the Linux search on sysfs trees of its own, and the match that picks the
// print server out of the identity texts a search lists.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "errors.h"
#include "sysfs_search.h"
#include "usb_link.h"
#include "usb_tree.h"

using namespace lumo;
using lumo::test::UsbTree;
namespace fs = std::filesystem;

namespace {

using List = std::vector<std::string>;

// Each call builds a new search over the tree as it stands and starts from an empty list, so a
// result holds nothing from an earlier call.
List search(const UsbTree& tree) {
    List list;
    SysfsSearch(tree.sys(), tree.dev()).SearchDevice(list);
    return list;
}

// The link owns its search and walks the tree again at each FindPrinter, which lets a test change
// the tree between two polls.
UsbLink linkOn(const UsbTree& tree) {
    return UsbLink(std::make_unique<SysfsSearch>(tree.sys(), tree.dev()), {});
}

// The identity expected for a device with the print server's ids: "1-2" with node "/dev/usb/lp1"
// gives "usb#vid_0525&pid_a4a8#1-2#/dev/usb/lp1". An empty node leaves the last "#" at the end.
std::string printServerId(const std::string& device, const std::string& node) {
    return "usb#vid_0525&pid_a4a8#" + device + "#" + node;
}

// Hands the link whatever list the test holds at the time of the poll.
class ListSearch : public UsbSearch {
public:
    // Keeps the pointer, not a copy: the test's list must outlive the link, and a change to it
    // shows at the next poll.
    explicit ListSearch(const List* list) : list_(list) {}
    void SearchDevice(List& out) override { out.insert(out.end(), list_->begin(), list_->end()); }
    // The tests using this search call OpenUsb only after a poll that found nothing, so no real
    // node path is needed here.
    std::string nodeOf(const std::string& identity) const override { return identity; }

private:
    const List* list_;
};

}  // namespace

// The tree also holds the top-level interface links that printer() makes, such as "1-2:1.0". They
// sit beside the devices but must not be listed as devices.
TEST(SysfsSearch, ListsEveryDeviceInNameOrderWithThePrintServersNode) {
    UsbTree tree;
    // Made out of name order, so an unsorted walk shows.
    tree.printServer("2-1", "lp0");
    tree.device("usb1", "1d6b", "0002");  // a root hub
    tree.printServer("1-2", "lp1");
    tree.device("1-1", "046d", "c52b");
    tree.printer("1-1", "lp7");  // another vendor's printer: listed with its ids, never opened
    EXPECT_EQ(search(tree),
              (List{"usb#vid_046d&pid_c52b#1-1#", printServerId("1-2", tree.nodePath("lp1")),
                    printServerId("2-1", tree.nodePath("lp0")), "usb#vid_1d6b&pid_0002#usb1#"}));

    UsbLink link = linkOn(tree);
    EXPECT_TRUE(link.FindPrinter());
    // Two entries match, 1-2 and 2-1. The link takes the first in list order, so the sorted walk
    // decides which print server is used, not the order of creation.
    EXPECT_EQ(link.usb().PrintAddr, printServerId("1-2", tree.nodePath("lp1")));
    EXPECT_EQ(link.peerName().english(),
              QString::fromStdString("the print server on USB (" + tree.nodePath("lp1") + ")"));
}

// In a real sysfs the entries under bus/usb/devices are links into the device hierarchy. The
// search has to follow them, yet name the device after the link, "1-4", and not after the long
// path behind it.
TEST(SysfsSearch, FollowsTheSymlinksOfARealSysfs) {
    UsbTree tree;
    const fs::path real = fs::path(tree.sys()) / "devices/pci0000:00/0000:00:14.0/usb1/1-4";
    UsbTree::write(real / "idVendor", "0525\n");
    UsbTree::write(real / "idProduct", "a4a8\n");
    UsbTree::write(real / "1-4:1.0/bInterfaceClass", "07\n");
    UsbTree::write(real / "1-4:1.0/usbmisc/lp3/dev", "180:3\n");
    // Creating a symlink does not create its parent folder, and the writes above only made folders
    // under sys/devices.
    fs::create_directories(tree.devices());
    // A relative target resolves from the folder that holds the link: three steps up from
    // sys/bus/usb/devices is sys, and from there the path goes down to the real device.
    fs::create_directory_symlink("../../../devices/pci0000:00/0000:00:14.0/usb1/1-4",
                                 tree.devices() / "1-4");
    EXPECT_EQ(search(tree), List{printServerId("1-4", tree.nodePath("lp3"))});
}

// A missing devices folder and an empty one both give an empty list without an exception, so a
// poll on such a machine simply finds no printer.
TEST(SysfsSearch, NoDeviceAndNoTreeListNothing) {
    UsbTree tree;
    EXPECT_TRUE(search(tree).empty());  // no sysfs at all
    fs::create_directories(tree.devices());
    EXPECT_TRUE(search(tree).empty());
    EXPECT_FALSE(linkOn(tree).FindPrinter());
}

TEST(SysfsSearch, APrintServerWithoutItsDriversNodeIsFoundButToldApartAtOpen) {
    // usblp not loaded, or the interface is not the printer one: no node to open.
    for (const std::string interfaceClass : {"07", "ff"}) {
        UsbTree tree;
        tree.device("1-1", "0525", "a4a8");
        // With "07" the empty name makes printer() write no usbmisc entry. With "ff" the lp0 entry
        // exists, but the interface class rules it out. Both must end in the same identity with an
        // empty node.
        tree.printer("1-1", interfaceClass == "07" ? "" : "lp0", interfaceClass);
        EXPECT_EQ(search(tree), List{printServerId("1-1", "")});

        UsbLink link = linkOn(tree);
        // The poll matches on the ids alone, so it succeeds without a node. It has to succeed
        // here, because after a failed poll OpenUsb returns false and does not throw.
        ASSERT_TRUE(link.FindPrinter());
        try {
            link.OpenUsb();
            ADD_FAILURE() << "opened a device without a node";
        } catch (const LinkError& e) {
            // The key separates a missing driver from an unplugged device, and the message tells
            // the user which module to load.
            EXPECT_EQ(e.text().key(), "err_usb_no_driver");
            EXPECT_TRUE(e.message().contains("modprobe usblp")) << e.what();
        }
    }
}

TEST(SysfsSearch, AnUnplugIsSeenByTheNextPollWhichKeepsTheLastAddress) {
    UsbTree tree;
    tree.printServer();
    UsbLink link = linkOn(tree);
    ASSERT_TRUE(link.FindPrinter());
    const std::string found = link.usb().PrintAddr;

    // Both parts of the unplugged device have to go: its folder, and the top-level interface link,
    // which would otherwise dangle. remove() deletes the link itself, not its target.
    fs::remove_all(tree.devices() / "1-1");
    fs::remove(tree.devices() / "1-1:1.0");
    EXPECT_FALSE(link.FindPrinter());
    EXPECT_FALSE(link.usb().isFindPrint);
    // The address outlives the device, so isFindPrint, not a filled PrintAddr, tells whether the
    // print server is present.
    EXPECT_EQ(link.usb().PrintAddr, found);
    EXPECT_FALSE(link.OpenUsb());  // quietly: nothing is plugged in
}

TEST(SysfsSearch, GarbageInTheTreeIsSkippedWithoutBlockingOrReadingItWhole) {
    UsbTree tree;
    const struct {
        const char* device;
        // A std::string with an explicit length can carry the NUL byte of the "1-3" case; a plain
        // C string would end there.
        std::string vid;
    } badIds[] = {
        {"1-1", "zz25"},
        {"1-2", "0525 0525"},
        {"1-3", std::string("\x00\xff\x05\x25", 4)},
        {"1-4", std::string(1 << 20, '0')},  // a huge attribute
        {"1-5", ""},
    };
    // The product id is valid in each of these, so only the vendor id can keep them out. "0525
    // 0525" even begins with the right digits, which a comparison of the first four characters
    // would accept.
    for (const auto& c : badIds) tree.device(c.device, c.vid, "a4a8");
    // An id that is a directory, a FIFO (a read would block the poll), a dangling link.
    fs::create_directories(tree.devices() / "2-1/idVendor");
    UsbTree::write(tree.devices() / "2-1/idProduct", "a4a8\n");
    tree.device("2-2", "0525", "a4a8");
    // device() has already written a regular idVendor, and mkfifo fails on a path that exists. The
    // symlink below needs the same removal.
    fs::remove(tree.devices() / "2-2/idVendor");
    ASSERT_EQ(mkfifo((tree.devices() / "2-2/idVendor").c_str(), 0600), 0);
    tree.device("2-3", "0525", "a4a8");
    fs::remove(tree.devices() / "2-3/idVendor");
    fs::create_symlink("nowhere", tree.devices() / "2-3/idVendor");
    // Node entries that are no usblp names, and a device name that would break the identity.
    tree.device("3-1", "0525", "a4a8");
    // After the first of these calls the interface link already exists; printer() ignores that
    // error, so one device can be given several node entries.
    tree.printer("3-1", "lp");
    tree.printer("3-1", "lpx");
    tree.printer("3-1", "..");
    // "#" separates the fields of an identity, so this device is left out altogether although its
    // ids and node are good.
    tree.printServer("3-2#x", "lp0");
    tree.device("3-3", "0525", "a4a8");
    // 65536 characters are no printer class, so the lp0 entry below is not used. Only the node is
    // lost: the device stays listed by its ids.
    UsbTree::write(tree.devices() / "3-3/3-3:1.0/bInterfaceClass", std::string(1 << 16, '7'));
    UsbTree::write(tree.devices() / "3-3/3-3:1.0/usbmisc/lp0/dev", "180:0\n");

    EXPECT_EQ(search(tree), (List{printServerId("3-1", ""), printServerId("3-3", "")}));
}

TEST(SysfsSearch, IdentityNamesItsNodeWhateverThePathHolds) {
    const struct {
        std::string identity, node;
    } cases[] = {
        {sysfsIdentity("0525", "a4a8", "1-1", "/dev/usb/lp0"), "/dev/usb/lp0"},
        {sysfsIdentity("0525", "a4a8", "1-1.4.2", "/tmp/a#b/usb/lp1"), "/tmp/a#b/usb/lp1"},
        {sysfsIdentity("0525", "a4a8", "1-1", ""), ""},
        {"usb#vid_0525&pid_a4a8", ""},
        {"\\\\?\\usb#vid_0525&pid_a4a8#5&1a2b&0&1#{a5dcbf10-6530-11d2-901f-00c04fb951ed}", ""},
        {"", ""},
    };
    // The node is what follows the third "#", so "/tmp/a#b/usb/lp1" comes back whole, where a cut
    // at the last "#" would leave "b/usb/lp1". In the Windows form that field holds a GUID and no
    // path, so it gives no node.
    for (const auto& c : cases) EXPECT_EQ(sysfsNode(c.identity), c.node) << c.identity;
}

TEST(FindPrinter, MatchesTheIdsAnywhereInTheIdentityCaseSensitively) {
    const std::string win =
        "\\\\?\\usb#vid_0525&pid_a4a8#6&2f3a1b&0&2#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
    // Differs from the text above only in the case of "USB#VID" and "PID_A4A8", which is enough to
    // make it no match.
    const std::string winUpper =
        "\\\\?\\USB#VID_0525&PID_A4A8#6&2f3a1b&0&2#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
    const struct {
        List list;
        const char* found;  // PrintAddr after the poll, nullptr when none matches
    } cases[] = {
        {{}, nullptr},
        {{win}, win.c_str()},
        {{winUpper}, nullptr},
        {{"usb#vid_0525&pid_a4a9#1-1#/dev/usb/lp0", "usb#vid_0526&pid_a4a8#1-2#"}, nullptr},
        {{"vid_0525", "&pid_a4a8"}, nullptr},  // the pattern split over two entries
        {{"xvid_0525&pid_a4a8x"}, "xvid_0525&pid_a4a8x"},
        {{winUpper, "usb#vid_046d&pid_c52b#1-1#", "a vid_0525&pid_a4a8", "b vid_0525&pid_a4a8"},
         "a vid_0525&pid_a4a8"},
    };
    for (const auto& c : cases) {
        List list = c.list;
        UsbLink link(std::make_unique<ListSearch>(&list), {});
        EXPECT_EQ(link.FindPrinter(), c.found != nullptr) << ::testing::PrintToString(c.list);
        // A new link has no earlier address to keep, so without a match PrintAddr is still empty.
        EXPECT_EQ(link.usb().PrintAddr, c.found ? c.found : "");
        // These are the ids the link looks for, not ids read from a device, so they are the same
        // after a failed poll.
        EXPECT_EQ(link.usb().VID + "/" + link.usb().PID, "0525/a4a8");
    }
}

TEST(FindPrinter, ADeviceGoneKeepsItsAddressAndANewOneReplacesIt) {
    List list{"usb#vid_0525&pid_a4a8#1-1#/dev/usb/lp0"};
    UsbLink link(std::make_unique<ListSearch>(&list), {});
    ASSERT_TRUE(link.FindPrinter());
    // The search reads this same list through its pointer, so emptying it acts as an unplug.
    list.clear();
    EXPECT_FALSE(link.FindPrinter());
    EXPECT_EQ(link.usb().PrintAddr, "usb#vid_0525&pid_a4a8#1-1#/dev/usb/lp0");
    EXPECT_FALSE(link.OpenUsb());
    uint8_t byte = 0;
    EXPECT_FALSE(link.WriteUSB(&byte, 1));
    // Starts at a value other than 0, so the check below proves that ReadUSB set it. Without a
    // device a read succeeds with zero bytes, while a write reports failure.
    uint32_t len = 99;
    EXPECT_TRUE(link.ReadUSB(&byte, len));
    EXPECT_EQ(len, 0u);

    list = {"usb#vid_0525&pid_a4a8#2-1#/dev/usb/lp1"};
    EXPECT_TRUE(link.FindPrinter());
    EXPECT_EQ(link.usb().PrintAddr, list[0]);
}
