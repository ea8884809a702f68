// config.ini and the language files: UTF-8 with or without a byte order mark, or UTF-16 with one.
// Every value is then used as a message template with arguments, as a language file's text is.
// A value written back must read back as written, and a rewrite must keep what it did not touch.
#include <fuzzer/FuzzedDataProvider.h>

#include <QByteArray>

#include "fuzz_check.h"
#include "ini.h"
#include "message.h"

namespace {

// A name or value as UTF-8, or as UTF-16 units, which may hold half a surrogate pair.
QString text(FuzzedDataProvider& in) {
    const bool units = in.ConsumeBool();
    const std::string s = in.ConsumeRandomLengthString(40);
    if (units) return QString(reinterpret_cast<const QChar*>(s.data()), qsizetype(s.size() / 2));
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace lumo;
    FuzzedDataProvider in(data, size);
    const QString section = text(in), key = text(in), value = text(in);
    const std::vector<uint8_t> rest = in.ConsumeRemainingBytes<uint8_t>();
    IniFile ini = IniFile::parse(QByteArray(reinterpret_cast<const char*>(rest.data()), qsizetype(rest.size())));

    const QStringList args{QStringLiteral("%2"), QStringLiteral("a"), QStringLiteral("%%")};
    const Message withPart = Message("err_connect_failed", {QStringLiteral("h:1")}).add(Message("why_lost"));
    const auto translate = [](const Message& m) { return m.key(); };
    for (const QString& s : ini.sections()) {
        for (const QString& k : ini.keys(s)) {
            const QString v = ini.value(s, k);
            fuzz::require(ini.hasKey(s, k), "a listed key is there");
            (void)ini.intValue(s, k, 0);
            (void)fillIn(v, args);
            (void)withPart.in(v, translate);
        }
    }

    // A rewrite reads back as it was.
    const IniFile again = IniFile::parse(ini.serialize());
    fuzz::require(again.sections() == ini.sections(), "sections survive a rewrite");
    for (const QString& s : ini.sections())
        for (const QString& k : ini.keys(s))
            fuzz::require(again.value(s, k) == ini.value(s, k), "values survive a rewrite");

    // A stored value reads back as given, and the other keys keep theirs.
    const IniFile before = ini;
    if (!ini.setValue(section, key, value)) return 0;
    fuzz::require(IniFile::canStore(value), "only a storable value is stored");
    fuzz::require(ini.value(section, key) == value, "a stored value reads back");
    const IniFile written = IniFile::parse(ini.serialize());
    fuzz::require(written.value(section, key) == value, "a stored value reads back from the file");
    for (const QString& s : before.sections())
        for (const QString& k : before.keys(s)) {
            const bool same = s.compare(section, Qt::CaseInsensitive) == 0 &&
                              k.compare(key, Qt::CaseInsensitive) == 0;
            if (!same)
                fuzz::require(written.value(s, k) == before.value(s, k), "other values stay");
        }
    return 0;
}
