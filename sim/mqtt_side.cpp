/*
 * Runs an MQTT client on the Qt event loop and answers commands through a CommandHandler. start()
 * sets up the client and calls reconnect(); from there watchSocket() ties the library's socket to
 * readable() and writable(), whose library calls lead to connected(), subscribed() and command().
 * Replies pass through outbox_, which sendDue() empties from the front into publish(). Failures
 * that may pass go to lost(), which schedules another reconnect(); final ones go to giveUp(),
 * which sets stopped_ so that later events are ignored.
 */
#include "mqtt_side.h"

#include <mosquitto.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

namespace lumo::sim {

namespace {

constexpr int kRetryMs = 500;       // between attempts to reach the broker
constexpr int kMiscEveryMs = 1000;  // keep-alive bookkeeping; far below the keep-alive
constexpr int kQos = 0;
// In a subscription answer the codes 0 to 2 are the granted QoS; values from 0x80 mean failure.
constexpr int kSubscribeRefused = 0x80;
constexpr int kConnackBadLogin = 4;
constexpr int kConnackNotAuthorised = 5;
constexpr int kConnackUnavailable = 3;  // the broker may come back: keep trying
const char kClientIdPrefix[] = "lumo-sim-";
const char kPadMember[] = "pad";
const QByteArray kDecoy = R"({"result":"decoy"})";

void initLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

// For MOSQ_ERR_ERRNO the detail is in errno, so call this before anything else can change it.
QString reason(int rc) {
    if (rc == MOSQ_ERR_ERRNO) return QString::fromLocal8Bit(std::strerror(errno));
    return QString::fromUtf8(mosquitto_strerror(rc));
}

}  // namespace

MqttSide::MqttSide(MqttOptions options, CommandHandler& handler, const Faults& faults,
                   QObject* parent)
    : QObject(parent), options_(std::move(options)), handler_(handler), faults_(faults) {
    misc_.setInterval(kMiscEveryMs);
    connect(&misc_, &QTimer::timeout, this, [this] {
        // The result can be ignored: if this call closed the socket, watchSocket() sees it gone
        // and calls lost().
        mosquitto_loop_misc(client_);
        watchSocket();
    });
    // One limit spans all attempts up to the first granted subscription. It is not started again
    // afterwards, so later outages are retried without a time limit.
    openLimit_.setSingleShot(true);
    connect(&openLimit_, &QTimer::timeout, this, [this] {
        giveUp(QStringLiteral("cannot reach the MQTT broker at %1:%2 within %3 s (%4)")
                   .arg(options_.host)
                   .arg(options_.port)
                   .arg(kOpenLimitMs / 1000)
                   .arg(lastReason_.isEmpty() ? QStringLiteral("no answer") : lastReason_));
    });
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, &MqttSide::reconnect);
    delay_.setSingleShot(true);
    delay_.setTimerType(Qt::PreciseTimer);
    connect(&delay_, &QTimer::timeout, this, &MqttSide::sendDue);
}

MqttSide::~MqttSide() {
    // The notifiers go first, so none is left watching a descriptor that the library closes below.
    reading_.reset();
    writing_.reset();
    if (client_) {
        mosquitto_disconnect(client_);
        mosquitto_destroy(client_);
    }
}

void MqttSide::start() {
    initLibrary();
    const QByteArray id = kClientIdPrefix + options_.deviceId.toUtf8();
    // The pointer given here comes back as self in each callback, which is how the static
    // functions find their object.
    client_ = mosquitto_new(id.constData(), true, this);
    if (!client_)
        return giveUp(
            QStringLiteral("cannot create an MQTT client: %1").arg(reason(MOSQ_ERR_ERRNO)));
    mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    const QByteArray user = options_.user.toUtf8();
    mosquitto_username_pw_set(client_, user.constData(),
                              options_.password ? options_.password->constData() : nullptr);
    // The library holds its own copy; ours goes.
    if (options_.password) options_.password->fill('\0');
    options_.password.reset();
    mosquitto_connect_callback_set(client_, &MqttSide::onConnect);
    mosquitto_subscribe_callback_set(client_, &MqttSide::onSubscribe);
    mosquitto_message_callback_set(client_, &MqttSide::onMessage);
    mosquitto_disconnect_callback_set(client_, &MqttSide::onDisconnect);
    openLimit_.start(kOpenLimitMs);
    misc_.start();
    reconnect();
}

// --- libmosquitto's callbacks: they run inside our loop_read/loop_write calls, on this thread.

