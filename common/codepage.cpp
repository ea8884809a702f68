#include "codepage.h"

#include <QStringDecoder>
#include <optional>
#include <string>

#include "errors.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>

#include <cerrno>
#endif

namespace lumo {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// One character of a text: a code point with the UTF-16 units it takes.
struct CodePoint {
    QString text;
    char32_t value = 0;
    bool loneSurrogate = false;
};

CodePoint codePointAt(const QString& text, qsizetype i) {
    const QChar c = text.at(i);
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
        return {text.mid(i, 2), QChar::surrogateToUcs4(c, text.at(i + 1)), false};
    return {QString(c), c.unicode(), c.isSurrogate()};
}

QString codePointName(char32_t value) {
    return QStringLiteral("U+%1").arg(uint(value), 4, 16, QLatin1Char('0')).toUpper();
}

RequestError cannotEncode(const CodePoint& c, const QString& codepage) {
    return RequestError("err_cannot_encode", {c.text, codePointName(c.value), codepage});
}

// A name the converters would read as something else: empty means the locale's own to iconv,
// and "//" suffixes switch on transliteration, which must never replace a character silently.
bool plausibleName(const QString& name) {
    return !name.trimmed().isEmpty() && !name.contains(u'/');
}

// What is left when the code page is unknown: ASCII, as every code page here agrees on it.
QString asciiOnly(const QByteArray& bytes) {
    QString out;
    out.reserve(bytes.size());
    for (char b : bytes) out += uchar(b) < 0x80 ? QChar(uchar(b)) : QChar(kReplacement);
    return out;
}

}  // namespace

CodePage::CodePage(QString name) : name_(std::move(name)) {}

// ---- platform conversions: exact encoding (nullopt when any character has no exact form)
// and decoding with U+FFFD for what cannot be read.

#ifdef _WIN32

namespace {

constexpr UINT kUnknownCodePage = 0;
constexpr UINT kSymbolCodePage = 42;
constexpr UINT kGbkCodePage = 936;

UINT windowsCodePage(const QString& name) {
    QString n = name.trimmed().toLower();
    if (n == u"utf-8" || n == u"utf8") return CP_UTF8;
    if (n == u"gbk") return kGbkCodePage;
    for (const char16_t* prefix : {u"windows-", u"cp"}) {
        if (n.startsWith(QStringView(prefix))) {
            n.remove(0, qsizetype(std::char_traits<char16_t>::length(prefix)));
            break;
        }
    }
    bool ok = false;
    const UINT cp = n.toUInt(&ok);
    return ok && IsValidCodePage(cp) ? cp : kUnknownCodePage;
}

// The code pages whose conversions accept no flags at all.
bool takesNoFlags(UINT cp) {
    return cp == kSymbolCodePage || cp == CP_UTF7 || (cp >= 50220 && cp <= 50229) ||
           (cp >= 57002 && cp <= 57011);
}

std::optional<QByteArray> encodeExactly(const QString& name, const QString& text) {
    if (text.isEmpty()) return QByteArray();
    const UINT cp = windowsCodePage(name);
    const auto* wide = reinterpret_cast<LPCWCH>(text.utf16());
    const int length = int(text.size());
    // UTF-7 and UTF-8 encode every character but lone surrogates, which the caller refuses;
    // they take no default-character flag.
    const bool unicode = cp == CP_UTF8 || cp == CP_UTF7;
    // Without WC_NO_BEST_FIT_CHARS a missing character becomes a look-alike, unflagged.
    const DWORD flags = unicode || takesNoFlags(cp) ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    BOOL* usedDefaultFlag = unicode ? nullptr : &usedDefault;
    const int size =
        WideCharToMultiByte(cp, flags, wide, length, nullptr, 0, nullptr, usedDefaultFlag);
    if (size <= 0 || usedDefault) return std::nullopt;
    QByteArray out(size, '\0');
    if (WideCharToMultiByte(cp, flags, wide, length, out.data(), size, nullptr, usedDefaultFlag) !=
            size ||
        usedDefault)
        return std::nullopt;
    return out;
}

std::optional<QString> decodeExactly(UINT cp, const char* bytes, int size) {
    const DWORD flags = takesNoFlags(cp) ? 0 : MB_ERR_INVALID_CHARS;
    const int length = MultiByteToWideChar(cp, flags, bytes, size, nullptr, 0);
    if (length <= 0) return std::nullopt;
    QString out(length, Qt::Uninitialized);
    if (MultiByteToWideChar(cp, flags, bytes, size, reinterpret_cast<LPWSTR>(out.data()), length) !=
        length)
        return std::nullopt;
    return out;
}

QString decodeBytes(const QString& name, const QByteArray& bytes) {
    const UINT cp = windowsCodePage(name);
    if (cp == kUnknownCodePage) return asciiOnly(bytes);
    if (bytes.isEmpty()) return {};
    if (auto whole = decodeExactly(cp, bytes.constData(), int(bytes.size()))) return *whole;
    // Character by character: the shortest run of bytes that decodes is one character; a byte
    // that starts none is replaced.
    CPINFO info{};
    const int longest = GetCPInfo(cp, &info) ? int(info.MaxCharSize) : 1;
    QString out;
    for (qsizetype i = 0; i < bytes.size();) {
        std::optional<QString> one;
        int taken = 1;
        for (; taken <= longest && i + taken <= bytes.size(); ++taken) {
            one = decodeExactly(cp, bytes.constData() + i, taken);
            if (one) break;
        }
        if (one) {
            out += *one;
            i += taken;
        } else {
            out += QChar(kReplacement);
            ++i;
        }
    }
    return out;
}

bool platformKnows(const QString& name) {
    return windowsCodePage(name) != kUnknownCodePage;
}

}  // namespace

