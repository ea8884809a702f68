// The exchange over each link type, with fake links that record what crossed them.
#include <gtest/gtest.h>

#include "compacket.h"
#include "errors.h"
#include "fake_link.h"
#include "frame.h"

using namespace lumo;
using lumo::test::FakeLink;

namespace {

// The links are declared ahead of com because com keeps their addresses; members are destroyed in
// reverse order, so the links outlive it. Their position in the list is the way number: 0 is usb,
// 1 is net, 2 is mqtt.
struct Rig {
    FakeLink usb, net, mqtt;
    ComPacket com{{&usb, &net, &mqtt}};
};

// The bare JSON body, without a frame, so one constant serves both the framed and the unframed
// expectation.
const QByteArray kSysInfo = R"({"cmd":"get_system_info"})";

}  // namespace

TEST(Exchange, EachWayTakesItsLinkInOrderOnce) {
    struct Case {
        int way;
        FakeLink Rig::*link;
    };
    // Ways 3 and -1 are there to pin the fallback: a number that is neither 0 nor 1 ends up on
    // mqtt instead of being refused.
    for (const Case& c : {Case{0, &Rig::usb}, Case{1, &Rig::net}, Case{2, &Rig::mqtt},
                          Case{3, &Rig::mqtt}, Case{-1, &Rig::mqtt}}) {
        Rig rig;
        QByteArray ret;
        EXPECT_TRUE(rig.com.get_system_info(c.way, ret));
        FakeLink& used = rig.*c.link;
        // The log holds one letter per call, in order: open, write, read, close. A repeated or
        // swapped step changes the string.
        EXPECT_EQ(used.log, QByteArray("owrc")) << "way " << c.way;
        // Counts the links that saw any call at all, so a command that also strayed onto a second
        // link fails even when the right link's log is perfect.
        const int touched = int(!rig.usb.log.isEmpty()) + int(!rig.net.log.isEmpty()) +
                            int(!rig.mqtt.log.isEmpty());
        EXPECT_EQ(touched, 1) << "way " << c.way;
    }
}

TEST(Exchange, FramedLinksSendTheFrameAndMqttTheBareJson) {
    Rig rig;
    QByteArray ret;
    rig.com.get_system_info(1, ret);
    ASSERT_EQ(rig.net.writes.size(), 1u);
    EXPECT_EQ(rig.net.writes[0], encodeFrame(kSysInfo));
    // The 25 bytes of JSON plus the 8 byte header make 33. The literal guards the frame length
    // independently of encodeFrame, which the line above relies on.
    EXPECT_EQ(rig.net.writes[0].size(), 33);

    rig.com.get_system_info(2, ret);
    ASSERT_EQ(rig.mqtt.writes.size(), 1u);
    EXPECT_EQ(rig.mqtt.writes[0], kSysInfo);
}

TEST(Exchange, ReplyBodyIsAppendedBehindWhatRetHeld) {
    Rig rig;
    rig.net.replies.push_back(encodeFrame(R"({"name":"x"})"));
    QByteArray ret = "old:";
    rig.com.get_system_info(1, ret);
    EXPECT_EQ(ret, QByteArray(R"(old:{"name":"x"})"));
}

TEST(Exchange, MqttReplyGetsAFrameBuiltAroundIt) {
    Rig rig;
    // 300 does not fit in one byte, so a size stored in the low byte alone would come back as 44.
    const QByteArray reply(300, 'a');
    rig.mqtt.replies.push_back(reply);
    QByteArray ret;
    rig.com.get_system_info(2, ret);
    EXPECT_EQ(ret, reply);
    // The receive buffer still holds the last packet after the call returns. For mqtt the header
    // in it was built locally from the reply's length, so only size is filled and start and crc
    // stay zero.
    const THead h = readHead(rig.com.RecvPacketBuffer.data());
    EXPECT_EQ(h.size, 300);
    EXPECT_EQ(h.start, 0);
    EXPECT_EQ(h.crc, 0u);
}

TEST(Exchange, RepliesAreTakenAsTheyComeAndBoundedByTheBuffer) {
    struct Case {
        const char* what;
        QByteArray reply;
        QByteArray expected;
    };
    QByteArray twoFrames = encodeFrame("first") + encodeFrame("second");
    // 4088 body bytes and the 8 byte header come to 4096. The size bytes are then overwritten to
    // claim more than that, so the length has to be limited by the buffer and not by the header.
    QByteArray oversize = encodeFrame(QByteArray(4088, 'z'));
    oversize[2] = char(0xFF);  // size claims 0x0FFF... more than the buffer
    oversize[3] = char(0xFF);
    QByteArray badCrc = encodeFrame("body");
    // Alters the stored checksum only; the body stays intact and is expected to come through.
    badCrc[5] = 0x7F;
    const Case cases[] = {
        {"two frames back to back: the first only", twoFrames, "first"},
        {"the checksum is not examined", badCrc, "body"},
        {"size 0 appends nothing", encodeFrame(""), ""},
        {"a size beyond the buffer is cut", oversize, QByteArray(4088, 'z')},
        {"UTF-8 bytes stay one character per byte", encodeFrame("\xC3\xA9"), "\xC3\xA9"},
        {"no answer", QByteArray(), ""},
    };
    for (const Case& c : cases) {
        Rig rig;
        // A null array stands for silence and queues nothing. The size 0 case still queues a
        // reply, because an encoded empty body has its header and is not null.
        if (!c.reply.isNull()) rig.net.replies.push_back(c.reply);
        QByteArray ret;
        // The result is true in the silent case too, so callers have to look at ret to learn
        // whether a reply came.
        EXPECT_TRUE(rig.com.get_system_info(1, ret)) << c.what;
        EXPECT_EQ(ret, c.expected) << c.what;
    }
}

