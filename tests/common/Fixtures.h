#pragma once

#include "records/HorseRec.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <thread>
#include <vector>

// A card with the given horse name; the other fields hold `owner` in
// OwnerName and are blank otherwise.
HorseRec makeCard(const QString &name, const QString &owner = QString());

// Writes KF.DAT in `dir` with one card per name (an empty name gives a
// blank-named card). `dir` ends with a separator or not.
void writeCards(const QString &dir, const QStringList &names);
void writeRecords(const QString &dir, const std::vector<HorseRec> &cards,
                  const QString &fileName = QStringLiteral("KF.DAT"));

QByteArray readFile(const QString &path);
void writeFile(const QString &path, const QByteArray &bytes);

// The horse names stored in a KF.DAT image, trailing spaces removed.
QStringList namesIn(const QByteArray &kfDat);

// Puts something that is not a regular file at `path`: "fifo" (a named
// pipe), "folder", "device" (a link to /dev/null) or "socket" (a bound Unix
// socket, left unlistened). False when it cannot.
bool makeSpecialFile(const QString &path, const QString &kind);

// Guards a test against a read-only open of a named pipe that waits for a
// writer: once `afterMs` have passed, it opens the pipe's writing end for a
// moment whenever a reader waits, so that such an open returns (and the test
// fails on what it got) instead of hanging. fired() says whether it had to.
class PipeWatchdog
{
public:
    explicit PipeWatchdog(const QString &fifo, int afterMs = 2000);
    ~PipeWatchdog();
    PipeWatchdog(const PipeWatchdog &) = delete;
    PipeWatchdog &operator=(const PipeWatchdog &) = delete;

    bool fired() const { return m_fired; }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_fired{false};
    std::thread m_thread;
};
