#pragma once
// Printer queues of CUPS on the server the environment names (CUPS_SERVER), else the system's:
// made by running lpadmin (no shell in between), read through libcups (through lpstat on
// Windows, which has no libcups).
#include <QString>
#include <functional>
#include <optional>

namespace lumo::platform {

class CupsQueue {
public:
    // Runs between short waits for a program, so that a window repaints meanwhile.
    using Idle = std::function<void()>;
    static constexpr int kProgramLimitMs = 60000;

    explicit CupsQueue(Idle idle = {}, int limitMs = kProgramLimitMs);

    // The device URI of queue name (empty when it has none); nullopt when there is no such
    // queue. Throws lumo::Error naming the server when the look-up fails any other way.
    std::optional<QString> deviceUri(const QString& name) const;
    // Makes queue name print to deviceUri (with the PPD file ppdPath when not empty), enabled
    // and accepting jobs. Judged by lpadmin's exit status: throws lumo::Error with lpadmin's
    // own words when it fails, cannot start or does not finish within the limit.
    void addQueue(const QString& name, const QString& deviceUri, const QString& ppdPath) const;

    // CUPS_SERVER as set; empty when unset.
    static QString server();
    // Where program is: on the search path, else in the system folders lpadmin lives in
    // (a user's search path often lacks /usr/sbin). Empty when it is nowhere.
    static QString findProgram(const QString& program);

private:
    Idle idle_;
    int limitMs_;
};

}  // namespace lumo::platform
