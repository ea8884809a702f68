#include "sim_fixture.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>

namespace pagetest {

namespace {
constexpr int kStartLimitMs = 15000;
}

Sim::Sim(QStringList options) : options_(std::move(options)) {}

Sim::~Sim() {
    stop();
}

QString Sim::statePath() const {
    return dir_.filePath(QStringLiteral("state.json"));
}

// Passes port 0 and learns the real number from a line such as "command-port 40123". Other lines
// are only collected for output().
bool Sim::start() {
    process_.setProgram(QStringLiteral(LUMO_SIM));
    process_.setArguments(QStringList{QStringLiteral("--port"), QStringLiteral("0"),
                                      QStringLiteral("--state"), statePath()} +
                          options_);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start();
    if (!process_.waitForStarted(kStartLimitMs)) {
        ADD_FAILURE() << "lumo-sim did not start: " << process_.errorString().toStdString();
        return false;
    }
    static const QRegularExpression ready(QStringLiteral("^(command-port|update-server) (\\d+)$"));
    const bool http = options_.contains(QStringLiteral("--update-server"));
    QDeadlineTimer deadline(kStartLimitMs);
    while (!deadline.hasExpired()) {
        while (process_.canReadLine()) {
            const QString line = QString::fromLatin1(process_.readLine()).trimmed();
            output_ << line;
            const auto m = ready.match(line);
            if (!m.hasMatch()) continue;
            (m.captured(1) == u"command-port" ? port_ : httpPort_) = m.captured(2).toInt();
            // The second port is awaited only with --update-server; without that option no such
            // line is required.
            if (port_ && (httpPort_ || !http)) return true;
        }
        // A process that has ended can send no more, so this avoids waiting out the time limit.
        if (process_.state() != QProcess::Running) break;
        process_.waitForReadyRead(int(deadline.remainingTime()));
    }
    ADD_FAILURE() << "lumo-sim gave no ready line";
    return false;
}

// Takes what has already arrived; the zero timeout keeps it from waiting for more.
QStringList Sim::output() {
    while (process_.canReadLine() || process_.waitForReadyRead(0))
        while (process_.canReadLine())
            output_ << QString::fromLatin1(process_.readLine()).trimmed();
    return output_;
}

void Sim::stop() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.kill();
    process_.waitForFinished(kStartLimitMs);
}

void Sim::writeState(const QJsonObject& state) const {
    QFile f(statePath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QJsonDocument(state).toJson());
}

// A file that cannot be opened gives no bytes, and state() then returns an empty object.
QByteArray Sim::stateBytes() const {
    QFile f(statePath());
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

QJsonObject Sim::state() const {
    return QJsonDocument::fromJson(stateBytes()).object();
}

SimContext::SimContext(int port, int readTimeoutMs)
    : net_([] { return QStringLiteral("127.0.0.1"); },
           lumo::NetLink::Settings{port, 5000, readTimeoutMs}),
      com_(lumo::ComPacket::Links{nullptr, &net_, nullptr}) {
    main_.setObjectName(QStringLiteral("main"));
    main_.resize(850, 587);
}

void SimContext::usePort(int port) {
    lumo::NetLink::Settings s = net_.settings();
    s.port = port;
    net_.setSettings(s);
}

// The responder holds a pointer to this object, so the destructor has to remove it.
Boxes::Boxes() {
    SFunc::setMessageResponder([this](const SFunc::MessageRecord& r) {
        shown_.push_back(r);
        return r.kind == SFunc::kQuestion ? question : SFunc::kOk;
    });
}

Boxes::~Boxes() {
    SFunc::setMessageResponder({});
}

// A part that is a whole number indexes an array, any other names a member: "ap.0.ssid" is the
// ssid of the first element. A step that leads nowhere yields an undefined value, not a failure.
QJsonValue stateAt(const QJsonObject& state, const QString& path) {
    QJsonValue v = state;
    for (const QString& part : path.split(u'.')) {
        bool index = false;
        const int i = part.toInt(&index);
        v = index ? v.toArray().at(i) : v.toObject().value(part);
    }
    return v;
}

QString message(const char* key) {
    return SFunc::Language_Msg(QStringLiteral("main"), QStringLiteral("ENG"),
                               QString::fromLatin1(key));
}

// Finds each key by comparing texts, which works only while the messages differ. An unknown text
// is returned after a question mark, and errors are not looked up.
QStringList Boxes::keys() const {
    QStringList keys;
    for (const SFunc::MessageRecord& r : shown_) {
        QString key =
            r.kind == SFunc::kError ? QStringLiteral("error") : QStringLiteral("?") + r.text;
        for (int i = 1; i <= kMessages && r.kind != SFunc::kError; ++i) {
            const QString k = QStringLiteral("msg%1").arg(i, 3, 10, QLatin1Char('0'));
            if (!r.text.isEmpty() && r.text == message(k.toLatin1().constData())) key = k;
        }
        keys << QStringLiteral("%1:%2").arg(key).arg(r.kind);
    }
    return keys;
}

}  // namespace pagetest
