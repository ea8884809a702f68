#include "mqtt_link.h"

#include <mosquitto.h>

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QHostInfo>
#include <QSet>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>

#include "errors.h"
#include "failure_reason.h"
#include "local_wait.h"
#include "mqtt_secret.h"

namespace lumo {

namespace {

constexpr int kKeepAliveSeconds = 40;
// loop_misc sends the keep-alive ping and notices a broker that stopped answering it; once a
// second is well within the keep-alive.
constexpr int kMiscIntervalMs = 1000;
// Packets read in one turn: enough to take a burst whole, so the latest reply is the one seen.
constexpr int kMaxPacketsPerTurn = 256;
constexpr uint32_t kMaxReply = 4096;
constexpr int kConnackBadLogin = 4;
constexpr int kConnackNotAuthorised = 5;
constexpr int kSubackFailure = 0x80;
constexpr char kReplySuffixText[] = "@return";
const QString kReplySuffix = QLatin1String(kReplySuffixText);
// A topic name is at most 65535 bytes, and the reply topic adds the suffix to the identifier,
// whose characters are one byte each.
constexpr qsizetype kMaxTopicBytes = 65535;
constexpr qsizetype kMaxIdentifierLength = kMaxTopicBytes - qsizetype(sizeof kReplySuffixText - 1);
// How much of a refused identifier the message repeats.
constexpr qsizetype kShownIdentifierLength = 64;

// A broker drops a connection when a second one uses its client identifier, so within one
// process an identifier carries one exchange at a time; fleet jobs each use their own.
std::mutex identifiersMutex;
QSet<QString> identifiersInUse;

// Claims the identifier at broker for one exchange; false when another exchange holds it.
bool claimIdentifier(const QString& key) {
    const std::lock_guard lock(identifiersMutex);
    if (identifiersInUse.contains(key)) return false;
    identifiersInUse.insert(key);
    return true;
}

void releaseIdentifier(const QString& key) {
    const std::lock_guard lock(identifiersMutex);
    identifiersInUse.remove(key);
}

void initLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

// libmosquitto leaves a socket error in errno: on Windows a Winsock code, which the C
// library's errno values and strerror do not know.
Message failure(int rc) {
    if (rc == MOSQ_ERR_ERRNO) return tcpReason(socketError(errno));
    if (rc == MOSQ_ERR_CONN_LOST) return Message("why_lost");
    return Message::plain(QString::fromUtf8(mosquitto_strerror(rc)));
}

// Waits on the event loop until cond() holds, re-testing it whenever sender emits signal, or
// until the deadline; LocalWait's timer is coarse and may end a little early.
template <typename Sender, typename Signal, typename Cond>
bool waitUntil(const QDeadlineTimer& deadline, const Sender* sender, Signal signal, Cond cond) {
    while (!cond() && !deadline.hasExpired()) {
        LocalWait wait(int(std::max<qint64>(1, deadline.remainingTime())));
        wait.quitOn(sender, signal);
        wait.until(cond);
    }
    return cond();
}

}  // namespace

Message checkMqttIdentifier(const QString& id) {
    bool good = !id.isEmpty() && id.size() <= kMaxIdentifierLength && !id.startsWith(u'$');
    for (const QChar ch : id)
        good = good && ch.unicode() >= 0x20 && ch.unicode() < 0x7F && ch != u'+' && ch != u'#';
    if (good) return {};
    const QString shown = id.size() <= kShownIdentifierLength
                              ? id
                              : id.left(kShownIdentifierLength) + QStringLiteral("...");
    return Message("err_mqtt_bad_id", {shown, QString::number(kMaxIdentifierLength)});
}

// One broker connection: libmosquitto without its thread, its socket watched by notifiers.
class MqttSession : public QObject {
    Q_OBJECT
public:
    MqttSession(const MqttLink::Settings& s, const QString& replyTopic) : replyTopic_(replyTopic) {
        initLibrary();
        mosq_ = mosquitto_new(s.clientId.toUtf8().constData(), true, this);
        if (!mosq_)
            throw LinkError(
                Message("err_mqtt_unreachable", {QString()}).add(failure(MOSQ_ERR_NOMEM)));
        mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
        QByteArray pw = s.password.toUtf8();
        mosquitto_username_pw_set(mosq_, s.user.toUtf8().constData(),
                                  s.password.isEmpty() ? nullptr : pw.constData());
        pw.fill('\0');
        mosquitto_connect_callback_set(mosq_, &MqttSession::onConnect);
        mosquitto_subscribe_callback_set(mosq_, &MqttSession::onSubscribe);
        mosquitto_message_callback_set(mosq_, &MqttSession::onMessage);
        mosquitto_disconnect_callback_set(mosq_, &MqttSession::onDisconnect);
        misc_.setInterval(kMiscIntervalMs);
        connect(&misc_, &QTimer::timeout, this, [this] { step(mosquitto_loop_misc(mosq_)); });
    }
    ~MqttSession() override {
        misc_.stop();
        if (mosquitto_socket(mosq_) >= 0) {
            mosquitto_disconnect(mosq_);
            mosquitto_loop_write(mosq_, 1);  // the DISCONNECT, if the socket takes it now
        }
        reader_.reset();
        writer_.reset();
        mosquitto_destroy(mosq_);
    }

