#include "secret_input.h"

#include <array>
#include <string>

#include "cli_options.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <signal.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace lumo::cli {

namespace {

// Far more than any setting takes; the device refuses what is too long for it.
constexpr size_t kMaxSecretBytes = 4096;

#ifdef _WIN32

// Console echo off for the lifetime of the object.
class EchoOff {
public:
    EchoOff(FILE* in, FILE*) : handle_(HANDLE(_get_osfhandle(_fileno(in)))) {
        if (GetConsoleMode(handle_, &saved_))
            active_ = SetConsoleMode(handle_, saved_ & ~DWORD(ENABLE_ECHO_INPUT));
    }
    ~EchoOff() {
        if (active_) SetConsoleMode(handle_, saved_);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    HANDLE handle_;
    DWORD saved_ = 0;
    bool active_ = false;
};

#else

// Terminal echo off for the lifetime of the object. A signal that ends the program meanwhile
// (Ctrl-C, a hang-up, kill) restores the terminal first, so the shell does not stay mute.
class EchoOff {
public:
    EchoOff(FILE* in, FILE* prompts) : fd_(fileno(in)) {
        if (tcgetattr(fd_, &saved_) != 0) return;
        activeFd_ = fd_;
        promptsFd_ = fileno(prompts);
        activeSaved_ = saved_;
        struct sigaction sa {};
        sa.sa_handler = &EchoOff::restoreAndDie;
        sigemptyset(&sa.sa_mask);
        for (size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &sa, &previous_[i]);
        termios quiet = saved_;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        active_ = tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
    }
    ~EchoOff() {
        if (active_) tcsetattr(fd_, TCSAFLUSH, &saved_);
        if (activeFd_ < 0) return;
        for (size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &previous_[i], nullptr);
        activeFd_ = -1;
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    static constexpr std::array<int, 4> kSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};

    // Only async-signal-safe calls here.
    static void restoreAndDie(int sig) {
        tcsetattr(activeFd_, TCSAFLUSH, &activeSaved_);
        // The shell's prompt then starts a line of its own.
        [[maybe_unused]] const ssize_t n = write(promptsFd_, "\n", 1);
        signal(sig, SIG_DFL);
        raise(sig);
    }

    static inline volatile sig_atomic_t activeFd_ = -1;
    static inline volatile sig_atomic_t promptsFd_ = -1;
    static inline termios activeSaved_{};

    int fd_;
    termios saved_{};
    std::array<struct sigaction, kSignals.size()> previous_{};
    bool active_ = false;
};

#endif

// One line without its end; false when the input ended before anything came.
bool readLine(FILE* in, std::string& line, const QString& label) {
    line.clear();
    int c = 0;
    while ((c = std::getc(in)) != EOF && c != '\n') {
        if (line.size() == kMaxSecretBytes)
            throw UsageError{QStringLiteral("the %1 on standard input is longer than %2 bytes")
                                 .arg(label)
                                 .arg(kMaxSecretBytes)};
        line.push_back(char(c));
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return c == '\n' || !line.empty();
}

}  // namespace

bool isTerminal(FILE* stream) {
#ifdef _WIN32
    return _isatty(_fileno(stream)) != 0;
#else
    return isatty(fileno(stream)) != 0;
#endif
}

QString readSecretLine(FILE* in, FILE* prompts, const QString& label) {
    std::string line;
    bool got = false;
    if (isTerminal(in)) {
        EchoOff quiet(in, prompts);
        std::fprintf(prompts, "%s: ", qPrintable(label));
        std::fflush(prompts);
        try {
            got = readLine(in, line, label);
        } catch (...) {
            std::fputc('\n', prompts);
            throw;
        }
        // The typed line end was not echoed; end the prompt line ourselves.
        std::fputc('\n', prompts);
    } else {
        got = readLine(in, line, label);
    }
    if (!got)
        throw UsageError{QStringLiteral("standard input ended before the %1 was given").arg(label)};
    return QString::fromLocal8Bit(line.data(), qsizetype(line.size()));
}

}  // namespace lumo::cli
