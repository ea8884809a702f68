// The Home page against two simulated print servers in turn: nothing of the first one stays
// beside the second one's values when the second reply stops early, and a device that does not
// answer leaves the page as it was.
#include "home_page/home_page.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>

#include "sim_fixture.h"

using namespace pagetest;

namespace {

using HomePageTest = PageFixture<HomePage>;

TEST_F(HomePageTest, ASecondDeviceWhoseReplyStopsEarlyShowsNothingOfTheFirst) {
    start();
    fill();
    ASSERT_TRUE(boxes.keys().isEmpty()) << boxes.keys().join(u' ').toStdString();
    ASSERT_FALSE(edit("val_4g")->text().isEmpty());
    ASSERT_FALSE(ctx->deviceNumber.isEmpty());

    Sim second({QStringLiteral("--omit"), QStringLiteral("4g"), QStringLiteral("--name"),
                QStringLiteral("Second")});
    ASSERT_TRUE(second.start());
    ctx->usePort(second.port());
    fill();
    EXPECT_EQ(boxes.keys(), QStringList{"error:4"});
    EXPECT_EQ(edit("val_name")->text(), "Second");
    EXPECT_EQ(edit("val_4g")->text(), QString());
    for (const char* usb : {"val_usb0", "val_usb1", "val_usb2", "val_usb3"})
        EXPECT_EQ(get<QPlainTextEdit>(usb)->toPlainText(), QString()) << usb;
    EXPECT_EQ(ctx->deviceNumber, QString());
}

// Nothing came: the page keeps what it showed rather than going blank.
TEST_F(HomePageTest, AFillThatGetsNoReplyKeepsThePage) {
    start({}, {}, 300);
    fill();
    ASSERT_EQ(edit("val_name")->text(), "Print Server");
    const QString number = ctx->deviceNumber;
    Sim silent({QStringLiteral("--silent")});
    ASSERT_TRUE(silent.start());
    ctx->usePort(silent.port());
    fill();
    EXPECT_TRUE(boxes.keys().isEmpty()) << boxes.keys().join(u' ').toStdString();
    EXPECT_EQ(edit("val_name")->text(), "Print Server");
    EXPECT_FALSE(edit("val_4g")->text().isEmpty());
    EXPECT_EQ(ctx->deviceNumber, number);
}

}  // namespace
