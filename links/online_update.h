#pragma once
// The online update: asks the update server which firmware files are current, downloads and
// checks each one and sends it to the print server, writing a log line per step. Widget-free:
// the Update page and lumo-cli give it their log, their question and their progress display.
#include <QStringList>
#include <functional>
#include <optional>

#include "message.h"
#include "update_client.h"
#include "update_info.h"

namespace lumo {

class ComPacket;

struct OnlineUpdateHooks {
    std::function<void(const Message& line)> log;
    // Asked once, before the first download of a run that may send; false ends the run.
    std::function<bool(const QStringList& names)> confirm;
    std::function<bool()> isReady;
    UpdateSource::Progress downloadProgress;
    // Told before the update-information request, which the client's cancel() ends as it ends
    // a download.
    std::function<void()> fetching;
    // Told before each download (true) and each transfer to the device (false).
    std::function<void(const QString& name, bool downloading)> stage;
};

struct OnlineUpdateSummary {
    enum class End { NothingToDo, Finished, Unusable, Declined, Cancelled, DryRun };
    End end = End::NothingToDo;
    int listed = 0;             // entries of the server's list
    int accepted = 0;           // files the device took (dry run: found good)
    int refused = 0;            // files the device refused
    int failed = 0;             // files not sent or not taken: a bad entry or download, a bad name
    bool countDiffers = false;  // the server's count is not the number of files it lists
    QStringList notTaken;  // the listed files the device did not take, as the summary names them
};

class OnlineUpdate {
public:
    OnlineUpdate(ComPacket& com, int ctype, UpdateSource& client, OnlineUpdateHooks hooks);

    // Runs the update. The update-information request failing throws UpdateInfoError (cancelled,
    // it ends the run as a cancelled download does); a download
    // failing, or the link failing while a file is announced, throws and ends the run without
    // its summary. A per-file failure is a log line and the run goes on; the run closes with
    // one summary. With dryRun every file is downloaded and checked and none is sent.
    OnlineUpdateSummary run(bool dryRun = false);

private:
    // True when the device took the file (dry run: the file is good).
    bool updateFile(const UpdateFile& f, bool dryRun, OnlineUpdateSummary& sum);
    bool sendFile(const UpdateFile& f, const QByteArray& data, int32_t crc,
                  OnlineUpdateSummary& sum);
    bool askFirst(const UpdateInfo& info, bool dryRun);
    // The update information, or nothing when the user cancelled the request.
    std::optional<UpdateInfo> fetchInfo();
    void closeRun(bool dryRun, OnlineUpdateSummary& sum);
    void log(const char* key, QStringList args = {}) { hooks_.log(Message(key, std::move(args))); }

    ComPacket& com_;
    int ctype_;
    UpdateSource& client_;
    OnlineUpdateHooks hooks_;
};

}  // namespace lumo
