/*
 * Plays the device's player through Play, Stop and Status command handlers on a FakeDevice. A Play
 * command decodes its hex argument into a list URL and records a Play. After the scripted reply
 * and its delay, it fetches that list and then each of its lines in turn with RawHttpGet,
 * recording every fetch. The play ends when the list runs out, a fetch is refused, the list is
 * rejected, time runs out, or Stop or another Play arrives. m_generation disarms timers that
 * belong to an ended play.
 */
#include "fakeplayerdevice.h"

#include <QPointer>
#include <QTimer>

#include "rawhttpget.h"

namespace fake {

namespace {
// Accepts only non-empty, even-length text of 0-9 and A-F; "1f" fails for its lower-case letter.
bool isUpperHex(const QByteArray &text)
{
    if (text.isEmpty() || text.size() % 2 != 0)
        return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}
}

FakePlayerDevice::FakePlayerDevice(FakeDevice *device, QObject *parent)
    : QObject(parent)
    , m_device(device)
{
    install();
}

FakePlayerDevice::~FakePlayerDevice()
{
    // Deletes a fetch still under way.
    delete m_get;
}

// Wraps the word in a JSON object as a 200 reply.
Reply FakePlayerDevice::status(const QByteArray &word)
{
    return Reply::ok("{\"status\":\"" + word + "\"}");
}

// Gives the raw argument of each play in order, malformed ones included.
QList<QByteArray> FakePlayerDevice::hexes() const
{
    QList<QByteArray> result;
    for (const Play &play : m_plays)
        result << play.hex;
    return result;
}

void FakePlayerDevice::clearEndedPlays()
{
    // The play under way, if any, is the last one and stays.
    if (m_fetching)
        m_plays = m_plays.mid(m_plays.size() - 1);
    else
        m_plays.clear();
}

void FakePlayerDevice::install()
{
    // The device may outlive this object: a handler left behind answers 404.
    QPointer<FakePlayerDevice> self(this);
    m_device->setCommandHandler(PlayCommand, [self](const Request &request) {
        return self ? self->onPlay(request) : Reply::withStatus(404, "gone");
    });
    m_device->setCommandHandler(StopCommand, [self](const Request &) {
        return self ? self->onStop() : Reply::withStatus(404, "gone");
    });
    m_device->setCommandHandler(StatusCommand, [self](const Request &) {
        return self ? self->onStatus() : Reply::withStatus(404, "gone");
    });
}

Reply FakePlayerDevice::onPlay(const Request &request)
{
    // A new play ends the one under way as aborted first.
    if (m_fetching)
        endPlay(true);
    Play play;
    QByteArray argument = request.command().mid(qstrlen(PlayCommand));
    if (argument.endsWith(PlaySuffix)) {
        argument.chop(qstrlen(PlaySuffix));
        play.hex = argument;
        if (isUpperHex(argument))
            play.url = QByteArray::fromHex(argument);
        else
            play.problem = QStringLiteral("not upper-case hex text");
    } else {
        play.hex = argument;
        play.problem = QStringLiteral("the command does not end with \":0\"");
    }
    m_plays << play;
    emit playRequested();
    // A malformed play is recorded and answered 400 but starts no fetch.
    if (!play.problem.isEmpty())
        return Reply::withStatus(400, play.problem.toUtf8());

    const Reply reply = m_playReply;
    // A scripted non-200 reply is recorded and returned without starting any fetch.
    if (reply.status != 200)
        return reply;
    // Once the answer is out, as a device starts its player after replying.
    const int generation = ++m_generation;
    m_fetching = true;
    m_listFetched = false;
    m_pending = {play.url};
    // The first timer starts fetching; the second aborts the play MaxPlayMs later. Both do nothing
    // once the generation has moved on.
    QTimer::singleShot(reply.delayMs, this, [this, generation] {
        if (generation == m_generation && m_fetching)
            fetchNext();
    });
    QTimer::singleShot(reply.delayMs + MaxPlayMs, this, [this, generation] {
        if (generation == m_generation && m_fetching)
            endPlay(true, QStringLiteral("the list took longer than %1 ms").arg(MaxPlayMs));
    });
    return reply;
}

Reply FakePlayerDevice::onStop()
{
    ++m_stops;
    if (m_fetching)
        endPlay(true);
    return m_stopReply;
}

Reply FakePlayerDevice::onStatus()
{
    ++m_statusRequests;
    // Scripted status replies are used one per request, then the answer falls back to the current
    // state.
    if (!m_statusScript.isEmpty())
        return m_statusScript.takeFirst();
    return status(m_fetching ? "play" : "stop");
}

void FakePlayerDevice::fetchNext()
{
    // Nothing is left to fetch, so the play ends normally.
    if (m_pending.isEmpty()) {
        endPlay(false);
        return;
    }
    Fetch fetch;
    fetch.url = m_pending.takeFirst();
    QString why;
    const std::optional<FetchTarget> target = loopbackHttpTarget(fetch.url, &why);
    // A refused URL is recorded as a fetch carrying the reason, and the play aborts with that
    // reason as its problem.
    if (!target) {
        fetch.error = why;
        m_plays.last().fetches << fetch;
        endPlay(true, QStringLiteral("refused to fetch %1: %2").arg(QString::fromLatin1(fetch.url), why));
        return;
    }
    fetch.target = target->target;
    // m_get holds the one GET in flight; the callback carries its own copy of the fetch record.
    m_get = new RawHttpGet(*target, [this, fetch](const FetchResult &result) { onFetched(fetch, result); }, this);
}

void FakePlayerDevice::onFetched(const Fetch &request, const FetchResult &result)
{
    if (m_get)
        m_get->deleteLater();
    m_get = nullptr;
    Fetch fetch = request;
    fetch.status = result.status;
    fetch.body = result.body;
    fetch.error = result.error;
    m_plays.last().fetches << fetch;

    // Only the first fetch is the list. It must be a 200 without error and within MaxListBytes; LF
    // or CRLF lines are split, blank lines skipped, and the entry count checked. Later fetches are
    // recorded whatever their outcome.
    if (!m_listFetched) {
        m_listFetched = true;
        if (fetch.status != 200 || !fetch.error.isEmpty()) {
            endPlay(true, QStringLiteral("the list could not be fetched"));
            return;
        }
        if (fetch.body.size() > MaxListBytes) {
            endPlay(true, QStringLiteral("the list is larger than %1 bytes").arg(MaxListBytes));
            return;
        }
        for (QByteArray line : fetch.body.split('\n')) {
            if (line.endsWith('\r'))
                line.chop(1);
            if (!line.isEmpty())
                m_pending << line;
        }
        if (m_pending.size() > MaxEntries) {
            endPlay(true, QStringLiteral("the list has more than %1 entries").arg(MaxEntries));
            return;
        }
    }
    fetchNext();
}

// A problem marks the play neither finished nor aborted, for example a timeout. Stop gives
// aborted. onFetched clears m_get before it can get here, so the delete never hits a fetch already
// queued for deleteLater.
void FakePlayerDevice::endPlay(bool aborted, const QString &problem)
{
    delete m_get;
    m_get = nullptr;
    m_pending.clear();
    m_fetching = false;
    ++m_generation;
    if (!m_plays.isEmpty()) {
        Play &play = m_plays.last();
        play.finished = !aborted;
        play.aborted = aborted && problem.isEmpty();
        if (!problem.isEmpty())
            play.problem = problem;
    }
    emit playEnded();
}

} // namespace fake
