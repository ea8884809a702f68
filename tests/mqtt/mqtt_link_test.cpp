// The MQTT link against a real broker, the device played by a second client on its own thread:
// round trips, the exact command on the device's topic, refused logins, brokers that are gone
// or never answer, late, repeated and oversized answers, and identifiers that cannot be used.
#include "mqtt_link.h"

#include <gtest/gtest.h>
#include <mosquitto.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTimer>
#include <condition_variable>
#include <mutex>

#include "compacket.h"
#include "errors.h"
#include "mosquitto_broker.h"
#include "mqtt_test_client.h"
#include "null_link.h"
#include "scripted_peer.h"

using namespace lumo;
using namespace lumo::test;

namespace {

const QString kUser = QStringLiteral("lumo");
const QString kPassword = QStringLiteral("s3cret-pw");
const QString kDevice = QStringLiteral("PS-0001");
constexpr int kEventLimitMs = 10000;
const QByteArray kSystemInfo = R"({"cmd":"get_system_info"})";
const QByteArray kInfoReply = R"({"result":"1","name":"lab printer"})";

// The print server's side: subscribes to its identifier and answers each command on
// identifier@return with the replies it is given, in order.
class Device {
public:
    Device(int port, const QString& id) : id_(id.toUtf8()), reply_(id_ + "@return") {
        mosquitto_lib_init();
        m_ = mosquitto_new(("device-" + id_).constData(), true, this);
        mosquitto_username_pw_set(m_, kUser.toUtf8().constData(), kPassword.toUtf8().constData());
        mosquitto_connect_callback_set(m_, [](mosquitto* m, void* obj, int rc) {
            auto* d = static_cast<Device*>(obj);
            if (rc == 0) {
                mosquitto_subscribe(m, nullptr, d->id_.constData(), 0);
            }
        });
        mosquitto_subscribe_callback_set(m_, [](mosquitto*, void* obj, int, int, const int*) {
            static_cast<Device*>(obj)->note([](Device& d) { ++d.subscriptions_; });
        });
        mosquitto_message_callback_set(m_, [](mosquitto*, void* obj, const mosquitto_message* msg) {
            static_cast<Device*>(obj)->onMessage(msg);
        });
        mosquitto_connect(m_, "127.0.0.1", port, 30);
        mosquitto_loop_start(m_);
    }
    ~Device() {
        mosquitto_disconnect(m_);
        mosquitto_loop_stop(m_, false);
        mosquitto_destroy(m_);
    }

    bool ready() {
        return waitFor([this] { return subscriptions_ == 1; });
    }
    void answerWith(QList<QByteArray> replies) {
        std::lock_guard lock(mutex_);
        replies_ = std::move(replies);
    }
    void publish(const QByteArray& reply) {
        mosquitto_publish(m_, nullptr, reply_.constData(), int(reply.size()), reply.constData(), 0,
                          false);
    }
    bool commandCame() {
        return waitFor([this] { return !commands_.isEmpty(); });
    }
    QList<QByteArray> commands() {
        std::lock_guard lock(mutex_);
        return commands_;
    }

private:
    template <typename F>
    void note(F f) {
        {
            std::lock_guard lock(mutex_);
            f(*this);
        }
        cv_.notify_all();
    }
    template <typename Cond>
    bool waitFor(Cond cond) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, std::chrono::milliseconds(kEventLimitMs), cond);
    }
    void onMessage(const mosquitto_message* msg) {
        const QByteArray payload(static_cast<const char*>(msg->payload), msg->payloadlen);
        QList<QByteArray> replies;
        note([&](Device& d) {
            d.commands_ << payload;
            replies = d.replies_;
        });
        for (const QByteArray& r : replies) publish(r);
    }

    QByteArray id_, reply_;
    mosquitto* m_ = nullptr;
    std::mutex mutex_;
    std::condition_variable cv_;
    int subscriptions_ = 0;
    QList<QByteArray> replies_;
    QList<QByteArray> commands_;
};

MqttLink::Settings settingsFor(int port) {
    MqttLink::Settings s;
    s.host = QStringLiteral("127.0.0.1");
    s.port = port;
    s.user = kUser;
    s.password = kPassword;
    s.clientId = QStringLiteral("lumo-test");
    return s;
}

QString keyOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.text().key();
    }
    return {};
}