TEST(Exchange, ForeignAndCutRepliesAreLinkFailuresNotReplies) {
    struct Case {
        const char* what;
        QByteArray reply;
        const char* netKey;
        const char* usbKey;  // advice for a cable, not for an address or a network
    };
    QByteArray badMagic = encodeFrame("body");
    badMagic[0] = 'X';
    // The order of the checks matters here. A lone "H" is already foreign at its first byte,
    // although it is also too short, while three bytes that begin with 0x55 0xAA count as a cut
    // reply. In the "abcdef" case the header promises 6 bytes and 3 arrive.
    const Case cases[] = {
        {"a web server on the command port", "HTTP/1.1 400 Bad Request\r\n\r\n",
         "err_not_print_server", "err_usb_not_print_server"},
        {"the magic bytes swapped", badMagic, "err_not_print_server", "err_usb_not_print_server"},
        {"a single foreign byte", "H", "err_not_print_server", "err_usb_not_print_server"},
        {"a body shorter than its header says", encodeFrame("abcdef").left(8 + 3), "err_reply_cut",
         "err_usb_reply_cut"},
        {"fewer than 8 bytes", QByteArray("\x55\xAA\x02", 3), "err_reply_cut", "err_usb_reply_cut"},
    };
    for (const Case& c : cases) {
        // Only the framed links are tried, since an mqtt reply carries no header that could be
        // foreign or cut.
        for (int way : {0, 1}) {
            Rig rig;
            (way == 0 ? rig.usb : rig.net).replies.push_back(c.reply);
            QByteArray ret = "keep";
            // A plain try block instead of EXPECT_THROW, because the key and the message of the
            // caught error are examined as well.
            try {
                rig.com.get_system_info(way, ret);
                ADD_FAILURE() << c.what << ": taken as a reply";
            } catch (const LinkError& e) {
                EXPECT_EQ(e.text().key(), QLatin1String(way == 0 ? c.usbKey : c.netKey))
                    << c.what << ": " << e.what();
                if (way == 0) {
                    EXPECT_FALSE(e.message().contains(QLatin1String("network"))) << e.what();
                    EXPECT_FALSE(e.message().contains(QLatin1String("port"))) << e.what();
                }
            }
            EXPECT_EQ(ret, QByteArray("keep")) << c.what;
            // The next command is not blocked by the failed one.
            (way == 0 ? rig.usb : rig.net).replies.push_back(encodeFrame("{}"));
            EXPECT_NO_THROW(rig.com.get_system_info(way, ret)) << c.what;
        }
    }
}

TEST(Exchange, OversizeMqttReplyIsCutToTheBuffer) {
    Rig rig;
    // The header built in front shares the buffer with the body, so a reply of 4096 bytes has to
    // lose its tail.
    rig.mqtt.replies.push_back(QByteArray(4096, 'm'));
    QByteArray ret;
    rig.com.get_wlan_ap(2, ret);
    EXPECT_EQ(ret.size(), kMaxBodySize);
}

TEST(Exchange, UnopenedLinks) {
    // Network and MQTT: false, nothing written, ret untouched.
    for (int way : {1, 2}) {
        Rig rig;
        // Both links refuse to open, so neither can quietly stand in for the other.
        rig.net.openResult = rig.mqtt.openResult = false;
        QByteArray ret = "keep";
        EXPECT_FALSE(rig.com.get_network_info(way, ret));
        EXPECT_TRUE(rig.net.writes.empty() && rig.mqtt.writes.empty());
        EXPECT_EQ(ret, QByteArray("keep"));
    }
    // USB goes on: its harmless write, read and close still run, and the result is true.
    Rig rig;
    rig.usb.openResult = false;
    QByteArray ret;
    EXPECT_TRUE(rig.com.get_network_info(0, ret));
    EXPECT_EQ(rig.usb.log, QByteArray("owrc"));
    EXPECT_TRUE(ret.isEmpty());
}

TEST(Exchange, LinkErrorsPassThroughAndLeaveRetAlone) {
    Rig rig;
    // Unlike openResult, which makes the open report false, this makes it throw. The exception has
    // to reach the caller unchanged.
    rig.net.throwOnOpen = true;
    QByteArray ret = "keep";
    EXPECT_THROW(rig.com.get_system_info(1, ret), LinkError);
    EXPECT_EQ(ret, QByteArray("keep"));
    // The failed command does not block the next one.
    rig.net.throwOnOpen = false;
    EXPECT_TRUE(rig.com.get_system_info(1, ret));
}

TEST(Exchange, RebootReadsTheReplyButKeepsItOut) {
    Rig rig;
    rig.net.replies.push_back(encodeFrame(R"({"result":"1"})"));
    QByteArray ret;
    EXPECT_TRUE(rig.com.system_reboot(1, ret));
    // One read shows that the reply was taken off the link; the empty ret below shows it was then
    // dropped.
    EXPECT_EQ(rig.net.reads, 1);
    EXPECT_TRUE(ret.isEmpty());
}

TEST(Exchange, OverlongRequestIsRefusedBeforeTheLinkOpens) {
    Rig rig;
    QByteArray ret;
    // 5000 characters take at least 5000 bytes in the JSON, more than a body may hold. The length
    // is checked before the open, so no shortened command can reach the device.
    EXPECT_THROW(rig.com.set_system_name(1, ret, QString(5000, u'n')), RequestError);
    EXPECT_EQ(rig.net.opens, 0);
    EXPECT_TRUE(rig.net.writes.empty());
}
