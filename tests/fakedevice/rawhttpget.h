#ifndef RAWHTTPGET_H
#define RAWHTTPGET_H

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QTcpSocket;
class QTimer;

namespace fake {

// Where a GET of the device's player goes.
struct FetchTarget
{
    QHostAddress host;
    quint16 port = 80;
    QByteArray target;      // the request target, exactly as the URL wrote it
};

// "http://<IPv4 address in 127.0.0.0/8>[:<port>]/<target>"; anything else
// (another scheme or host, a name, a blank or a control byte) is refused
// with the reason in `why`.
std::optional<FetchTarget> loopbackHttpTarget(const QByteArray &url, QString *why);

struct FetchResult
{
    int status = 0;         // 0: no valid response
    QByteArray body;
    QString error;          // empty when a whole response arrived
};

// The response in `raw` once it is complete: by Content-Length, chunked, or
// up to the end of a closed connection (`closed`). nullopt: more is needed.
std::optional<FetchResult> parseResponse(const QByteArray &raw, bool closed);

// One GET over a plain socket, the target written byte for byte. Bounded in
// time and size; `done` is called once, unless the object goes first.
class RawHttpGet : public QObject
{
    Q_OBJECT

public:
    static constexpr int TimeoutMs = 10000;
    static constexpr qsizetype MaxResponseBytes = 64 * 1024 * 1024;

    RawHttpGet(const FetchTarget &target, std::function<void(const FetchResult &)> done, QObject *parent = nullptr);

private:
    void onConnected();
    void onReadyRead();
    void onDisconnected();
    void finish(const FetchResult &result);
    void fail(const QString &error);

    FetchTarget m_target;
    std::function<void(const FetchResult &)> m_done;
    QTcpSocket *m_socket;
    QTimer *m_timer;
    QByteArray m_received;
    bool m_finished = false;
};

} // namespace fake

#endif // RAWHTTPGET_H