QString CodePage::systemName() {
    const UINT cp = GetACP();
    if (cp == CP_UTF8) return QStringLiteral("UTF-8");
    if (cp == kGbkCodePage) return QStringLiteral("GBK");
    return QStringLiteral("windows-%1").arg(cp);
}

#else

namespace {

constexpr qsizetype kSlack = 16;  // shift sequences and a final flush
// A plain constant: systemName() may run during another file's static initialisation.
constexpr const char* kUtf8 = "UTF-8";

// One open converter per call: requests are short and rare, and a converter is not thread-safe.
class Converter {
public:
    Converter(const QByteArray& to, const QByteArray& from)
        : cd_(iconv_open(to.constData(), from.constData())) {}
    Converter(const QByteArray& to, const char* from) : Converter(to, QByteArray(from)) {}
    Converter(const char* to, const QByteArray& from) : Converter(QByteArray(to), from) {}
    ~Converter() {
        if (ok()) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    // Converts what is left of the input (all of it, or up to the first error) onto out; a
    // null src flushes a shift state. Returns iconv's result: (size_t)-1 with error() EILSEQ
    // or EINVAL, else the number of characters converted irreversibly.
    size_t run(char*& src, size_t& srcLeft, QByteArray& out) {
        for (;;) {
            // Room for the longest forms (four bytes a character) in one call, so the count of
            // irreversible conversions is never lost to an E2BIG.
            QByteArray room(qsizetype(srcLeft) * 4 + kSlack, Qt::Uninitialized);
            char* dst = room.data();
            size_t dstLeft = size_t(room.size());
            char** in = src ? &src : nullptr;
            const size_t r = iconv(cd_, in, in ? &srcLeft : nullptr, &dst, &dstLeft);
            error_ = r == size_t(-1) ? errno : 0;
            out.append(room.constData(), qsizetype(dst - room.constData()));
            if (error_ == E2BIG) continue;
            return r;
        }
    }
    int error() const { return error_; }
    void reset() { iconv(cd_, nullptr, nullptr, nullptr, nullptr); }

private:
    iconv_t cd_;
    int error_ = 0;
};

std::optional<QByteArray> encodeExactly(const QString& name, const QString& text) {
    Converter conv(name.toLatin1(), kUtf8);
    if (!conv.ok()) return std::nullopt;
    QByteArray in = text.toUtf8();
    char* src = in.data();
    size_t srcLeft = size_t(in.size());
    QByteArray out;
    if (conv.run(src, srcLeft, out) != 0) return std::nullopt;
    char* flush = nullptr;
    if (conv.run(flush, srcLeft, out) != 0) return std::nullopt;
    return out;
}

QString decodeBytes(const QString& name, const QByteArray& bytes) {
    Converter conv(kUtf8, name.toLatin1());
    if (!conv.ok()) return asciiOnly(bytes);
    const QByteArray replacement = QString(QChar(kReplacement)).toUtf8();
    QByteArray in = bytes;
    char* src = in.data();
    size_t srcLeft = size_t(in.size());
    QByteArray out;
    while (srcLeft > 0) {
        if (conv.run(src, srcLeft, out) != size_t(-1)) break;
        out += replacement;
        if (conv.error() == EINVAL) break;  // the bytes end inside a character
        ++src;                              // EILSEQ: this byte starts no character
        --srcLeft;
        conv.reset();
    }
    // A leading U+FEFF is part of the text here: QString::fromUtf8 would drop it as a byte order
    // mark, and a name that starts with it would come back without it.
    return QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom)(out);
}

bool platformKnows(const QString& name) {
    return Converter(name.toLatin1(), kUtf8).ok() && Converter(kUtf8, name.toLatin1()).ok();
}

}  // namespace

QString CodePage::systemName() {
    return QString::fromLatin1(kUtf8);
}

#endif

// ---- what both systems share

namespace {

// U+FFFD stands for bytes that could not be read, and sending it would overwrite them; a lone
// surrogate has no form in any code page.
void refuseUnsendable(const QString& text, const QString& codepage) {
    for (qsizetype i = 0; i < text.size();) {
        const CodePoint c = codePointAt(text, i);
        if (c.value == kReplacement) throw RequestError("err_unreadable_text", {codepage});
        if (c.loneSurrogate) throw cannotEncode(c, codepage);
        i += c.text.size();
    }
}

// The character to name when the whole text does not convert: the first that does not
// convert alone, else (a stateful code page) the first that is not ASCII.
CodePoint firstUnencodable(const QString& text, const QString& codepage) {
    for (qsizetype i = 0; i < text.size();) {
        const CodePoint c = codePointAt(text, i);
        if (!encodeExactly(codepage, c.text)) return c;
        i += c.text.size();
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).unicode() >= 0x80) return codePointAt(text, i);
    }
    return codePointAt(text, 0);
}

}  // namespace

bool CodePage::isKnown(const QString& name) {
    return plausibleName(name) && platformKnows(name);
}

QByteArray CodePage::encode(const QString& text) const {
    if (!isKnown(name_)) throw RequestError("err_unknown_codepage", {name_});
    if (text.isEmpty()) return {};
    refuseUnsendable(text, name_);
    if (std::optional<QByteArray> out = encodeExactly(name_, text)) return *out;
    throw cannotEncode(firstUnencodable(text, name_), name_);
}

QString CodePage::decode(const QByteArray& bytes) const {
    return plausibleName(name_) ? decodeBytes(name_, bytes) : asciiOnly(bytes);
}

}  // namespace lumo
