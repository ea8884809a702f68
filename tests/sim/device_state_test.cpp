// The device state file and the device's JSON writer.
#include "device_state.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <filesystem>

#include "device_json.h"
#include "json_print.h"

using namespace lumo::sim;

namespace {

// Gives a test its own temporary directory. The path names a file that does not exist until
// write() or a save creates it. dir has to stay declared before path, whose initializer uses it.
class StateFileTest : public testing::Test {
protected:
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("state.json"));

    // Replaces any earlier content, since WriteOnly truncates. The file is flushed and closed when
    // f goes out of scope, so a load after this call sees all the bytes.
    void write(const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
};

TEST_F(StateFileTest, SavedStateLoadsBackTheSame) {
    DeviceState s;
    // One character inside Latin-1 and one outside it, so an encoding that loses either breaks the
    // comparison below.
    s.name = QString::fromLatin1("Caf\xE9 ") + QChar(0x4E2D);
    s.printmode = 1;
    s.usb[2].port = 9300;
    s.wlanEnabled = false;
    s.wlanPassword = QStringLiteral("pw");
    s.lastUpdate = UpdateRecord{QStringLiteral("fw.bin"), 4097, true, QStringLiteral("ab12")};
    QString error;
    ASSERT_TRUE(StateFile(path).save(s, &error)) << error.toStdString();
    // Loads through a second StateFile object, so the state has to come from the disk and not from
    // the object that saved it.
    EXPECT_EQ(StateFile(path).load(&error), s);
    // It holds the Wi-Fi password, so only its owner may read it.
    namespace fs = std::filesystem;
    // Compares the whole permission set, so an extra group or other bit fails too.
    EXPECT_EQ(fs::status(path.toStdString()).permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(StateFileTest, NoFileMeansTheDefaultsAndAPartialFileKeepsTheOtherDefaults) {
    QString error;
    // Must run before write(), while the file is still absent.
    EXPECT_EQ(StateFile(path).load(&error), DeviceState{});
    write(R"({"name":"Front desk","wlan":{"enable":false}})");
    DeviceState expected;
    expected.name = QStringLiteral("Front desk");
    expected.wlanEnabled = false;
    EXPECT_EQ(StateFile(path).load(&error), expected);
}

TEST_F(StateFileTest, AFileThatIsNoValidStateIsRefusedWithItsReason) {
    struct Case {
        QByteArray content;
        const char* reason;
    };
    // The first row gives its length because its content starts with a NUL. Among the usb rows, an
    // array of one entry is refused as a whole, while an array of four gets as far as its entries,
    // and the reason then counts from 0: the third entry is usb[2].
    const Case cases[] = {
        {QByteArray("\x00\x01garbage", 9), "not valid JSON"},
        {"[1,2]", "not a JSON object"},
        {R"({"printmode":"1"})", "printmode"},
        {R"({"reboot":9})", "reboot"},
        {R"({"usb":[{"port":9100}]})", "usb"},
        {R"({"usb":[{},{},{"port":0},{}]})", "usb[2].port"},
        {R"({"wlan":{"enable":1}})", "wlan.enable"},
        {"{\"name\":\"" + QByteArray(5000, 'n') + "\"}", "too long"},
    };
    for (const Case& c : cases) {
        write(c.content);
        QString error;
        EXPECT_FALSE(StateFile(path).load(&error)) << c.reason;
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << error.toStdString();
        EXPECT_TRUE(error.contains(path)) << error.toStdString();
    }
}

TEST(DeviceJsonTest, WritesTextsAsTheDeviceSendsThem) {
    const QJsonObject doc{{"s", QString::fromLatin1("\xE9\"\\\x01") + QChar(0x4E2D)},
                          {"n", 9100},
                          {"d", 1.5},
                          {"b", true},
                          {"a", QJsonArray{1, "x"}}};
    EXPECT_EQ(writeDeviceJson(doc), QByteArray(R"({"a":[1,"x"],"b":true,"d":1.5,"n":9100,"s":")") +
                                        "\xE9\\\"\\\\\\u0001\\u4e2d\"}");
    // and reads them back byte for byte
    EXPECT_EQ(readDeviceJson(writeDeviceJson(doc)), doc);
}

TEST(DeviceJsonTest, RuntimeReadsAsDaysAndClockTime) {
    EXPECT_EQ(runtimeText(0), QStringLiteral("0 day 00:00:00"));
    // 754 s is 12 * 60 + 34; in the next line, 3661 s past two full days is 1 h, 1 min and 1 s.
    EXPECT_EQ(runtimeText(754), QStringLiteral("0 day 00:12:34"));
    EXPECT_EQ(runtimeText(2 * 86400 + 3661), QStringLiteral("2 day 01:01:01"));
}

}  // namespace
