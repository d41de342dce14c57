#ifndef FAKEPLAYERDEVICE_H
#define FAKEPLAYERDEVICE_H

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include "fakedevice.h"

namespace fake {

class RawHttpGet;
struct FetchResult;

// The player side of a FakeDevice: told to play a list by its URL in hex,
// it answers, then fetches the list and every file it names, in order, from
// the PC over plain sockets, as a device's player would. Its status reads
// "play" while it fetches and "stop" afterwards, unless a script says
// otherwise. Only http:// URLs to 127.0.0.0/8 are fetched, within bounds of
// time, size and entries.
class FakePlayerDevice : public QObject
{
    Q_OBJECT

public:
    // Wire names
    static constexpr char PlayCommand[] = "setPlayerCmd:hex_playlist:";
    static constexpr char PlaySuffix[] = ":0";
    static constexpr char StopCommand[] = "setPlayerCmd:stop";
    static constexpr char StatusCommand[] = "getPlayerStatus";

    // Bounds of one play
    static constexpr int MaxEntries = 64;
    static constexpr qsizetype MaxListBytes = 64 * 1024;
    static constexpr int MaxPlayMs = 30000;

    struct Fetch
    {
        QByteArray url;         // as the list (or the command) wrote it
        QByteArray target;      // the request target that went out
        int status = 0;
        QByteArray body;
        QString error;
    };
    struct Play
    {
        QByteArray hex;         // as the command carried it
        QByteArray url;         // decoded here, not by the tool's routine
        QString problem;        // why the command or a URL was refused
        QList<Fetch> fetches;   // the list first, then its entries
        bool finished = false;
        bool aborted = false;   // by a stop command or a later play
    };

    explicit FakePlayerDevice(FakeDevice *device, QObject *parent = nullptr);
    ~FakePlayerDevice() override;

    // Script. A refused play reply (status not 200) fetches nothing.
    void setPlayReply(const Reply &reply) { m_playReply = reply; }
    void setStopReply(const Reply &reply) { m_stopReply = reply; }
    // Answers to the status command, in order; once used up the device
    // answers from its own state.
    void setStatusScript(const QList<Reply> &replies) { m_statusScript = replies; }
    static Reply status(const QByteArray &word);

    // What happened
    QList<Play> plays() const { return m_plays; }
    // Forgets the plays that have ended, e.g. in a long run after each playEnded().
    void clearEndedPlays();
    QList<QByteArray> hexes() const;
    bool fetching() const { return m_fetching; }
    int stopCommands() const { return m_stops; }
    int statusRequests() const { return m_statusRequests; }

signals:
    void playRequested();
    void playEnded();

private:
    void install();
    Reply onPlay(const Request &request);
    Reply onStop();
    Reply onStatus();
    void fetchNext();
    void onFetched(const Fetch &request, const FetchResult &result);
    void endPlay(bool aborted, const QString &problem = QString());

    FakeDevice *m_device;
    Reply m_playReply = Reply::ok("OK");
    Reply m_stopReply = Reply::ok("OK");
    QList<Reply> m_statusScript;

    QList<Play> m_plays;
    bool m_fetching = false;
    int m_stops = 0;
    int m_statusRequests = 0;

    // The play under way
    QList<QByteArray> m_pending;
    bool m_listFetched = false;
    QPointer<RawHttpGet> m_get;
    int m_generation = 0;
};

} // namespace fake

#endif // FAKEPLAYERDEVICE_H
