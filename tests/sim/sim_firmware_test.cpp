// Firmware uploads to the real lumo-sim: sizes, right and wrong sums, a dropped connection,
// and uploads nobody finishes.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "frame.h"
#include "json_print.h"
#include "raw_client.h"
#include "sim_process.h"

using namespace simtest;
using lumo::test::SimProcess;

namespace {

const QByteArray kAccepted = R"({"result":"1"})";
const QByteArray kRefused = R"({"result":"0"})";

QByteArray announcement(const QByteArray& name, qint64 size, qint64 crc) {
    return R"({"cmd":"set_update","filename":")" + name + R"(","filesize":")" +
           QByteArray::number(size) + R"(","crc":")" + QByteArray::number(crc) + "\"}";
}

// The signed decimal form the tool announces: the 32-bit sum read as a signed number.
qint64 signedSum(const QByteArray& data) {
    return int32_t(
        lumo::byteSum(reinterpret_cast<const uint8_t*>(data.constData()), size_t(data.size())));
}

QByteArray randomBytes(qsizetype n) {
    QByteArray data(n, '\0');
    for (char& c : data) c = char(QRandomGenerator::global()->bounded(256));
    return data;
}

class SimFirmwareTest : public testing::Test {
protected:
    QTemporaryDir dir;
    QString statePath = dir.filePath("state.json");
    SimProcess sim{{"--state", statePath}};

    QJsonObject lastUpdate() {
        QFile f(statePath);
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QJsonDocument::fromJson(f.readAll()).object()["last_update"].toObject();
    }
};

TEST_F(SimFirmwareTest, UploadsOfEverySizeAreJudgedByTheirSum) {
    ASSERT_TRUE(sim.ok()) << sim.errors().toStdString();
    for (const qsizetype size : {0, 1, 4096, 4097, 3 * 1024 * 1024 + 5}) {
        for (const bool rightSum : {true, false}) {
            SCOPED_TRACE(testing::Message() << size << (rightSum ? " right sum" : " wrong sum"));
            const QByteArray data = randomBytes(size);
            const QByteArray name = "fw-" + QByteArray::number(size) + ".bin";
            Client c(sim.port());
            c.sendFrame(announcement(name, size, signedSum(data) + (rightSum ? 0 : 1)));
            ASSERT_EQ(validBody(c.readFrame()), kAccepted);
            c.send(data);
            const bool ok = rightSum;
            EXPECT_EQ(validBody(c.readFrame()), ok ? kAccepted : kRefused);
            EXPECT_EQ(lastUpdate()["filename"], QString::fromLatin1(name));
            EXPECT_EQ(lastUpdate()["size"], double(size));
            EXPECT_EQ(lastUpdate()["ok"], ok);
        }
    }
}

TEST_F(SimFirmwareTest, ASumOf0xFFFFFFFFIsAnnouncedAsMinusOne) {
    ASSERT_TRUE(sim.ok());
    const QByteArray data(16843009, '\xff');  // 16843009 * 255 = 0xFFFFFFFF
    Client c(sim.port());
    c.sendFrame(announcement("ff.bin", data.size(), -1));
    ASSERT_EQ(validBody(c.readFrame()), kAccepted);
    c.send(data);
    EXPECT_EQ(validBody(c.readFrame()), kAccepted);
}

TEST_F(SimFirmwareTest, DataAndAnnouncementMayArriveTogether) {
    ASSERT_TRUE(sim.ok());
    const QByteArray data = randomBytes(5000);
    Client c(sim.port());
    c.send(lumo::encodeFrame(announcement("x.bin", data.size(), signedSum(data))) + data +
           lumo::encodeFrame(R"({"cmd":"get_wlan_ap"})"));
    EXPECT_EQ(validBody(c.readFrame()), kAccepted);
    EXPECT_EQ(validBody(c.readFrame()), kAccepted);
    // bytes after the file are commands again
    EXPECT_TRUE(validBody(c.readFrame()).value_or("").startsWith(R"({"ap":)"));
}

TEST_F(SimFirmwareTest, AfterADroppedConnectionTheNextOneCarriesTheData) {
    ASSERT_TRUE(sim.ok());
    const QByteArray data = randomBytes(100000);
    {
        Client first(sim.port());
        first.sendFrame(announcement("again.bin", data.size(), signedSum(data)));
        ASSERT_EQ(validBody(first.readFrame()), kAccepted);
        first.close();
        ASSERT_TRUE(first.waitClosed());
    }
    Client second(sim.port());
    second.send(data);
    EXPECT_EQ(validBody(second.readFrame()), kAccepted);
    EXPECT_EQ(lastUpdate()["filename"], "again.bin");
    // and the device is back to commands
    EXPECT_TRUE(ask(sim.port(), R"({"cmd":"get_system_info"})").contains("name"));
}

