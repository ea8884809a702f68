#include "codepage.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>

#include <cerrno>
#endif

namespace lumo {

CodePage::CodePage(QString name) : name_(std::move(name)) {}

#ifdef _WIN32

static UINT windowsCodePage(const QString& name) {
    QString n = name.toLower();
    n.remove(QStringLiteral("windows-")).remove(QStringLiteral("cp"));
    bool ok = false;
    UINT cp = n.toUInt(&ok);
    if (ok) return cp;
    if (name.compare(QStringLiteral("gbk"), Qt::CaseInsensitive) == 0) return 936;
    if (name.compare(QStringLiteral("utf-8"), Qt::CaseInsensitive) == 0) return CP_UTF8;
    return CP_ACP;
}

QByteArray CodePage::encode(const QString& text) const {
    if (text.isEmpty()) return {};
    const UINT cp = windowsCodePage(name_);
    auto* wide = reinterpret_cast<LPCWCH>(text.utf16());
    int n = WideCharToMultiByte(cp, 0, wide, int(text.size()), nullptr, 0, nullptr, nullptr);
    QByteArray out(n, '\0');
    WideCharToMultiByte(cp, 0, wide, int(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

bool CodePage::isKnown(const QString& name) {
    return IsValidCodePage(windowsCodePage(name));
}

#else

namespace {
// One open converter per call: requests are short and rare, and a converter is not thread-safe.
class Converter {
public:
    explicit Converter(const QString& to)
        : cd_(iconv_open((to.toLatin1() + "//TRANSLIT").constData(), "UTF-8")) {}
    ~Converter() {
        if (ok()) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};

int utf8SequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead >> 5) == 0x6) return 2;
    if ((lead >> 4) == 0xE) return 3;
    if ((lead >> 3) == 0x1E) return 4;
    return 1;
}
}  // namespace

QByteArray CodePage::encode(const QString& text) const {
    QByteArray in = text.toUtf8();
    Converter conv(name_);
    if (!conv.ok()) return text.toLatin1();
    QByteArray out;
    out.reserve(in.size() * 2 + 8);
    char* src = in.data();
    size_t srcLeft = size_t(in.size());
    char chunk[256];
    while (srcLeft > 0) {
        char* dst = chunk;
        size_t dstLeft = sizeof chunk;
        size_t r = iconv(conv.get(), &src, &srcLeft, &dst, &dstLeft);
        out.append(chunk, int(dst - chunk));
        if (r == size_t(-1) && errno != E2BIG) {
            // Not convertible even by transliteration: one question mark for the character.
            out.append('?');
            int skip =
                std::min<int>(utf8SequenceLength(static_cast<unsigned char>(*src)), int(srcLeft));
            src += skip;
            srcLeft -= size_t(skip);
        }
    }
    return out;
}

bool CodePage::isKnown(const QString& name) {
    return Converter(name).ok();
}

#endif

}  // namespace lumo
