#pragma once
// The online update's information and files fetched once, on the thread that made the client,
// and handed to every device of a fleet: each device's run then replays exactly what the update
// server said (its errors included), and the files are held once whatever the number of devices.
#include <QByteArray>
#include <QString>
#include <exception>
#include <map>

#include "update_client.h"

namespace lumo::fleet {

class PrefetchedUpdate : public UpdateSource {
public:
    // Told before each file is fetched.
    using Stage = std::function<void(const QString& name)>;

    // Asks client for the information, then fetches every file it lists.
    PrefetchedUpdate(UpdateSource& client, const Stage& stage, const Progress& progress);

    // Safe to call from several threads at once: nothing changes after construction.
    QByteArray requestUpdateInfo() override;
    QByteArray download(const QUrl& url, qint64 limit, const Progress& progress) override;

private:
    struct Fetched {
        QByteArray bytes;
        std::exception_ptr error;
    };
    static QByteArray replay(const Fetched& f);

    Fetched info_;
    std::map<QString, Fetched> files_;  // by URL
};

}  // namespace lumo::fleet