TEST_F(SimFirmwareTest, AnotherClientsQueryDuringAnUploadIsAnsweredNormally) {
    ASSERT_TRUE(sim.ok());
    const QByteArray data = randomBytes(1000);
    Client uploader(sim.port());
    uploader.sendFrame(announcement("busy.bin", data.size(), signedSum(data)));
    ASSERT_EQ(validBody(uploader.readFrame()), kAccepted);
    EXPECT_TRUE(ask(sim.port(), R"({"cmd":"get_network_info"})").contains("eth0"));
    uploader.send(data);
    EXPECT_EQ(validBody(uploader.readFrame()), kAccepted);
}

// The tool's announcement connection drops and nobody brings the file.
void abandonAnnouncement(quint16 port, const QByteArray& name, const QByteArray& data) {
    Client announcer(port);
    announcer.sendFrame(announcement(name, data.size(), signedSum(data)));
    ASSERT_EQ(validBody(announcer.readFrame()), kAccepted);
    announcer.close();
    ASSERT_TRUE(announcer.waitClosed());
}

// A file whose first bytes look like a frame header but whose body sum does not match.
QByteArray headerLookingFile() {
    QByteArray data = randomBytes(4000);
    lumo::writeHead(reinterpret_cast<uint8_t*>(data.data()), lumo::kCommandMagic, 100, 0);
    data[lumo::kHeaderSize] = '';  // the body sums to at least 1, never to 0
    return data;
}

TEST_F(SimFirmwareTest, ACommandFrameNeverTakesAnAbandonedUpload) {
    ASSERT_TRUE(sim.ok());
    QByteArray plain = randomBytes(100000);
    plain[0] = 'x';  // not the first magic byte
    for (const QByteArray& data : {plain, headerLookingFile()}) {
        SCOPED_TRACE(data.left(2).toHex().toStdString());
        ASSERT_NO_FATAL_FAILURE(abandonAnnouncement(sim.port(), "late.bin", data));
        // queries are answered at once, not taken for the file's bytes
        EXPECT_TRUE(ask(sim.port(), R"({"cmd":"get_system_info"})").contains("name"));
        EXPECT_TRUE(ask(sim.port(), R"({"cmd":"get_wlan_ap"})").contains("ap"));
        // and the upload still waits for the tool to bring the file
        Client tool(sim.port());
        tool.send(data);
        EXPECT_EQ(validBody(tool.readFrame()), kAccepted);
        EXPECT_EQ(lastUpdate()["filename"], "late.bin");
    }
}

// Uploads that nobody finishes are given up after --upload-timeout-ms.
class SimUploadTimeoutTest : public testing::Test {
protected:
    SimProcess sim{{"--upload-timeout-ms", "300"}};
    const QByteArray data = randomBytes(1000);
    const QByteArray query = R"({"cmd":"get_system_info"})";
    QByteArray damaged() const {  // a frame whose checksum does not match its body
        QByteArray frame = lumo::encodeFrame(query);
        frame[4] = char(frame[4] + 1);
        return frame;
    }

    // Once given up, the device takes anything as commands again, on any connection.
    void expectCommandsAgain() {
        Client c(sim.port());
        c.send(damaged() + lumo::encodeFrame(query));
        EXPECT_EQ(validBody(c.readFrame()), kRefused);  // the damaged request
        EXPECT_TRUE(validBody(c.readFrame()).value_or("").contains("\"name\""));
    }
};

TEST_F(SimUploadTimeoutTest, AConnectionThatBringsTooFewBytesIsToldTheUploadFailed) {
    ASSERT_TRUE(sim.ok()) << sim.errors().toStdString();
    ASSERT_NO_FATAL_FAILURE(abandonAnnouncement(sim.port(), "short.bin", data));
    Client carrier(sim.port());
    carrier.send(data.left(10).replace(0, 1, "x"));  // no frame starts like this: file bytes
    EXPECT_EQ(validBody(carrier.readFrame()), kRefused);
    expectCommandsAgain();
}

TEST_F(SimUploadTimeoutTest, AQuietAnnouncerIsToldTheUploadFailedAndMaySendCommands) {
    ASSERT_TRUE(sim.ok());
    Client announcer(sim.port());
    announcer.sendFrame(announcement("quiet.bin", data.size(), signedSum(data)));
    ASSERT_EQ(validBody(announcer.readFrame()), kAccepted);
    EXPECT_EQ(validBody(announcer.readFrame()), kRefused);
    announcer.sendFrame(query);
    EXPECT_TRUE(validBody(announcer.readFrame()).value_or("").contains("\"name\""));
    expectCommandsAgain();
}

TEST(SimFirmwareRefusalTest, RefusedUploadsAwaitNoData) {
    SimProcess sim({"--refuse-updates"});
    ASSERT_TRUE(sim.ok());
    Client c(sim.port());
    c.sendFrame(announcement("fw.bin", 3, 294));
    EXPECT_EQ(validBody(c.readFrame()), kRefused);
    c.sendFrame(R"({"cmd":"get_wlan_ap"})");  // still commands, not file bytes
    EXPECT_TRUE(validBody(c.readFrame()).value_or("").startsWith(R"({"ap":)"));
}

}  // namespace
