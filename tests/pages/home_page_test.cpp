// The Home page against two simulated print servers in turn: nothing of the first one stays
// beside the second one's values when the second reply stops early.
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

}  // namespace
