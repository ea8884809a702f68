// The requests on lumo-sim's standard input: each fault name sets that fault alone, and a line
// that is no request is refused with a reason.
#include "control_request.h"

#include <gtest/gtest.h>

using namespace lumo::sim;

namespace {

// Pairs an input line with a predicate on the parsed request, so a row can look at the one field
// its line is meant to set.
struct Case {
    QByteArray line;
    std::function<bool(const ControlRequest&)> holds;
};

TEST(ControlRequestTest, EachFaultSetsItselfAndClearsTheRest) {
    const Case cases[] = {
        {"fault delay-ms 250", [](const ControlRequest& r) { return r.faults.delayMs == 250; }},
        {"fault split-ms 0", [](const ControlRequest& r) { return r.faults.splitMs == 0; }},
        {"fault silent", [](const ControlRequest& r) { return r.faults.silent; }},
        {"fault close", [](const ControlRequest& r) { return r.faults.close; }},
        {"fault garbage", [](const ControlRequest& r) { return r.faults.garbage; }},
        {"fault bad-magic", [](const ControlRequest& r) { return r.faults.badMagic; }},
        {"fault refuse-settings", [](const ControlRequest& r) { return r.refuseSettings; }},
        {"fault refuse-updates", [](const ControlRequest& r) { return r.refuseUpdates; }},
        {"fault cut 0", [](const ControlRequest& r) { return r.faults.cutAfter == 0; }},
        {"\tfault   cut 17 ", [](const ControlRequest& r) { return r.faults.cutAfter == 17; }},
        {"fault refuse-command set_printmode",
         [](const ControlRequest& r) { return r.refuseCommand == u"set_printmode"; }},
    };
    // Adds one for each field that is off its unset value. A delay is unset at 0, but splitMs and
    // cutAfter are unset when negative, because 0 is a value a request may set: "fault cut 0"
    // counts 1 through cutAfter >= 0. A fault field left out of this sum could be set by mistake
    // without the test noticing.
    const auto faultCount = [](const ControlRequest& r) {
        const Faults& f = r.faults;
        return (f.delayMs != 0) + (f.splitMs >= 0) + f.silent + f.close + f.garbage + f.badMagic +
               f.badCrc + (f.cutAfter >= 0) + r.refuseSettings + r.refuseUpdates +
               !r.refuseCommand.isEmpty();
    };
    for (const Case& c : cases) {
        const ControlParse p = parseControlLine(c.line);
        // Stops here when the line was refused, since the checks below dereference the request.
        ASSERT_TRUE(p.request) << c.line.constData() << ": " << qPrintable(p.error);
        EXPECT_EQ(p.request->kind, ControlRequest::Kind::Fault);
        EXPECT_TRUE(c.holds(*p.request)) << c.line.constData();
        // The predicate shows that the right field was set; a count of exactly 1 shows that no
        // other counted field was set along with it.
        EXPECT_EQ(faultCount(*p.request), 1) << c.line.constData();
    }
    // "none" is itself a valid request, one that leaves the counted fields unset, and the request
    // keeps the line as its text.
    const ControlParse none = parseControlLine("fault none");
    ASSERT_TRUE(none.request);
    EXPECT_EQ(faultCount(*none.request), 0);
    EXPECT_EQ(none.request->text, "fault none");
}

TEST(ControlRequestTest, LinesThatAreNoRequestAreRefusedWithAReason) {
    // The row with a NUL inside needs its length spelled out, as a plain literal would end at the
    // NUL: 6 bytes for "fault ", 1 for the NUL and 6 for "silent" make 13. The last row is one
    // byte longer than the longest line allowed.
    const QByteArray lines[] = {
        "",
        "fault",
        "fault none x",
        "fault delay-ms",
        "fault delay-ms -1",
        "fault delay-ms +5",
        "fault delay-ms 0x10",
        "fault split-ms 3600001",
        "fault cut 65537",
        "fault silent 1",
        "fault refuse-command",
        "fault refuse-command set_printmode set_reboot",
        "fault refuse-command set\x1b[2J",
        "Fault silent",
        "plug in",
        QByteArray("fault \0silent", 13),
        "\xff\xfe",
        QByteArray(kMaxControlLine + 1, 'a'),
    };
    for (const QByteArray& line : lines) {
        const ControlParse p = parseControlLine(line);
        EXPECT_FALSE(p.request) << line.constData();
        EXPECT_FALSE(p.error.isEmpty()) << line.constData();
        // The reason must hold no control characters, even for the row whose command name contains
        // an escape byte (0x1B).
        for (const QChar c : p.error) EXPECT_GE(c.unicode(), 0x20) << qPrintable(p.error);
    }
}

TEST(ControlRequestTest, PlugRequestsTakeNoArgument) {
    EXPECT_EQ(parseControlLine("plug").request->kind, ControlRequest::Kind::Plug);
    EXPECT_EQ(parseControlLine("unplug").request->kind, ControlRequest::Kind::Unplug);
    EXPECT_EQ(parseControlLine("unplug-after-apply").request->kind,
              ControlRequest::Kind::UnplugAfterApply);
    // A surplus word makes the whole line invalid instead of being ignored.
    EXPECT_FALSE(parseControlLine("unplug now").request);
}

}  // namespace