    mosquitto* handle() const { return mosq_; }
    // Starts watching the socket after a connect.
    void start() {
        misc_.start();
        sync();
    }
    // Takes what the socket holds now without waiting: messages the broker sent before the
    // caller's next publish, which therefore cannot answer it.
    void drain() {
        if (mosquitto_socket(mosq_) >= 0) readTurn();
    }
    // The result of a library call that may have changed the socket.
    void step(int rc) {
        if (rc != MOSQ_ERR_SUCCESS && rc != MOSQ_ERR_NO_CONN && !broken) fail(failure(rc));
        sync();
    }

    int connack = -1;
    bool subscribed = false;
    bool subscribeRefused = false;
    std::optional<Message> broken;
    std::optional<QByteArray> last;
    int received = 0;

signals:
    void changed();

private:
    void fail(const Message& why) {
        broken = why;
        emit changed();
    }
    void sync() {
        const int fd = mosquitto_socket(mosq_);
        if (fd < 0) {
            reader_.reset();
            writer_.reset();
            return;
        }
        if (!reader_ || reader_->socket() != fd) {
            reader_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
            writer_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
            connect(reader_.get(), &QSocketNotifier::activated, this, [this] { readTurn(); });
            connect(writer_.get(), &QSocketNotifier::activated, this,
                    [this] { step(mosquitto_loop_write(mosq_, 1)); });
        }
        writer_->setEnabled(mosquitto_want_write(mosq_));
    }
    void readTurn() {
        for (int i = 0; i < kMaxPacketsPerTurn && mosquitto_socket(mosq_) >= 0; ++i) {
            errno = 0;
            const int rc = mosquitto_loop_read(mosq_, 1);
            if (rc != MOSQ_ERR_SUCCESS) return step(rc);
            if (socketWouldBlock(errno)) break;  // nothing more waiting
        }
        sync();
    }

    static MqttSession* self(void* obj) { return static_cast<MqttSession*>(obj); }
    static void onConnect(mosquitto* m, void* obj, int rc) {
        MqttSession* s = self(obj);
        s->connack = rc;
        if (rc == 0) {
            const int sub =
                mosquitto_subscribe(m, &s->subscribeMid_, s->replyTopic_.toUtf8().constData(), 0);
            if (sub != MOSQ_ERR_SUCCESS) return s->fail(failure(sub));
        }
        emit s->changed();
    }
    static void onSubscribe(mosquitto*, void* obj, int mid, int count, const int* granted) {
        MqttSession* s = self(obj);
        if (mid != s->subscribeMid_) return;
        const bool ok = count > 0 && granted[0] != kSubackFailure;
        s->subscribed = ok;
        s->subscribeRefused = !ok;
        emit s->changed();
    }
    static void onMessage(mosquitto*, void* obj, const mosquitto_message* msg) {
        MqttSession* s = self(obj);
        // A retained message is what the broker stored for the topic at some time, not an answer
        // to this exchange: a broker hands it to every new subscriber.
        if (msg->retain || QString::fromUtf8(msg->topic) != s->replyTopic_) return;
        s->last = QByteArray(static_cast<const char*>(msg->payload), msg->payloadlen);
        ++s->received;
        emit s->changed();
    }
    static void onDisconnect(mosquitto*, void* obj, int rc) {
        MqttSession* s = self(obj);
        if (rc != 0 && !s->broken) s->fail(Message("why_lost"));
    }

