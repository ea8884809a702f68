/*
 * Shares out the targets among worker threads, which each take the next index under one mutex
 * until the list ends or the run is stopped. Each turn makes its own link and ComPacket, and
 * whatever it throws goes to the failure callback, so the worker carries on with the next target.
 * start() stores the callbacks before it creates a thread, so the workers can read them without
 * the lock.
 */
#include "fleet_runner.h"

#include <QRegularExpression>
#include <QSet>
#include <QThread>

#include "compacket.h"
#include "local_wait.h"
#include "null_link.h"

namespace lumo::fleet {

QString jobClientId(const QString& configured, int job, int jobs) {
    return jobs <= 1 ? configured : QStringLiteral("%1-%2").arg(configured).arg(job);
}

Runner::Runner(Plan plan, QStringList targets)
    : plan_(std::move(plan)), targets_(std::move(targets)) {
    // No more threads than targets: 4 jobs for 2 targets become 2. An empty list still gives 1,
    // which is why start() tests for it separately.
    plan_.jobs = std::max(1, std::min<int>(plan_.jobs, int(targets_.size())));
}

Runner::~Runner() {
    cancel();
    wait();
}

void Runner::start(Work work, Failed failed, MayStart mayStart) {
    work_ = std::move(work);
    failed_ = std::move(failed);
    mayStart_ = std::move(mayStart);
    for (int job = 1; job <= plan_.jobs && !targets_.isEmpty(); ++job) {
        // A QThread, not a bare one: the links wait in that thread's own event loop.
        QThread* t = QThread::create([this, job] { workerLoop(job); });
        t->setObjectName(QStringLiteral("fleet-job-%1").arg(job));
        threads_.push_back(t);
        t->start();
    }
}

void Runner::cancel() {
    const std::lock_guard lock(mutex_);
    stopped_ = true;
}

void Runner::wait() {
    for (QThread* t : threads_) {
        t->wait();
        delete t;
    }
    threads_.clear();
}

void Runner::run(Work work, Failed failed, MayStart mayStart) {
    start(std::move(work), std::move(failed), std::move(mayStart));
    wait();
}

std::vector<int> Runner::notStarted() const {
    const std::lock_guard lock(mutex_);
    std::vector<int> left;
    for (int i = next_; i < targets_.size(); ++i) left.push_back(i);
    return left;
}

bool Runner::takeNext(int& index) {
    const std::lock_guard lock(mutex_);
    if (stopped_ || next_ >= targets_.size()) return false;
    // Runs with the mutex held, so the callback must not call cancel() or notStarted(), which lock
    // the same non-recursive mutex. One refusal stops all the workers, not just this one.
    if (mayStart_ && !mayStart_()) {
        stopped_ = true;
        return false;
    }
    index = next_++;
    return true;
}

void Runner::workerLoop(int job) {
    int index = 0;
    while (takeNext(index)) runOne(index, job);
}

void Runner::runOne(int index, int job) {
    const QString& target = targets_.at(index);
    try {
        const std::unique_ptr<Link> link = plan_.makeLink(target, job, plan_.jobs);
        NullLink none;
        // The null link fills the two ways not in use. It and the made link are declared before
        // com, so they outlive it.
        ComPacket::Links links{&none, &none, &none};
        (plan_.way == kWayMqtt ? links.mqtt : plan_.way == kWayUsb ? links.usb : links.net) =
            link.get();
        ComPacket com(links, plan_.codepage);
        com.setPause(&LocalWait::pause);
        work_(index, target, com, plan_.way);
    } catch (...) {
        failed_(index, target, std::current_exception());
    }
}

QStringList parseTargets(const QString& text) {
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    QStringList targets;
    QSet<QString> seen;
    for (const QString& line : text.split(u'\n')) {
        // The comment is cut off before the split, so "a, b # c, d" yields only a and b.
        const QString kept = line.left(line.indexOf(u'#') < 0 ? line.size() : line.indexOf(u'#'));
        for (const QString& t : kept.split(separators, Qt::SkipEmptyParts)) {
            if (seen.contains(t)) continue;
            seen.insert(t);
            targets << t;
        }
    }
    return targets;
}

}  // namespace lumo::fleet
