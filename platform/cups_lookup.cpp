#include "cups_lookup.h"

#include <cups/cups.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "errors.h"
#include "module.h"

namespace lumo::platform {

namespace {

struct HttpClose {
    void operator()(http_t* h) const { httpClose(h); }
};
struct IppDelete {
    void operator()(ipp_t* r) const { ippDelete(r); }
};

// As messages show it: host and port, or the local socket's path.
QString serverName() {
    const QString host = QString::fromUtf8(cupsServer());
    if (host.startsWith(u'/')) return host;
    return QStringLiteral("%1:%2").arg(host).arg(ippPort());
}

[[noreturn]] void fail(const QString& why) {
    throw Error("err_cups_lookup_failed", {serverName(), why});
}

QString lastError() {
    const char* text = cupsLastErrorString();
    if (text && *text) return QString::fromUtf8(text);
    return QString::fromUtf8(ippErrorString(cupsLastError()));
}

std::unique_ptr<http_t, HttpClose> connectToServer(int limitMs) {
    std::unique_ptr<http_t, HttpClose> http(httpConnect2(
        cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, limitMs, nullptr));
    if (!http) {
        const int code = errno;
        fail(QString::fromLocal8Bit(std::strerror(code ? code : ECONNREFUSED)));
    }
    // Without a callback a read that waits this long fails instead of waiting on.
    httpSetTimeout(http.get(), limitMs / 1000.0, nullptr, nullptr);
    return http;
}

// The scheduler's list of printers, each with its name and device.
std::unique_ptr<ipp_t, IppDelete> listPrinters(http_t* http) {
    ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
    static const char* const wanted[] = {"printer-name", "device-uri"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr,
                  wanted);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    // Frees the request. No answer at all (a web server's 404 included) is a failure; an
    // answer carries its own status.
    std::unique_ptr<ipp_t, IppDelete> response(cupsDoRequest(http, request, "/"));
    if (!response) fail(lastError());
    return response;
}

}  // namespace

bool sameCupsQueueName(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

std::optional<QString> lookUpDeviceUri(const QString& name, int limitMs) {
    const auto http = connectToServer(limitMs);
    const auto response = listPrinters(http.get());
    const ipp_status_t status = ippGetStatusCode(response.get());
    // What the scheduler answers when it has no queue at all ("No destinations added.").
    if (status == IPP_STATUS_ERROR_NOT_FOUND) return std::nullopt;
    if (status > IPP_STATUS_OK_CONFLICTING)
        fail(QStringLiteral("%1 (%2)").arg(lastError(), QString::fromUtf8(ippErrorString(status))));

    const QByteArray wanted = name.toUtf8();
    std::optional<QString> found;
    QByteArray printer;
    QString device;
    // Printers come as groups of attributes, one after the other, parted by separators.
    auto endOfPrinter = [&] {
        if (!printer.isNull() && sameCupsQueueName(printer, wanted)) found = device;
        printer = QByteArray();
        device.clear();
    };
    for (ipp_attribute_t* a = ippFirstAttribute(response.get()); a;
         a = ippNextAttribute(response.get())) {
        const char* attrName = ippGetName(a);
        if (ippGetGroupTag(a) != IPP_TAG_PRINTER || !attrName) {
            endOfPrinter();
            continue;
        }
        const char* value = ippGetString(a, 0, nullptr);
        if (!value) continue;
        if (std::strcmp(attrName, "printer-name") == 0)
            printer = QByteArray(value);
        else if (std::strcmp(attrName, "device-uri") == 0)
            device = QString::fromUtf8(value);
    }
    endOfPrinter();
    return found;
}

}  // namespace lumo::platform

// The entry of the lumo-cups module: true with *uri set when the server has the queue.
LUMO_MODULE_ENTRY bool lumo_cups_device_uri(const QString* name, int limitMs, QString* uri) {
    const std::optional<QString> found = lumo::platform::lookUpDeviceUri(*name, limitMs);
    if (found) *uri = *found;
    return found.has_value();
}