// A loopback port nothing listens on once the probe is gone.
int freeLoopbackPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The shared broker fixture, started as the tests' members are built.
struct StartedBroker : MosquittoBroker {
    StartedBroker() : MosquittoBroker(kUser.toUtf8(), kPassword.toUtf8()) { start(); }
};

class MqttLinkTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(broker.port(), 0) << broker.log().toStdString();
        ASSERT_TRUE(device.ready());
    }
    StartedBroker broker;
    Device device{broker.port(), kDevice};
    QString id = kDevice;
    MqttLink link{[this] { return id; }, settingsFor(broker.port())};
};

TEST_F(MqttLinkTest, GetSystemInfoRoundTripThroughComPacket) {
    device.answerWith({kInfoReply});
    NullLink none;
    ComPacket com({&none, &none, &link});
    QByteArray ret;
    ASSERT_TRUE(com.get_system_info(kWayMqtt, ret));
    EXPECT_EQ(ret, kInfoReply);
    // The bare JSON text, all 25 bytes of it, on the device's own topic.
    ASSERT_EQ(device.commands().size(), 1);
    EXPECT_EQ(device.commands().first(), kSystemInfo);
    EXPECT_EQ(device.commands().first().size(), 25);
    EXPECT_TRUE(link.peerName().english().contains(kDevice));
}

TEST_F(MqttLinkTest, TheLaterOfTwoRepliesInOneBurstIsTaken) {
    device.answerWith({"first", "second"});
    ASSERT_TRUE(link.open());
    link.write(reinterpret_cast<const uint8_t*>(kSystemInfo.constData()), int(kSystemInfo.size()));
    // Both answers have reached the link before it first looks.
    const QDeadlineTimer deadline(kEventLimitMs);
    while (link.repliesReceived() < 2 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, kEventLimitMs);
    ASSERT_EQ(link.repliesReceived(), 2);
    std::array<uint8_t, 4096> buf{};
    uint32_t len = 0;
    ASSERT_TRUE(link.read(buf.data(), len));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(buf.data()), int(len)), "second");
    link.close();
}

TEST_F(MqttLinkTest, AnAnswerOver4096BytesIsCut) {
    QByteArray big(5000, 'x');
    for (int i = 0; i < big.size(); ++i) big[i] = char('a' + i % 26);
    device.answerWith({big});
    ASSERT_TRUE(link.open());
    link.write(reinterpret_cast<const uint8_t*>(kSystemInfo.constData()), int(kSystemInfo.size()));
    std::array<uint8_t, 4096 + 16> buf{};
    uint32_t len = 0;
    ASSERT_TRUE(link.read(buf.data(), len));
    ASSERT_EQ(len, 4096u);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(buf.data()), int(len)), big.left(4096));
    EXPECT_EQ(buf[4096], 0);
    link.close();
}

TEST_F(MqttLinkTest, AnAnswerLaterThanTheReadLimitIsNotTaken) {
    constexpr int kReadLimitMs = 300;
    constexpr int kLateMs = kReadLimitMs + 700;
    auto s = link.settings();
    s.readTimeoutMs = kReadLimitMs;
    link.setSettings(s);
    ASSERT_TRUE(link.open());
    link.write(reinterpret_cast<const uint8_t*>(kSystemInfo.constData()), int(kSystemInfo.size()));
    ASSERT_TRUE(device.commandCame());
    QTimer late;
    late.setSingleShot(true);
    QObject::connect(&late, &QTimer::timeout, [&] { device.publish(kInfoReply); });
    late.start(kLateMs);
    std::array<uint8_t, 4096> buf{};
    uint32_t len = 99;
    ASSERT_TRUE(link.read(buf.data(), len));
    EXPECT_EQ(len, 0u);
    link.close();
}

// Nobody on the identifier: the exchange gets nothing, and the link can say who did not answer,
// through which broker, within what limit.
TEST_F(MqttLinkTest, SilenceOnAnIdentifierIsNamedWithItsBrokerAndLimit) {
    auto s = link.settings();
    s.readTimeoutMs = 300;
    link.setSettings(s);
    id = QStringLiteral("PS-nobody");
    NullLink none;
    ComPacket com({&none, &none, &link});
    QByteArray ret;
    ASSERT_TRUE(com.get_system_info(kWayMqtt, ret));
    EXPECT_TRUE(ret.isEmpty());
    const Message why = com.silence(kWayMqtt);
    EXPECT_EQ(why.key(), QStringLiteral("err_mqtt_no_answer"));
    EXPECT_EQ(why.args(), (QStringList{QStringLiteral("PS-nobody"),
                                       QStringLiteral("127.0.0.1:%1").arg(broker.port()),
                                       QStringLiteral("0.3")}));
}

