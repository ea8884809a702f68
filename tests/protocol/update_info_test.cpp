// The update server's file list as the tool reads it: replies it cannot use end the run, and
// entries it must not fetch or announce are skipped with the reason, each from outside input.
#include "update_info.h"

#include <gtest/gtest.h>

namespace {

using lumo::readUpdateInfo;

TEST(UpdateInfo, RepliesThatEndTheRun) {
    // The key names the message and arg the member it speaks of; arg stays empty when the reply as
    // a whole is unusable.
    struct Case {
        const char* body;
        const char* key;
        QString arg;
    };
    // The checks run from the outside in: the body must be a JSON object, so the valid array [1,2]
    // is refused like plain text; then both members must be present; then their types and values
    // are judged. The count must be whole and not negative, and 1e19 is beyond even a signed
    // 64-bit number (about 9.22e18).
    const Case cases[] = {
        {"", "upd_not_json", {}},
        {"<html>502 Bad Gateway</html>", "upd_not_json", {}},
        {"[1,2]", "upd_not_json", {}},
        {"\x01\xfe{\"count\":", "upd_not_json", {}},
        {R"({"files":[]})", "upd_reply_missing", "count"},
        {R"({"count":1})", "upd_reply_missing", "files"},
        {R"({"count":"two","files":[]})", "upd_reply_bad", "count"},
        {R"({"count":-1,"files":[]})", "upd_reply_bad", "count"},
        {R"({"count":1.5,"files":[]})", "upd_reply_bad", "count"},
        {R"({"count":1e19,"files":[]})", "upd_reply_bad", "count"},
        {R"({"count":1,"files":{}})", "upd_reply_bad", "files"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const auto info = readUpdateInfo(QByteArray(c.body));
        EXPECT_EQ(info.error.key(), c.key);
        // Where no member is named the argument list must be empty, which is not the same as a
        // list holding one empty text.
        EXPECT_EQ(info.error.args(), c.arg.isEmpty() ? QStringList{} : QStringList{c.arg});
        // An error comes with no files at all, so a caller cannot start on part of a list.
        EXPECT_TRUE(info.files.empty());
    }
}

// Counts, sizes and checksums may come as JSON numbers or as decimal text, and the scheme of an
// address may be in upper case.
TEST(UpdateInfo, CountAndMembersTakeTheirTextAndNumberForms) {
    const auto info = readUpdateInfo(R"({"count":"2","files":[
        {"name":"main.bin","size":"300000","url":"http://h:6081/f/main.bin","crc":"-12"},
        {"name":"web.bin","size":70,"url":"HTTPS://h/web.bin","crc":4294967295}]})");
    ASSERT_TRUE(info.error.isEmpty()) << info.error.english().toStdString();
    EXPECT_EQ(info.count, 2);
    ASSERT_EQ(info.files.size(), 2u);
    const auto& main = *info.files[0].file;
    EXPECT_EQ(main.name, "main.bin");
    // The size is kept twice, as text and as a number; a size sent as a JSON number gets its
    // decimal text too, as 70 does below.
    EXPECT_EQ(main.sizeText, "300000");
    EXPECT_EQ(main.size, 300000);
    EXPECT_EQ(main.crc, -12);
    EXPECT_EQ(main.url, QUrl("http://h:6081/f/main.bin"));
    const auto& web = *info.files[1].file;
    EXPECT_EQ(web.sizeText, "70");
    EXPECT_EQ(web.crc, -1);  // the same 32 bits printed unsigned
}

