/*
 * Holds the English wording of the program's messages in one table and turns a key with its
 * arguments into a finished sentence. A Message carries either a key with arguments or a plain
 * text, and an empty key is what tells the two apart. Arguments may themselves be messages: their
 * English is stored at once, and the message is kept beside it so that it can be rendered again in
 * another language. The English path looks its template up here, while the path for other
 * languages is handed one; both end in the same placeholder filler. The table is built on first
 * use and only read after that.
 */
#include "message.h"

#include <map>

namespace lumo {

namespace {

// The English of every message; language/main.ini holds the same words under [ENG] and their
// Chinese under [CHS] (a test keeps the two in step).
const std::map<QString, QString>& englishTexts() {
    // Built on the first call and kept until the program ends; C++ makes the initialisation of a
    // local static safe when several threads arrive together. An entry's placeholders are numbered
    // by argument, not by position: err_mqtt_reply_lost names %2 before %1, and
    // prt_driver_without_queue uses %1 twice. Changing a number therefore means changing the order
    // of arguments wherever that key is used, and in the other languages' templates too. If a key
    // is entered twice, std::map keeps the first entry and drops the later one without any error.
    static const std::map<QString, QString> texts = {
        // links
        {"err_no_address", "No print server address is set. Connect to a print server first."},
        {"err_bad_command_port",
         "The command port %1 is not a port number (1 to 65535). Correct command_port in "
         "config.ini."},
        {"err_connect_timeout",
         "Cannot reach %1: no answer within %2 ms. Check the address and that the print server "
         "is on."},
        {"err_connect_refused",
         "Cannot reach %1: the connection was refused. Check the address and the command port, "
         "and that the print server is on."},
        {"err_host_not_found", "Cannot reach %1: no such host. Check the address."},
        {"err_network_unreachable",
         "Cannot reach %1: the network is unreachable. Check this computer's network connection."},
        {"err_connect_failed",
         "Cannot reach %1: %2. Check the address and that the print server is on."},
        {"err_not_connected", "Cannot send to %1: the connection is not open. Try again."},
        {"err_send_broken",
         "The connection to %1 broke while sending: %2. Check the network and try again."},
        {"err_send_stalled", "Sending to %1 stalled for %2 ms. Check the network and try again."},
        {"err_not_print_server",
         "%1 answered, but not as a print server. Check the address and the command port."},
        {"err_reply_cut",
         "The reply from %1 was cut short: %2 of %3 bytes came. Check the network and try again."},
        {"err_link_unavailable",
         "This kind of connection is not available in this program. Choose another one."},
        {"err_usb_no_driver",
         "Cannot open %1: it is plugged in, but has no device node, since the usblp driver is not "
         "loaded or not bound to it. Load it (sudo modprobe usblp), then unplug the cable and plug "
         "it in again."},
        {"err_usb_busy",
         "Cannot open %1: another program is using it, and it admits one at a time. Close the "
         "other program, then try again."},
        {"err_usb_denied",
         "Cannot open %1: no permission. Install the udev rule from the packaging folder (see its "
         "README.md), then unplug the cable and plug it in again. Do not run this tool as root."},
        {"err_usb_unplugged",
         "The connection to %1 was lost during the exchange: the cable was unplugged or the print "
         "server restarted. Plug it in, wait until it is found, then try again."},
        {"err_usb_no_node",
         "Cannot open %1: the print server is plugged in, but its device node is missing. "
         "Check dev_root in the [usb] section of config.ini and that the usblp driver is "
         "loaded (sudo modprobe usblp), then unplug the cable and plug it in again."},
        {"err_usb_open_failed",
         "Cannot open %1: %2. Check that dev_root in the [usb] section of config.ini leads to "
         "the device nodes, then unplug the cable and plug it in again."},
        {"err_usb_stalled",
         "Sending to %1 stalled: it took no bytes for %2 ms. Check that the print server is on "
         "and working, unplug the cable and plug it in again, then try again."},
        {"err_usb_write_failed",
         "Sending to %1 failed: the device did not take the bytes. Unplug the cable and plug "
         "it in again, then try again."},
        {"err_usb_not_print_server",
         "%1 answered, but not as a print server. Check that the cable leads to the print "
         "server, then unplug it and plug it in again."},
        {"err_usb_reply_cut",
         "The reply from %1 was cut short: %2 of %3 bytes came. Check the cable, then try "
         "again."},
        // the exchange and the replies
        {"err_mqtt_bad_id",
         "The device identifier \"%1\" cannot be used on the MQTT link: it must not be empty or "
         "longer than %2 characters, must hold only printable ASCII without + or #, and must not "
         "start with $. Correct the identifier."},
        {"err_mqtt_login",
         "The MQTT broker %1 refused the user name or password. Check user in the [mqtt] section "
         "of config.ini and store the password again (lumo-cli mqtt-password set)."},
        {"err_mqtt_unreachable",
         "Cannot reach the MQTT broker %1: %2. Check host and port in the [mqtt] section of "
         "config.ini and that the broker is running."},
        {"err_mqtt_timeout",
         "The MQTT broker %1 did not accept the connection within %2 ms. Check host and port in "
         "the [mqtt] section of config.ini and that the broker is running."},
        {"err_mqtt_host_not_found",
         "Cannot reach the MQTT broker: no such host %1. Check host in the [mqtt] section of "
         "config.ini."},
        {"err_mqtt_refused",
         "The MQTT broker %1 refused the connection (code %2). Check client_id in the [mqtt] "
         "section of config.ini and that the broker is available."},
        {"err_mqtt_subscribe",
         "The MQTT broker %1 refused the subscription to %2. Check that the broker user may read "
         "that topic."},
        {"err_mqtt_busy", "Another MQTT exchange is still in progress. Wait for it to finish."},
        {"err_mqtt_lost",
         "The connection to the MQTT broker %1 was lost during the exchange: %2. Try again."},
        {"err_mqtt_password_unwritable",
         "Cannot write %1, so the MQTT password was not saved. Check that the file and its folder "
         "are writable."},
        {"err_busy", "Another command is still in progress. Wait for it to finish."},
        {"err_request_too_long",
         "The command is %1 bytes long, more than the %2 bytes a frame can carry. Shorten the "
         "texts you entered."},
        {"err_reply_not_json",
         "The print server's reply is not valid JSON (%1 at offset %2). Refresh, and update the "
         "print server's firmware if this persists."},
        {"err_reply_not_object",
         "The print server's reply is not a JSON object. Refresh, and update the print server's "
         "firmware if this persists."},
        {"err_member_missing",
         "The print server's reply has no member \"%1\". Values after it were not shown; update "
         "the print server's firmware."},
        {"err_member_not_text",
         "The member \"%1\" of the print server's reply is not a text. Values after it were not "
         "shown."},
        {"err_member_not_number",
         "The member \"%1\" of the print server's reply is not a whole number. Values after it "
         "were not shown."},
        {"err_member_not_object",
         "The member \"%1\" of the print server's reply is not an object. Values after it were "
         "not shown."},
        {"err_member_not_list",
         "The member \"%1\" of the print server's reply is not a list. Values after it were not "
         "shown."},
        // what the user typed
        {"err_number_empty", "%1: the box is empty. Type a whole number such as 9100."},
        {"err_number_bad", "%1: \"%2\" is not a whole number. Type digits such as 9100."},
        {"err_number_too_large", "%1: %2 is too large. Type a whole number below 2147483648."},
        {"err_not_read",
         "%1 was not read from the print server, so nothing was sent. Press Refresh, or type a "
         "value."},
        {"err_remote_not_read",
         "The remote printing parameters were not read from the print server, so nothing was "
         "sent: Apply would have replaced them with the empty boxes. Close this window and open "
         "it again once the print server reports them."},
        {"err_dvsno_not_number",
         "%1: the device number \"%2\" does not end in a decimal number of up to seven digits, "
         "so nothing was sent. The eth0 MAC address is made from its last seven characters: "
         "correct the device number, or untick \"%3\"."},
        {"err_cannot_encode",
         "\"%1\" (%2) cannot be sent in the code page %3. Remove it, or set [system] "
         "codepage in config.ini to one that has it."},
        {"err_unreadable_text",
         "The text holds characters that could not be read in the code page %1 (shown as "
         "\xEF\xBF\xBD), so it was not sent. Set [system] codepage in config.ini to the print "
         "server's, such as GBK, and refresh."},
        {"err_unknown_codepage",
         "The code page \"%1\" in config.ini is not known on this computer. Correct [system] "
         "codepage in config.ini."},
        // the window
        {"err_language_unreadable",
         "Cannot read %1, so the language was not saved. The choice holds until the tool "
         "closes."},
        {"err_language_unwritable",
         "Cannot write %1, so the language was not saved. The choice holds until the tool "
         "closes."},
        {"err_discovery_port",
         "Cannot listen for print servers: discovery_port %1 in %2 is not a port number (1 to "
         "65535). Correct it; meanwhile type the address in the discovery box."},
        {"err_discovery_listen",
         "Cannot listen for print servers on UDP port %1: %2. Close the program that uses it, "
         "or set discovery_port in config.ini; meanwhile type the address in the discovery "
         "box."},
        {"err_unexpected", "Unexpected error. Try again."},
        {"status_waiting", "Waiting for %1 ..."},
        {"err_file_unreadable",
         "Cannot read %1: %2. Check that the file is readable."},
        {"err_file_too_large",
         "%1 is too large to send: a print server takes files below 2 GiB."},
        {"err_not_regular_file",
         "%1 is not a regular file (it is a pipe, a device or a folder), so it was not read. "
         "Give the path of a file."},
        {"err_file_over_limit",
         "%1 is larger than %2 MiB, far more than such a file holds, so it was not read. Check "
         "that the path names the right file."},
        {"err_value_line_break",
         "%1 cannot be kept in %2: it holds a line break, which the file cannot store. Enter it "
         "on one line."},
        {"err_update_port",
         "The update server port %1 is not a port number (1 to 65535). Correct port in the "
         "[update] section of config.ini."},
        {"err_mqtt_port",
         "The MQTT broker port %1 is not a port number (1 to 65535). Correct port in the [mqtt] "
         "section of config.ini."},
        // the online update's log and its server
        {"upd_fetching",
         "Getting the update information..."},
        {"upd_none",
         "There are no files to update."},
        {"upd_count",
         "%1 file(s) need updating."},
        {"upd_downloading",
         "Downloading file: %1, file size: %2"},
        {"upd_length_differs",
         "Downloading the file failed: its length differs from the announced size."},
        {"upd_too_long",
         "%1 is longer than its announced size; the download was stopped."},
        {"upd_downloaded",
         "Downloaded, file size: %1, updating the print server...."},
        {"upd_bad_crc",
         "File %1: the checksum is wrong; the update failed."},
        {"upd_crc",
         "File checksum: %1"},
        {"upd_not_connected",
         "Not connected to a print server. Connect over USB or the network and try again."},
        {"upd_announce_refused",
         "Announcing %1 failed: the print server refused the update."},
        {"upd_file_failed",
         "File %1: the update failed."},
        {"upd_file_done",
         "File %1: updated."},
        {"upd_rule",
         "====================================="},
        {"upd_finished",
         "The firmware update is finished; it takes effect after the print server restarts."},
        {"upd_dry_run",
         "Dry run: %1 was downloaded and checked, and not sent."},
        {"upd_declined",
         "The update was cancelled; nothing was sent to the print server."},
        {"upd_cancelled",
         "The download was cancelled; the update ends."},
        {"upd_no_verdict",
         "The print server's reply gives no result."},
        {"upd_not_json",
         "The update server's reply is not a JSON object; the update ends."},
        {"upd_reply_missing",
         "The update server's reply lacks \"%1\"; the update ends."},
        {"upd_reply_bad",
         "The update server's reply gives \"%1\" in a form that cannot be read; the update ends."},
        {"upd_entry_not_object",
         "Entry %1 of the file list is not an object; it is skipped."},
        {"upd_entry_missing",
         "Entry %1 of the file list lacks \"%2\"; it is skipped."},
        {"upd_bad_name",
         "Entry %1 of the file list: the name \"%2\" is not a plain file name; it is skipped."},
        {"upd_bad_number",
         "File %1: \"%2\" is not a number; the file is skipped."},
        {"upd_bad_url",
         "File %1: the download address is not an http or https address; the file is skipped."},
        {"upd_question",
         "The update server offers these files: %1. Send them to the print server? Do not disconnect or switch off the print server during the update."},
        {"upd_progress_download",
         "Downloading %1: %2 of %3 KiB"},
        {"upd_progress_send",
         "Sending %1 to the print server: %2 of %3 KiB"},
        {"upd_too_large",
         "File %1: its announced size %2 is 2 GiB or more, more than a print server can be told; "
         "the file is skipped."},
        {"upd_count_differs",
         "The update server gives the count %1 but lists %2 file(s); the listed files are "
         "processed."},
        {"upd_summary",
         "The print server took %1 of %2 file(s); not taken: %3."},
        {"upd_summary_no_files",
         "The update server listed no file; nothing was sent to the print server."},
        {"upd_dry_run_summary",
         "Dry run: %1 of %2 file(s) were downloaded and found good; nothing was sent."},
        {"err_update_info",
         "Cannot get the update information from %1: %2. Check host, port and path in the [update] section of config.ini, and that the update server runs."},
        {"err_update_info_long",
         "The update information from %1 is longer than %2 bytes; it is not read. Check that [update] in config.ini names an update server."},
        {"err_update_stalled",
         "%1 sent nothing for %2 s; the request was stopped. Check the update server and try again."},
        {"err_update_download",
         "Cannot download %1: %2. Check the update server and try again."},
        {"err_usb_client_unset",
         "No virtual USB port software is set. Give its path in config.ini under [tools] usb_client."},
        {"err_usb_client_missing",
         "The virtual USB port software %1 was not found. Correct [tools] usb_client in config.ini."},
        {"err_usb_client_start",
         "Cannot start %1: %2. Check that [tools] usb_client in config.ini names a program."},
        // printer queues
        {"err_queue_name_empty",
         "No name is given for the printer queue. Enter one, for example LM50x."},
        {"err_queue_name_option",
         "The name \"%1\" begins with \"%2\", so it would read as an option. Choose a name that "
         "begins with a letter or digit."},
        {"err_cups_name_char",
         "The name \"%1\" holds %2, which a CUPS printer queue name cannot hold (blanks, "
         "control characters and / \\ ? ' \" #). Choose another name."},
        {"err_cups_name_long",
         "The name \"%1\" is %2 bytes long in UTF-8; a CUPS printer queue name takes at most "
         "%3. Choose a shorter name."},
        {"err_windows_port_char",
         "The name \"%1\" holds %2, which a Windows printer port name cannot hold (control "
         "characters and \" , \\). Choose another name."},
        {"err_windows_port_long",
         "The name \"%1\" is %2 characters long; a Windows printer port name takes at most %3. "
         "Choose a shorter name."},
        {"err_cups_program_start",
         "%1 could not be started: %2. Install the CUPS client programs (Debian package "
         "cups-client)."},
        {"err_cups_program_timeout",
         "%1 did not finish within %2 s and was stopped. Check that the CUPS server is running."},
        {"err_cups_lookup_failed",
         "Cannot read the printer queues of the CUPS server %1: %2. Check that CUPS is running "
         "there (CUPS_SERVER names the server, else this machine's is used), then try again."},
        {"err_module_missing",
         "The %1 part of this program (module %2, looked for in %3) cannot be loaded: %4. "
         "Install the program again, with its modules beside it."},
        {"err_lpadmin_failed",
         "lpadmin could not set up the printer queue %1 (exit status %2): %3"},
        {"prt_queue_replace",
         "The printer queue %1 already exists and prints to %2. Change it to print to %3?"},
        {"prt_driver_without_queue",
         "\"%1\" is off, so no printer queue is set up and the driver file %2 is attached to "
         "none. Tick \"%1\" to set up the queue with this driver, or choose the driver in the "
         "printer settings."},
        // why a connection failed: the reason inside the messages above
        {"why_refused", "the connection was refused"},
        {"why_timed_out", "no answer in time"},
        {"why_host_not_found", "no such host"},
        {"why_network_unreachable", "the network is unreachable"},
        {"why_lost", "the connection was lost"},
        {"why_http_status", "the server answered with HTTP status %1"},
        {"why_not_web_address", "it is not an http or https address"},
        // file dialogs: the description before each filter's pattern
        {"file_filter_ppd", "Printer driver file xxx.ppd"},
        {"file_filter_inf", "Printer driver file xxx.inf"},
        {"file_filter_all", "All files"},
        {"upd_progress_info", "Getting the update information from %1..."},
        {"upd_info_cancelled", "Getting the update information was cancelled; the update ends."},
        {"upd_online_mqtt",
         "The online update is not possible over an MQTT connection: it needs the network or USB "
         "link. Connect over the network or USB and try again."},
        // characters named in words
        {"char_space", "a space"},
        {"char_tab", "a tab"},
        {"char_line_feed", "a line break"},
        {"char_carriage_return", "a carriage return"},
        {"char_comma", "a comma (,)"},
        {"char_quote", "a single quote (')"},
        {"char_double_quote", "a double quote (\")"},
        {"char_slash", "a slash (/)"},
        {"char_backslash", "a backslash (\\)"},
        {"char_question_mark", "a question mark (?)"},
        {"char_number_sign", "a number sign (#)"},
        // nothing came, or the answer was lost
        {"err_usb_absent",
         "No print server is plugged in over USB. Check the cable and that the print server is "
         "switched on, then try again."},
        {"err_mqtt_no_answer",
         "No print server answered on the identifier %1 through the MQTT broker %2 within %3 s. "
         "Check the identifier, and that the print server is on and registered with that "
         "broker."},
        {"err_reply_lost",
         "The connection to %1 ended after the command was sent and before its answer came, so "
         "the print server may have carried it out. Press Refresh, or open the page again, to "
         "see what it holds now."},
        {"err_usb_reply_lost",
         "The connection to %1 was lost after the command was sent and before its answer came "
         "(the cable was unplugged or the print server restarted), so the print server may have "
         "carried it out. Plug it in again: once it is found, the page is read again."},
        {"err_mqtt_reply_lost",
         "The connection to the MQTT broker %2 was lost after the command was sent to %1 and "
         "before its answer came, so the print server may have carried it out. Press Refresh, "
         "or open the page again, to see what it holds now."},
        // who answers on the other end of a link
        {"peer_default", "the print server"},
        {"peer_usb", "the print server on USB"},
        {"peer_usb_node", "the print server on USB (%1)"},
        {"peer_mqtt", "the print server %1 through the MQTT broker %2"},
    };
    // Handing out a reference to the one static map is what lets callers compare an iterator from
    // one call with end() from another. Returning the map by value would make such a comparison
    // span two different containers.
    return texts;
}

}  // namespace

// The key is taken as it is and not looked up here, so a misspelt one shows only when the text is
// made: english() then prints the key itself. Arguments given here are plain strings and get no
// entry in parts_, so they read the same in every language. Words that have to be translated go in
// through add() instead.
Message::Message(const char* key, QStringList args)
    : key_(QString::fromLatin1(key)), args_(std::move(args)) {}

// Leaves key_ empty, which is the mark that english() and in() test before anything else. The text
// thus bypasses fillIn(), and a system error that happens to contain "%1" or "%%" comes out
// unchanged.
Message Message::plain(const QString& text) {
    Message m;
    m.plain_ = text;
    return m;
}

// Appends a message as the next argument, so its placeholder number is the count of arguments so
// far plus one. For example, err_connect_failed built with the argument "printer1" and then given
// why_refused holds the arguments "printer1" and "the connection was refused", which fill %1 and
// %2. Returning the message itself allows several calls in a row, and their order decides the
// numbering.
Message& Message::add(const Message& part) {
    // Keeps parts_ in step with args_ by index. Arguments from the constructor have no part, so
    // the gap is filled with null pointers first: with one such argument, parts_ grows to size 1
    // here and the new part lands at index 1, the same as its text in args_. This has to come
    // before the append below; resizing afterwards would make parts_ one longer than args_ and put
    // the part beside the wrong argument.
    parts_.resize(args_.size());
    // The English is fixed at this moment, with the part's own arguments already filled in. That
    // is why english() on the outer message can use args_ alone and need not look at parts_.
    args_ << part.english();
    // Stores a copy, so the caller's message may change or go away afterwards. Copies of the outer
    // message share this one object, which is harmless because it is const and nothing alters it
    // after this point.
    parts_ << std::make_shared<const Message>(part);
    return *this;
}

// A default-constructed message has neither key nor plain text and so gives an empty string here.
QString Message::english() const {
    if (key_.isEmpty()) return plain_;
    const QString t = englishTemplate(key_);
    // An unknown key still yields something to trace: the key followed by its arguments, separated
    // by blanks, so an unlisted key "err_x" with "a" and "b" reads "err_x a b". An entry whose
    // text was empty would be treated the same way, since englishTemplate() answers both cases
    // with an empty string.
    return t.isEmpty() ? key_ + u' ' + args_.join(u' ') : fillIn(t, args_);
}

// Fills a template the caller has already looked up for this message's key; nothing here checks
// that the two belong together. The parts are passed to translate as whole messages, so it can
// find each part's template and call in() on it in turn, which is how messages nested several
// levels deep get translated.
QString Message::in(const QString& templ, const Translate& translate) const {
    // A plain text has no translation, so any template given with it is ignored. With an empty
    // template the whole sentence falls back to English, parts included, rather than mixing
    // translated words into an English sentence.
    if (key_.isEmpty() || templ.isEmpty()) return english();
    // Works on a copy because the method is const and args_ must keep its English for english()
    // and for calls with other languages.
    QStringList args = args_;
    // Without a translate function the loop does not run and the parts stay in English inside the
    // translated template. The bound is parts_.size(), which can be smaller than the number of
    // arguments: it is 0 when add() was not used, and arguments past it have no part. Since add()
    // keeps parts_ no longer than args_, the index is valid for args as well.
    for (qsizetype i = 0; translate && i < parts_.size(); ++i)
        if (parts_[i]) args[i] = translate(*parts_[i]);
    return fillIn(templ, args);
}

// Scans the template once from left to right and copies arguments straight to the output, which is
// not scanned again. With the template "%1 of %2" and the arguments "%2" and "7" the result is "%2
// of 7"; replacing the placeholders one after another would have given "7 of 7".
QString fillIn(const QString& templ, const QStringList& args) {
    QString out;
    // The extra 32 characters only spare some reallocation for short arguments. They are no limit,
    // as the string grows when the arguments need more.
    out.reserve(templ.size() + 32);
    for (qsizetype i = 0; i < templ.size(); ++i) {
        const QChar c = templ[i];
        // A percent sign at the very end has no character after it to inspect, so it is copied as
        // ordinary text. The length test also keeps the read of the next character inside the
        // template.
        if (c == u'%' && i + 1 < templ.size()) {
            const QChar next = templ[i + 1];
            if (next == u'%') {
                out += u'%';
                // Steps over the second percent sign, and the loop's own increment passes the
                // first. Without this step "%%1" would give a percent sign and then the first
                // argument, where it now gives the literal text "%1".
                ++i;
                continue;
            }
            // Just one digit is read, so %9 is the highest placeholder and "%10" means the first
            // argument followed by a 0. A character that is not a digit gives -1, which fails the
            // range test below.
            const int n = next.digitValue();
            // Placeholders count from 1 while the list counts from 0, hence the n - 1. A number
            // with no argument, such as %3 when two were given, or %0, falls through and stays
            // visible in the text, so a missing argument neither reads past the list nor
            // disappears silently.
            if (n >= 1 && n <= args.size()) {
                out += args[n - 1];
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

// The keys come out in the map's sorted order, not in the order they are written in the table, and
// each occurs once. The char_ keys therefore come first although they stand near the end of the
// table.
QStringList messageKeys() {
    QStringList keys;
    for (const auto& [key, text] : englishTexts()) keys << key;
    return keys;
}

// The match is exact and depends on case. The lookup uses find() because the map is const and
// because an unknown key must not create an entry; it gives an empty string, which english()
// relies on to choose its fallback.
QString englishTemplate(const QString& key) {
    const auto it = englishTexts().find(key);
    return it == englishTexts().end() ? QString() : it->second;
}

}  // namespace lumo
