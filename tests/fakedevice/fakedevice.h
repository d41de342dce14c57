#ifndef FAKEDEVICE_H
#define FAKEDEVICE_H

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSslCertificate>
#include <QString>

#include <functional>

class QTcpServer;
class QTcpSocket;

namespace fake {

// One request as it arrived on the wire.
struct Request
{
    QByteArray method;
    QByteArray target;                                  // raw request target, undecoded
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    bool tls = false;
    int clientCertSet = -1;                             // set the peer presented, -1 none

    QByteArray header(const QByteArray &name) const;    // case-insensitive, first match
    QByteArray path() const;                            // target before '?'
    // Raw text after "command=" for httpapi.asp requests, else empty.
    QByteArray command() const;
};

struct Reply
{
    enum Mode {
        Normal,         // status, headers, body
        NoAnswer,       // read the request, never answer, keep the connection
        CloseMidBody,   // announce Content-Length, send half the body, close
        CloseAtOnce,    // close without answering
        Chunked,        // body in chunked transfer coding, no Content-Length
        Paced,          // Content-Length, then the body `pieceBytes` at a time
        Endless         // no length; the body repeated for as long as the peer reads
    };
    // Extra headers replace the device's own of the same name; one with an
    // empty value removes it (e.g. {"Content-Length", ""}: the body then ends
    // with the connection). The device always answers "Connection: close".
    int status = 200;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    // The answer goes out delayMs after the request arrived, even when the
    // peer has given up by then (it then goes into a closed connection).
    int delayMs = 0;
    Mode mode = Normal;
    // When set, the body is streamed from this file instead of `body`.
    QString filePath;
    // Paced and Endless: one piece every pieceIntervalMs; with an interval
    // of 0 as fast as the peer takes them.
    int pieceBytes = 0;
    int pieceIntervalMs = 0;

    static Reply ok(const QByteArray &body) { Reply r; r.body = body; return r; }
    static Reply withStatus(int status, const QByteArray &body = QByteArray())
    { Reply r; r.status = status; r.body = body; return r; }
    static Reply silent() { Reply r; r.mode = NoAnswer; return r; }
    static Reply paced(const QByteArray &body, int pieceBytes, int intervalMs)
    { Reply r; r.body = body; r.mode = Paced; r.pieceBytes = pieceBytes; r.pieceIntervalMs = intervalMs; return r; }
    static Reply endless(const QByteArray &pattern, int pieceBytes, int intervalMs)
    { Reply r = paced(pattern, pieceBytes, intervalMs); r.mode = Endless; return r; }
};

using Handler = std::function<Reply(const Request &)>;

// Throwaway PKI generated with the openssl program at test run time.
struct TestPki
{
    QString dir;
    QString caCert;
    QString serverCert, serverKey;
    // Other certificates for the same server key, naming no address as a
    // device's do: one signed by the CA but expired, one signed by itself.
    QString expiredServerCert, selfSignedServerCert;
    QString clientCert[2], clientKey[2];    // set 1's certificate file holds two certificates
    bool generate(const QString &directory, QString *error = nullptr);
};

// The device on one loopback address: HTTP 80 and HTTPS 443 command
// interface, /data/ files, the multipart upload handler. Runs in the thread
// that creates it; handlers run there too. Further sides of the same device
// (other TCP ports) are classes of their own in this folder, made with
// address(); behaviour of a feature is a helper that installs handlers.
// Every connection is answered once and then closed, as the tool asks.
class FakeDevice : public QObject
{
    Q_OBJECT

public:
    enum CertPolicy { AcceptNone = -2, AcceptAny = -1, AcceptSet0 = 0, AcceptSet1 = 1 };

    explicit FakeDevice(const QHostAddress &address, QObject *parent = nullptr);
    ~FakeDevice() override;

    // Binds ports 80 and 443 (HTTPS only when a PKI is given).
    bool start(const TestPki *pki, QString *error = nullptr);
    QHostAddress address() const { return m_address; }

    // Sides
    void setHttpEnabled(bool enabled);
    void setHttpsCertPolicy(CertPolicy policy);

    // Script: the command handler whose key is the longest prefix of the
    // command text wins; exact path handlers serve anything else.
    void setCommandReply(const QByteArray &commandPrefix, const Reply &reply);
    void setCommandHandler(const QByteArray &commandPrefix, Handler handler);
    void setPathHandler(const QByteArray &path, Handler handler);
    void setDataFile(const QByteArray &name, const QByteArray &content);   // served at /data/<name>
    // Files of this folder are served at /data/<name>, streamed, after the
    // data files; names that would leave the folder are refused.
    void setDataDirectory(const QString &directory) { m_dataDirectory = directory; }
    void clearScript();

    // What arrived
    QList<Request> requests() const { return m_requests; }
    QList<QByteArray> commands() const;                 // command texts in arrival order
    QByteArray lastUploadName() const { return m_uploadName; }
    // Cut out of the request body only when asked for.
    QByteArray lastUploadData() const { return m_uploadBody.mid(m_uploadOffset, m_uploadSize); }
    void clearRequests() { m_requests.clear(); }

signals:
    void requestReceived(const fake::Request &request);

private:
    friend class FakeDeviceConnection;
    Reply answer(const Request &request);
    Reply receive(const Request &request);       // records, announces, answers
    Reply uploadAnswer(const Request &request);
    Reply dataAnswer(const Request &request);
    bool listenHttp(QString *error);
    void acceptHttp();
    void acceptHttps();
    int certificateSet(const QSslCertificate &peer) const;
    bool accepts(int certSet) const;

    QHostAddress m_address;
    QTcpServer *m_http = nullptr;
    QTcpServer *m_https = nullptr;
    bool m_httpEnabled = true;
    CertPolicy m_certPolicy = AcceptAny;
    QHash<QByteArray, Handler> m_commands;
    QHash<QByteArray, Handler> m_paths;
    QHash<QByteArray, QByteArray> m_dataFiles;
    QString m_dataDirectory;
    QSslCertificate m_clientCerts[2];
    bool m_started = false;
    QList<Request> m_requests;
    QByteArray m_uploadName;
    // The last upload's request body (shared, not copied) and where its part lies in it.
    QByteArray m_uploadBody;
    qsizetype m_uploadOffset = 0;
    qsizetype m_uploadSize = 0;
};

} // namespace fake

#endif // FAKEDEVICE_H