// The command went out, then the broker went before the answer: the device may have carried it
// out, unlike a connection that failed before anything was sent.
TEST_F(MqttLinkTest, ABrokerLostAfterTheCommandWentOutIsALostReply) {
    ASSERT_TRUE(link.open());
    link.write(reinterpret_cast<const uint8_t*>(kSystemInfo.constData()), int(kSystemInfo.size()));
    ASSERT_TRUE(device.commandCame());
    broker.stop();
    std::array<uint8_t, 4096> buf{};
    uint32_t len = 0;
    try {
        link.read(buf.data(), len);
        ADD_FAILURE() << "the lost broker went unnoticed";
    } catch (const LostReplyError& e) {
        EXPECT_EQ(e.text().key(), QStringLiteral("err_mqtt_reply_lost"));
        EXPECT_EQ(e.text().args(),
                  (QStringList{kDevice, QStringLiteral("127.0.0.1:%1").arg(broker.port())}));
    } catch (const Error& e) {
        ADD_FAILURE() << e.what();
    }
    link.close();
}

// A message the broker stored (retained) on the reply topic is handed to each new subscriber;
// the command did not cause it. The device stays silent, so taking it would read as an answer.
TEST_F(MqttLinkTest, AStoredMessageOnTheReplyTopicIsNoAnswer) {
    constexpr int kReadLimitMs = 500;
    const QByteArray replyTopic = kDevice.toUtf8() + "@return";
    auto s = link.settings();
    s.readTimeoutMs = kReadLimitMs;
    link.setSettings(s);
    MqttTestClient other("other-client");
    ASSERT_TRUE(other.connect(broker.port(), kUser.toUtf8(), kPassword.toUtf8()));
    ASSERT_TRUE(other.publish(replyTopic, R"({"result":"1"})", true));
    ASSERT_TRUE(link.open());
    // The broker has sent it towards the link before the command is written.
    ASSERT_TRUE(broker.waitForLog("Sending PUBLISH to lumo-test")) << broker.log().constData();
    link.write(reinterpret_cast<const uint8_t*>(kSystemInfo.constData()), int(kSystemInfo.size()));
    std::array<uint8_t, 4096> buf{};
    uint32_t len = 99;
    ASSERT_TRUE(link.read(buf.data(), len));
    EXPECT_EQ(len, 0u)
        << QByteArray(reinterpret_cast<const char*>(buf.data()), int(len)).constData();
    link.close();
}

TEST_F(MqttLinkTest, AWrongPasswordEndsTheOpenWithTheLoginMessage) {
    auto s = link.settings();
    s.password = QStringLiteral("not-the-password");
    link.setSettings(s);
    EXPECT_EQ(keyOf([&] { link.open(); }), "err_mqtt_login");
    // The failed open left no exchange behind: the right password works at once.
    s.password = kPassword;
    link.setSettings(s);
    device.answerWith({kInfoReply});
    NullLink none;
    ComPacket com({&none, &none, &link});
    QByteArray ret;
    ASSERT_TRUE(com.get_system_info(kWayMqtt, ret));
    EXPECT_EQ(ret, kInfoReply);
}

TEST_F(MqttLinkTest, ALinkMadeWithoutItsPasswordTakesItFromItsSourceAtTheFirstOpen) {
    auto s = link.settings();
    s.password.clear();
    link.setSettings(s);
    int lookUps = 0;
    link.setSettingsSource([&] {
        ++lookUps;
        return settingsFor(broker.port());
    });
    link.reloadAtNextOpen();
    EXPECT_EQ(lookUps, 0) << "nothing is looked up before the link is used";
    device.answerWith({kInfoReply, kInfoReply});
    NullLink none;
    ComPacket com({&none, &none, &link});
    for (int i = 0; i < 2; ++i) {
        QByteArray ret;
        ASSERT_TRUE(com.get_system_info(kWayMqtt, ret));
        EXPECT_EQ(ret, kInfoReply);
    }
    EXPECT_EQ(lookUps, 1) << "once, at the first open";
}