// Each bad entry is skipped with its own line; the entries around it stay.
TEST(UpdateInfo, EntriesThatAreSkippedAndWhy) {
    struct Case {
        const char* entry;
        const char* key;
        QStringList args;
    };
    // Presence is checked first, and a missing member is reported by the entry's place, counted
    // from 1, even when the name is there. The name is judged next, also by place; once it has
    // passed, later messages use it instead, as in {"x", "size"}. A control character in a refused
    // name is shown as U+FFFD, and a name that is not text is shown as empty. Checksums must be
    // decimal and fit 32 bits. The size 2147483648 is one more than a signed 32-bit number holds,
    // and an address needs http or https and a host.
    const Case cases[] = {
        {R"("a string")", "upd_entry_not_object", {"2"}},
        {R"({"size":"1","url":"http://h/x","crc":"1"})", "upd_entry_missing", {"2", "name"}},
        {R"({"name":"x","url":"http://h/x","crc":"1"})", "upd_entry_missing", {"2", "size"}},
        {R"({"name":"x","size":"1","crc":"1"})", "upd_entry_missing", {"2", "url"}},
        {R"({"name":"x","size":"1","url":"http://h/x"})", "upd_entry_missing", {"2", "crc"}},
        {R"({"name":"../etc/passwd","size":"1","url":"http://h/x","crc":"1"})", "upd_bad_name",
         {"2", "../etc/passwd"}},
        {R"({"name":"a/b.bin","size":"1","url":"http://h/x","crc":"1"})", "upd_bad_name",
         {"2", "a/b.bin"}},
        {R"({"name":"a\\b.bin","size":"1","url":"http://h/x","crc":"1"})", "upd_bad_name",
         {"2", "a\\b.bin"}},
        {R"({"name":"fw\u0007.bin","size":"1","url":"http://h/x","crc":"1"})", "upd_bad_name",
         {"2", QStringLiteral("fw\uFFFD.bin")}},
        {R"({"name":"","size":"1","url":"http://h/x","crc":"1"})", "upd_bad_name", {"2", ""}},
        // "." names the folder the file would go in, not a file.
        {R"({"name":".","size":"1","url":"http://h/x","crc":"1"})", "upd_bad_name", {"2", "."}},
        {R"({"name":7,"size":"1","url":"http://h/x","crc":"1"})", "upd_bad_name", {"2", ""}},
        {R"({"name":"x","size":"12kB","url":"http://h/x","crc":"1"})", "upd_bad_number",
         {"x", "size"}},
        {R"({"name":"x","size":"-1","url":"http://h/x","crc":"1"})", "upd_bad_number",
         {"x", "size"}},
        {R"({"name":"x","size":"1","url":"http://h/x","crc":"0x1F"})", "upd_bad_number",
         {"x", "crc"}},
        {R"({"name":"x","size":"1","url":"http://h/x","crc":"99999999999"})", "upd_bad_number",
         {"x", "crc"}},
        // Far beyond any whole type: refused before any conversion.
        {R"({"name":"x","size":1e300,"url":"http://h/x","crc":"1"})", "upd_bad_number",
         {"x", "size"}},
        {R"({"name":"x","size":"1","url":"http://h/x","crc":-1e19})", "upd_bad_number",
         {"x", "crc"}},
        {R"({"name":"x","size":"1","url":"file:///etc/passwd","crc":"1"})", "upd_bad_url", {"x"}},
        {R"({"name":"x","size":"1","url":"qrc:/x","crc":"1"})", "upd_bad_url", {"x"}},
        {R"({"name":"x","size":"1","url":"ftp://h/x","crc":"1"})", "upd_bad_url", {"x"}},
        {R"({"name":"x","size":"1","url":"http:///x","crc":"1"})", "upd_bad_url", {"x"}},
        // The device is told a length as a signed 32-bit number.
        {R"({"name":"x","size":"2147483648","url":"http://h/x","crc":"1"})",
         "upd_too_large",
         {"x", "2147483648"}},
        {R"({"name":"x","size":1099511627776,"url":"http://h/x","crc":"1"})",
         "upd_too_large",
         {"x", "1099511627776"}},
    };
    // Used both before and after the bad entry, which also shows that two entries with the same
    // name are both kept.
    const QByteArray good = R"({"name":"ok.bin","size":"1","url":"http://h/ok","crc":"1"})";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        // The tested entry sits in the middle, hence the place "2" in the expected arguments.
        const auto info = readUpdateInfo(R"({"count":3,"files":[)" + good + "," + c.entry + "," +
                                         good + "]}");
        ASSERT_TRUE(info.error.isEmpty());
        // A skipped entry keeps its slot, so positions in the result match those in the reply.
        ASSERT_EQ(info.files.size(), 3u);
        EXPECT_TRUE(info.files[0].file && info.files[2].file);
        // A skipped entry has no file and carries its reason in skipped instead.
        EXPECT_FALSE(info.files[1].file.has_value());
        EXPECT_EQ(info.files[1].skipped.key(), c.key);
        EXPECT_EQ(info.files[1].skipped.args(), c.args);
        // Named in the run's summary by its name, or by its place where it gives none.
        EXPECT_FALSE(info.files[1].label.isEmpty());
    }
}

}  // namespace