void MqttSide::onConnect(mosquitto*, void* self, int rc) {
    static_cast<MqttSide*>(self)->connected(rc);
}

void MqttSide::onSubscribe(mosquitto*, void* self, int, int count, const int* granted) {
    static_cast<MqttSide*>(self)->subscribed(count, granted);
}

void MqttSide::onMessage(mosquitto*, void* self, const mosquitto_message* m) {
    static_cast<MqttSide*>(self)->command(
        QByteArray(m->topic),
        QByteArray(static_cast<const char*>(m->payload), qsizetype(m->payloadlen)));
}

void MqttSide::onDisconnect(mosquitto*, void* self, int rc) {
    static_cast<MqttSide*>(self)->lost(reason(rc));
}

// Code 3 is retried through lost(); other non-zero codes end the side. The user name and the
// reason share one arg() call, so a "%4" inside the user name is not replaced by the reason.
void MqttSide::connected(int rc) {
    if (rc == kConnackBadLogin || rc == kConnackNotAuthorised)
        return giveUp(QStringLiteral("the MQTT broker at %1:%2 refused the login of user \"%3\" "
                                     "(%4)")
                          .arg(options_.host)
                          .arg(options_.port)
                          .arg(options_.user, QString::fromUtf8(mosquitto_connack_string(rc))));
    if (rc == kConnackUnavailable) return lost(QString::fromUtf8(mosquitto_connack_string(rc)));
    if (rc != 0)
        return giveUp(QStringLiteral("the MQTT broker at %1:%2 refused the connection (%3)")
                          .arg(options_.host)
                          .arg(options_.port)
                          .arg(QString::fromUtf8(mosquitto_connack_string(rc))));
    // A clean session forgets subscriptions, so every connection subscribes anew.
    const int sub = mosquitto_subscribe(client_, nullptr, commandTopic().constData(), kQos);
    if (sub != MOSQ_ERR_SUCCESS) lost(reason(sub));
}

// Only one topic is asked for, so granted[0] decides. ready_ stays true through later outages,
// which keeps ready() to a single emission and lets lost() tell an outage from a failed first
// attempt.
void MqttSide::subscribed(int count, const int* granted) {
    if (count < 1 || granted[0] >= kSubscribeRefused)
        return giveUp(QStringLiteral("the MQTT broker refused the subscription to \"%1\"")
                          .arg(options_.deviceId));
    if (reconnecting_) emit trouble(QStringLiteral("back at the MQTT broker"));
    reconnecting_ = false;
    if (ready_) return;
    ready_ = true;
    openLimit_.stop();
    emit ready();
}

// --- Commands and replies

void MqttSide::command(const QByteArray& topic, const QByteArray& payload) {
    if (topic != commandTopic()) return;
    // The handler runs even when the silent fault is set; only its reply is withheld.
    const CommandHandler::Response r = handler_.handle(payload);
    if (faults_.silent) return;
    // Decoy and reply share one deadline, and the decoy is queued first. A cut is applied after
    // padding, so it counts padded bytes, and it leaves the decoy whole.
    QDeadlineTimer due(faults_.delayMs, Qt::PreciseTimer);
    if (options_.doubleReply) outbox_.push_back({kDecoy, due});
    QByteArray body = faults_.garbage ? garbageBody() : padded(r.body);
    // No stream to end here: the message itself is the short reply.
    if (faults_.cutAfter >= 0) body.truncate(faults_.cutAfter);
    outbox_.push_back({body, due});
    sendDue();
}

// The pad member goes last, so the members a reader looks for stay where they were.
QByteArray MqttSide::padded(QByteArray reply) const {
    // With padReply 3, {"a":1} has its last brace at index 6 and becomes {"a":1,"pad":"   "}. For
    // {} the text before the brace ends in '{', so no comma is added. A reply without a closing
    // brace is returned unchanged.
    const qsizetype close = reply.lastIndexOf('}');
    if (options_.padReply <= 0 || close < 0) return reply;
    const bool empty = reply.left(close).trimmed().endsWith('{');
    const QByteArray member = QByteArray(empty ? "" : ",") + '"' + kPadMember + "\":\"" +
                              QByteArray(options_.padReply, ' ') + '"';
    return reply.insert(close, member);
}