    mosquitto* mosq_ = nullptr;
    QString replyTopic_;
    int subscribeMid_ = -1;
    std::unique_ptr<QSocketNotifier> reader_, writer_;
    QTimer misc_;
};

MqttLink::MqttLink(IdSource id, Settings settings)
    : id_(std::move(id)), settings_(std::move(settings)) {}

MqttLink::~MqttLink() {
    CloseMQTT();
}

MqttLink::Settings MqttLink::settingsWithoutPassword(const Config& c) {
    Settings s;
    s.host = c.mqttHost;
    s.port = c.mqttPort;
    s.user = c.mqttUser;
    s.clientId = c.mqttClientId;
    s.openTimeoutMs = c.mqttOpenTimeoutMs;
    s.readTimeoutMs = c.mqttReadTimeoutMs;
    return s;
}

MqttLink::Settings MqttLink::settingsFrom(const Config& c) {
    Settings s = settingsWithoutPassword(c);
    s.password = mqttPassword(c);
    return s;
}

void MqttLink::reloadSettings() {
    if (source_) settings_ = source_();
    reloadDue_ = false;
}

QString MqttLink::broker() const {
    return QStringLiteral("%1:%2").arg(settings_.host).arg(settings_.port);
}

Message MqttLink::peerName() const {
    return Message("peer_mqtt", {currentId_, broker()});
}

Message MqttLink::silence() const {
    return Message("err_mqtt_no_answer",
                   {currentId_, broker(), QString::number(settings_.readTimeoutMs / 1000.0)});
}

int MqttLink::repliesReceived() const {
    return session_ ? session_->received : 0;
}

bool MqttLink::connected() const {
    return session_ && session_->subscribed && !session_->broken;
}

// libmosquitto resolves names with a blocking call; an address keeps the open within its limit.
QString MqttLink::resolveBroker(int timeoutMs) const {
    if (QHostAddress(settings_.host).protocol() != QAbstractSocket::UnknownNetworkLayerProtocol)
        return settings_.host;
    std::optional<QHostInfo> info;
    QObject context;
    // The answer comes as an event; marking the context ends the wait at once.
    QHostInfo::lookupHost(settings_.host, &context, [&](const QHostInfo& i) {
        info = i;
        context.setObjectName(QStringLiteral("resolved"));
    });
    if (!waitUntil(QDeadlineTimer(timeoutMs), &context, &QObject::objectNameChanged,
                   [&] { return info.has_value(); }))
        throw LinkError("err_mqtt_timeout", {broker(), QString::number(settings_.openTimeoutMs)});
    for (const QHostAddress& a : info->addresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol) return a.toString();
    if (!info->addresses().isEmpty()) return info->addresses().first().toString();
    throw LinkError("err_mqtt_host_not_found", {settings_.host});
}

void MqttLink::connectBroker(const QString& address, int timeoutMs) {
    session_ = std::make_unique<MqttSession>(settings_, currentId_ + kReplySuffix);
    const int rc = mosquitto_connect_async(session_->handle(), address.toUtf8().constData(),
                                           settings_.port, kKeepAliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS)
        throw LinkError(Message("err_mqtt_unreachable", {broker()}).add(failure(rc)));
    session_->start();
    MqttSession* s = session_.get();
    waitUntil(QDeadlineTimer(timeoutMs), s, &MqttSession::changed,
              [s] { return s->subscribed || s->subscribeRefused || s->connack > 0 || s->broken; });
    if (s->connack == kConnackBadLogin || s->connack == kConnackNotAuthorised) {
        // The message asks the user to store the password again: the next open looks it up.
        reloadDue_ = true;
        throw LinkError("err_mqtt_login", {broker()});
    }
    if (s->connack > 0)
        throw LinkError("err_mqtt_refused", {broker(), QString::number(s->connack)});
    if (s->subscribeRefused)
        throw LinkError("err_mqtt_subscribe", {broker(), currentId_ + kReplySuffix});
    if (s->broken) throw LinkError(Message("err_mqtt_unreachable", {broker()}).add(*s->broken));
    if (!s->subscribed)
        throw LinkError("err_mqtt_timeout", {broker(), QString::number(settings_.openTimeoutMs)});
}

bool MqttLink::OpenMQTT() {
    CloseMQTT();
    if (reloadDue_) reloadSettings();
    currentId_ = id_ ? id_().trimmed() : QString();
    const Message bad = checkMqttIdentifier(currentId_);
    if (!bad.isEmpty()) throw LinkError(bad);
    if (!isPortNumber(settings_.port))
        throw SettingError("err_mqtt_port", {QString::number(settings_.port)});
    const QString claim = broker() + u'/' + settings_.clientId;
    if (!claimIdentifier(claim)) throw LinkError("err_mqtt_busy", {});
    claimed_ = claim;
    try {
        const QDeadlineTimer deadline(settings_.openTimeoutMs);
        const QString address = resolveBroker(int(deadline.remainingTime()));
        connectBroker(address, int(std::max<qint64>(0, deadline.remainingTime())));
    } catch (...) {
        CloseMQTT();
        throw;
    }
    return true;
}

bool MqttLink::WriteMQTT(const uint8_t* buf, int32_t len) {
    if (!session_) throw LinkError(peerMessage("err_not_connected", peerName()));
    session_->drain();
    session_->last.reset();
    session_->received = 0;
    const int rc = mosquitto_publish(session_->handle(), nullptr, currentId_.toUtf8().constData(),
                                     len, buf, 0, false);
    session_->step(rc);
    if (session_->broken)
        throw LinkError(Message("err_mqtt_lost", {broker()}).add(*session_->broken));
    return true;
}

bool MqttLink::ReadMQTT(uint8_t* buf, uint32_t& len) {
    len = 0;
    if (!session_) throw LinkError(peerMessage("err_not_connected", peerName()));
    MqttSession* s = session_.get();
    waitUntil(QDeadlineTimer(settings_.readTimeoutMs), s, &MqttSession::changed,
              [s] { return s->last.has_value() || s->broken.has_value(); });
    if (!s->last) {
        // The command was published before the connection broke: it may have been carried out.
        if (s->broken)
            throw LostReplyError("err_mqtt_reply_lost", {currentId_, broker()},
                                 peerName().english());
        return true;
    }
    len = std::min<uint32_t>(uint32_t(s->last->size()), kMaxReply);
    std::memcpy(buf, s->last->constData(), len);
    return true;
}

bool MqttLink::CloseMQTT() {
    session_.reset();
    if (!claimed_.isEmpty()) releaseIdentifier(std::exchange(claimed_, QString()));
    return true;
}

}  // namespace lumo

#include "mqtt_link.moc"
