#include "json_indent.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace lumo::cli {

namespace {

constexpr size_t kIndentWidth = 2;
// Deeper levels share the last indentation, so a reply of N bytes is shown in O(N) bytes
// however deep it nests.
constexpr size_t kMaxIndentLevels = 32;
constexpr uint8_t kFirstPrintable = 0x20;
constexpr std::string_view kSimpleEscapes = "\"\\/bfnrt";
constexpr size_t kUnicodeEscapeDigits = 4;

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isHexDigit(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The bytes of the string starting with the quote at `at`, quotes included; 0 when it is no
// JSON string.
size_t stringLength(std::string_view t, size_t at) {
    for (size_t i = at + 1; i < t.size();) {
        const char c = t[i];
        if (c == '"') return i + 1 - at;
        if (uint8_t(c) < kFirstPrintable) return 0;
        if (c != '\\') {
            ++i;
            continue;
        }
        if (i + 1 >= t.size()) return 0;
        const char e = t[i + 1];
        i += 2;
        if (e == 'u') {
            for (size_t k = 0; k < kUnicodeEscapeDigits; ++k, ++i)
                if (i >= t.size() || !isHexDigit(t[i])) return 0;
        } else if (kSimpleEscapes.find(e) == std::string_view::npos) {
            return 0;
        }
    }
    return 0;
}

// Where the digits from `i` end; i itself when there are none.
size_t skipDigits(std::string_view t, size_t i) {
    while (i < t.size() && isDigit(t[i])) ++i;
    return i;
}

// The bytes of the number or literal at `at`; 0 when there is none. What follows is left to
// the grammar: "truex" or "01" then fail as a token where none may stand.
size_t scalarLength(std::string_view t, size_t at) {
    const std::string_view rest = t.substr(at);
    for (const std::string_view literal : {"true", "false", "null"})
        if (rest.substr(0, literal.size()) == literal) return literal.size();
    size_t i = at;
    if (i < t.size() && t[i] == '-') ++i;
    if (i < t.size() && t[i] == '0')
        ++i;
    else if (const size_t end = skipDigits(t, i); end > i)
        i = end;
    else
        return 0;
    if (i < t.size() && t[i] == '.') {
        const size_t end = skipDigits(t, i + 1);
        if (end == i + 1) return 0;
        i = end;
    }
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        const size_t end = skipDigits(t, i);
        if (end == i) return 0;
        i = end;
    }
    return i - at;
}

// What the grammar lets come next.
enum class Want { Value, Key, Colon, CommaOrClose, Nothing };

class Indenter {
public:
    explicit Indenter(std::string_view text) : t_(text) { out_.reserve(text.size()); }

    std::optional<std::string> run() {
        for (skipSpace(); i_ < t_.size(); skipSpace())
            if (!step()) return std::nullopt;
        if (want_ != Want::Nothing) return std::nullopt;
        return std::move(out_);
    }

private:
    bool step() {
        const char c = t_[i_];
        switch (want_) {
            case Want::Value:
                return value(c);
            case Want::Key:
                if (c != '"' || !copyToken(stringLength(t_, i_))) return false;
                want_ = Want::Colon;
                return true;
            case Want::Colon:
                if (c != ':') return false;
                out_ += ": ";
                ++i_;
                want_ = Want::Value;
                return true;
            case Want::CommaOrClose:
                return commaOrClose(c);
            case Want::Nothing:
                return false;
        }
        return false;
    }

    bool value(char c) {
        if (c == '{' || c == '[') return open(c);
        const size_t length = c == '"' ? stringLength(t_, i_) : scalarLength(t_, i_);
        if (!copyToken(length)) return false;
        valueEnded();
        return true;
    }

    bool open(char c) {
        const char close = c == '{' ? '}' : ']';
        ++i_;
        skipSpace();
        out_ += c;
        if (i_ < t_.size() && t_[i_] == close) {
            out_ += close;
            ++i_;
            valueEnded();
            return true;
        }
        open_.push_back(c);
        newLine();
        want_ = c == '{' ? Want::Key : Want::Value;
        return true;
    }

    bool commaOrClose(char c) {
        if (c == ',') {
            out_ += ',';
            ++i_;
            newLine();
            want_ = open_.back() == '{' ? Want::Key : Want::Value;
            return true;
        }
        if (c != (open_.back() == '{' ? '}' : ']')) return false;
        open_.pop_back();
        newLine();
        out_ += c;
        ++i_;
        valueEnded();
        return true;
    }

    void valueEnded() { want_ = open_.empty() ? Want::Nothing : Want::CommaOrClose; }

    bool copyToken(size_t length) {
        if (length == 0) return false;
        out_.append(t_.substr(i_, length));
        i_ += length;
        return true;
    }

    void newLine() {
        out_ += '\n';
        out_.append(std::min(open_.size(), kMaxIndentLevels) * kIndentWidth, ' ');
    }

    void skipSpace() {
        while (i_ < t_.size() && isSpace(t_[i_])) ++i_;
    }

    std::string_view t_;
    size_t i_ = 0;
    std::string out_;
    std::vector<char> open_;  // the brackets open around the current token, outermost first
    Want want_ = Want::Value;
};

}  // namespace

std::optional<std::string> indentJson(std::string_view text) {
    return Indenter(text).run();
}

}  // namespace lumo::cli