// A second connection with the same client identifier would make the broker drop the first;
// another identifier (a fleet job's) may run beside it.
TEST_F(MqttLinkTest, ASecondConcurrentExchangeOnTheSameClientIdentifierIsRefused) {
    MqttLink other([this] { return id; }, settingsFor(broker.port()));
    MqttLink::Settings ownId = settingsFor(broker.port());
    ownId.clientId += QStringLiteral("-2");
    MqttLink job([this] { return id; }, ownId);
    ASSERT_TRUE(link.open());
    EXPECT_EQ(keyOf([&] { other.open(); }), "err_mqtt_busy");
    EXPECT_TRUE(job.open());
    link.close();
    EXPECT_TRUE(other.open());
    other.close();
    job.close();
}

TEST(MqttLinkBroker, ABrokerThatIsNotRunningIsNamed) {
    const int port = freeLoopbackPort();
    MqttLink link([] { return kDevice; }, settingsFor(port));
    try {
        link.open();
        FAIL() << "opened without a broker";
    } catch (const LinkError& e) {
        EXPECT_EQ(e.text().key(), "err_mqtt_unreachable");
        EXPECT_TRUE(e.message().contains(QStringLiteral("127.0.0.1:%1").arg(port)));
    }
}

TEST(MqttLinkBroker, ABrokerHostThatNeverAnswersEndsTheOpenAtItsLimit) {
    constexpr int kOpenLimitMs = 1500;
    FullListener silent;
    auto s = settingsFor(silent.port());
    s.openTimeoutMs = kOpenLimitMs;
    MqttLink link([] { return kDevice; }, s);
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(keyOf([&] { link.open(); }), "err_mqtt_timeout");
    EXPECT_GE(t.elapsed(), kOpenLimitMs - 50);
}

// The reply topic, identifier and "@return", fills a topic's 65535 bytes at most.
constexpr int kLongestIdentifier = 65535 - 7;

TEST(MqttIdentifier, IdentifiersThatCannotNameATopicAreRefusedBeforeAnythingIsSent) {
    int port = 0;
    const int listener = listenOnLoopback(8, &port);
    const QString refused[] = {QString(kLongestIdentifier + 1, u'x'),
                               QString(),
                               QStringLiteral("a+b"),
                               QStringLiteral("dev#"),
                               QStringLiteral("$SYS"),
                               QStringLiteral("a\x01z"),
                               QStringLiteral("a\tb"),
                               QStringLiteral("caf\u00e9"),
                               QStringLiteral("a\x7f")};
    for (const QString& id : refused) {
        SCOPED_TRACE(id.toStdString());
        EXPECT_FALSE(checkMqttIdentifier(id).isEmpty());
        MqttLink link([&] { return id; }, settingsFor(port));
        EXPECT_EQ(keyOf([&] { link.open(); }), "err_mqtt_bad_id");
    }
    EXPECT_FALSE(readable(listener, 0)) << "a connection was made for a refused identifier";
    ::close(listener);
    for (const char* good : {"PS-0001", "a/b", "device 7", "x$"})
        EXPECT_TRUE(checkMqttIdentifier(QString::fromLatin1(good)).isEmpty()) << good;
    // The refusal repeats the start of an over-long identifier, not all of it.
    EXPECT_LT(checkMqttIdentifier(refused[0]).english().size(), 1000);
}

TEST(MqttIdentifier, TheLongestIdentifierReachesItsDevice) {
    StartedBroker broker;
    ASSERT_NE(broker.port(), 0) << broker.log().toStdString();
    const QString longest(kLongestIdentifier, u'L');
    EXPECT_TRUE(checkMqttIdentifier(longest).isEmpty());
    Device device(broker.port(), longest);
    ASSERT_TRUE(device.ready());
    device.answerWith({kInfoReply});
    MqttLink link([&] { return longest; }, settingsFor(broker.port()));
    NullLink none;
    ComPacket com({&none, &none, &link});
    QByteArray ret;
    ASSERT_TRUE(com.get_system_info(kWayMqtt, ret));
    EXPECT_EQ(ret, kInfoReply);
}

}  // namespace
