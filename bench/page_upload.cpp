// The Update page's local update of a 64 MiB file, as a user starts it (its questions answered,
// the progress bar drawn, the window repainting), against the raw client's upload of the same
// file to the same simulator, measured in the same run and printed as a throughput ratio. Both
// do the work a file on disk needs: read it, sum it for the announcement, send it; the ratio is
// what the page adds.
// Usage: lumo-bench-page [LUMO_SIM [MEGABYTES]]; without a display it draws offscreen.
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "compacket.h"
#include "config.h"
#include "frame.h"
#include "local_wait.h"
#include "net_link.h"
#include "null_link.h"
#include "page_context.h"
#include "pages/update_page/update_page.h"
#include "raw_client.h"
#include "sfunc.h"
#include "sim_process.h"

using namespace lumo;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kSimStartMs = 20000;
constexpr int kRounds = 5;

// The main window as the page sees it, on the network link to one simulator.
class BenchContext : public PageContext {
public:
    explicit BenchContext(int port)
        : net_([] { return QStringLiteral("127.0.0.1"); }, NetLink::Settings{port, 5000, 5000}),
          com_({&none_, &net_, &none_}) {
        com_.setPause(&LocalWait::pause);
        main_.setObjectName(QStringLiteral("main"));
    }
    ComPacket& com() override { return com_; }
    int ctype() const override { return kWayNet; }
    bool isReady() const override { return true; }
    QString language() const override { return QStringLiteral("ENG"); }
    bool remote() const override { return false; }
    QWidget* mainWindow() override { return &main_; }
    const Config& config() const override { return config_; }
    void setDeviceNumber(const QString&) override {}

private:
    QWidget main_;
    NullLink none_;
    NetLink net_;
    ComPacket com_;
    Config config_;
};

double seconds(const std::function<void()>& f) {
    const auto t0 = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString simPath = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                     : QCoreApplication::applicationDirPath() + "/lumo-sim";
    const int megabytes = argc > 2 ? atoi(argv[2]) : 64;

    QProcess sim;
    sim.start(simPath, {QStringLiteral("--port"), QStringLiteral("0")});
    const QByteArray line = bench::awaitLine(sim, "command-port ", kSimStartMs);
    if (line.isEmpty()) {
        std::fprintf(stderr, "cannot start %s\n", qPrintable(simPath));
        return 1;
    }
    const int port = line.mid(13).toInt();

    QByteArray file(qsizetype(megabytes) * 1024 * 1024, '\0');
    for (qsizetype i = 0; i < file.size(); ++i) file[i] = char((i * 31) >> 3);
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("fw.bin"));
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(file) != file.size()) return 1;
    out.close();

    BenchContext ctx(port);
    auto* page = new UpdatePage(ctx, ctx.mainWindow());
    ctx.mainWindow()->resize(850, 587);
    ctx.mainWindow()->show();
    page->findChild<QLineEdit*>(QStringLiteral("edt_filename"))->setText(path);
    QStringList answers;
    SFunc::setMessageResponder([&](const SFunc::MessageRecord& r) {
        answers << r.text;
        return SFunc::kOk;
    });
    auto pageUpload = [&] {
        answers.clear();
        page->btn9Click();
        // The question, then the verdict: anything else means the upload did not go through.
        if (answers.size() != 2) throw std::runtime_error("the page's update did not finish");
    };

    bench::RawClient raw("127.0.0.1", port);
    const QByteArray pathBytes = QFile::encodeName(path);
    auto rawUpload = [&] {
        const int fd = ::open(pathBytes.constData(), O_RDONLY);
        if (fd < 0) throw std::runtime_error("cannot open the file");
        std::vector<char> bytes(size_t(file.size()));
        size_t got = 0;
        for (ssize_t n; got < bytes.size() && (n = ::read(fd, bytes.data() + got,
                                                           bytes.size() - got)) > 0;)
            got += size_t(n);
        ::close(fd);
        if (got != bytes.size()) throw std::runtime_error("short read");
        const uint32_t sum = byteSum(reinterpret_cast<const uint8_t*>(bytes.data()), got);
        const QByteArray announce =
            encodeFrame(R"({"cmd":"set_update","filename":"fw.bin","filesize":")" +
                        QByteArray::number(qsizetype(got)) + R"(","crc":")" +
                        QByteArray::number(int32_t(sum)) + R"("})");
        raw.open();
        raw.send(announce.constData(), size_t(announce.size()));
        raw.readFrame();
        for (size_t off = 0; off < got; off += kChunkSize)
            raw.send(bytes.data() + off, std::min<size_t>(kChunkSize, got - off));
        std::this_thread::sleep_for(std::chrono::milliseconds(kFinalReplyPauseMs));
        if (!raw.readFrame().contains("\"1\"")) throw std::runtime_error("upload refused");
        raw.close();
    };

    double bestPage = 1e9, bestRaw = 1e9;
    for (int i = 0; i < kRounds; ++i) {
        bestRaw = std::min(bestRaw, seconds(rawUpload));
        bestPage = std::min(bestPage, seconds(pageUpload));
    }
    const double mb = double(file.size()) / (1024 * 1024);
    std::printf(
        "page upload %3d MiB  ours %7.1f MiB/s   raw %7.1f MiB/s   throughput ratio ours/raw "
        "%.2f (target >= 0.90)\n",
        megabytes, mb / bestPage, mb / bestRaw, bestRaw / bestPage);
    sim.kill();
    sim.waitForFinished();
    return 0;
}