// Replies leave in the order their commands came; a delay holds back the ones behind it too.
void MqttSide::sendDue() {
    while (!outbox_.empty()) {
        const qint64 left = outbox_.front().due.remainingTime();
        // With a 200 ms delay and commands at 0 and 50 ms, the timer fires at 200, sends the first
        // reply and starts again for the remaining 50. A command arriving meanwhile merely
        // restarts it with the front reply's remaining time.
        if (left > 0) return delay_.start(int(left));
        publish(outbox_.front().body);
        outbox_.pop_front();
    }
}

void MqttSide::publish(const QByteArray& payload) {
    const QByteArray topic = replyTopic();
    const int rc = mosquitto_publish(client_, nullptr, topic.constData(), int(payload.size()),
                                     payload.constData(), kQos, false);
    if (rc != MOSQ_ERR_SUCCESS)
        emit trouble(QStringLiteral("an MQTT reply was lost: %1").arg(reason(rc)));
    // Publishing may leave bytes queued in the library, so the write notifier has to be brought up
    // to date.
    watchSocket();
}

// --- The connection

void MqttSide::lost(const QString& why) {
    // One failure can arrive twice, from onDisconnect() inside a loop call and then from that
    // call's result. The running retry timer makes the second a no-op, so the first reason is
    // kept.
    if (stopped_ || retry_.isActive()) return;
    dropNotifiers();
    lastReason_ = why;
    // One line per outage, not one per attempt.
    if (ready_ && !reconnecting_)
        emit trouble(QStringLiteral("lost the MQTT broker (%1); connecting again").arg(why));
    reconnecting_ = ready_;
    retry_.start(kRetryMs);
}

// Also the first attempt. A host name is looked up here and may block briefly; addresses don't.
void MqttSide::reconnect() {
    if (stopped_) return;
    const QByteArray host = options_.host.toUtf8();
    const int rc =
        mosquitto_connect_async(client_, host.constData(), options_.port, kKeepAliveSeconds);
    // Success means only that the attempt has begun; the broker's answer to the login arrives in
    // connected().
    if (rc != MOSQ_ERR_SUCCESS) return lost(reason(rc));
    watchSocket();
}

void MqttSide::giveUp(const QString& why) {
    if (stopped_) return;
    // Set before mosquitto_disconnect(), so a disconnect callback that reaches lost() cannot start
    // a new attempt.
    stopped_ = true;
    openLimit_.stop();
    retry_.stop();
    misc_.stop();
    delay_.stop();
    outbox_.clear();
    dropNotifiers();
    // This may run inside a library callback, so the client is only disconnected here and
    // destroyed in the destructor. It is null when start() could not create it.
    if (client_) mosquitto_disconnect(client_);
    emit failed(why);
}

void MqttSide::readable() {
    const int rc = mosquitto_loop_read(client_, 1);
    if (rc != MOSQ_ERR_SUCCESS) return lost(reason(rc));
    watchSocket();
}

void MqttSide::writable() {
    const int rc = mosquitto_loop_write(client_, 1);
    if (rc != MOSQ_ERR_SUCCESS) return lost(reason(rc));
    watchSocket();
}

// Follows the library's socket: a new one after each connection attempt, none once it closed
// one (a keep-alive that went unanswered), and writes wanted only while packets wait.
void MqttSide::watchSocket() {
    // A callback inside the preceding loop call may already have ended or lost the connection; new
    // notifiers must then wait for the next attempt.
    if (stopped_ || retry_.isActive()) return;
    const int fd = mosquitto_socket(client_);
    if (fd < 0) {
        // Without a watched socket there is no connection to lose, so a missing descriptor counts
        // as a loss only if socket_ was set.
        if (socket_ >= 0) lost(QStringLiteral("connection closed"));
        return;
    }
    if (fd != socket_ || !reading_) {
        dropNotifiers();
        socket_ = fd;
        reading_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        writing_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
        connect(reading_.get(), &QSocketNotifier::activated, this, &MqttSide::readable);
        connect(writing_.get(), &QSocketNotifier::activated, this, &MqttSide::writable);
    }
    // An idle socket is nearly always writable, so a write notifier left enabled would fire
    // continuously.
    writing_->setEnabled(mosquitto_want_write(client_));
}

// A notifier may be the very caller: it goes once that has returned.
void MqttSide::dropNotifiers() {
    for (auto* n : {&reading_, &writing_}) {
        if (!*n) continue;
        (*n)->setEnabled(false);
        n->release()->deleteLater();
    }
    // Forgetting the number matters because the next connection may be given the same descriptor
    // and still needs new notifiers.
    socket_ = -1;
}

}  // namespace lumo::sim
