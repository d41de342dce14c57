/*
 * Implements the scriptable HTTP and HTTPS side of the fake device. start() binds the plain
 * listener and, when a PKI is given, a TLS listener that asks for client certificates but does not
 * demand them. Each accepted socket is handed to a new FakeDeviceConnection. receive() is the
 * entry point for a parsed request: it records the request and signals it before answer() routes
 * it. Routing tries command handlers by longest prefix, then the upload path, exact path handlers,
 * the unknown-command reply, and /data/ files from memory or a folder; anything left gets 404.
 */
#include "fakedevice.h"

#include <QDir>
#include <QFileInfo>
#include <QSslKey>
#include <QTcpServer>
#include <QTcpSocket>

#include "fakedeviceconnection.h"
#include "requestreader.h"
#include "tlsserver.h"

namespace fake {

namespace {
constexpr quint16 HttpPort = 80;
constexpr quint16 HttpsPort = 443;
// Only this exact path carries commands. The query must begin directly with "command=", so
// "?x=1&command=..." is not read as a command.
const QByteArray CommandPath("/httpapi.asp");
const QByteArray CommandKey("command=");
const QByteArray DataPrefix("/data/");
const QByteArray UploadPath("/cgi-bin/upload.cgi");
const QByteArray UploadPart("sendfile");
// What the device answers a command that no script knows. It still answers
// 200, as a device does for a command its firmware lacks; the text is the
// device's own refusal word.
const QByteArray UnknownCommandBody("unknown command");

// Path handler keys are stored with a leading slash, so "data" and "/data" both match what
// Request::path() returns.
QByteArray withLeadingSlash(const QByteArray &path)
{
    return path.startsWith('/') ? path : '/' + path;
}

QString listenError(const QHostAddress &address, quint16 port, const QTcpServer &server)
{
    return QStringLiteral("cannot listen on %1:%2: %3%4")
        .arg(address.toString())
        .arg(port)
        .arg(server.errorString(),
             port < 1024 ? QStringLiteral(" (ports below 1024 need root)") : QString());
}
}

QByteArray Request::header(const QByteArray &name) const
{
    // A missing header and a header with an empty value both return an empty array, so callers
    // cannot tell the two apart.
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return QByteArray();
}

QByteArray Request::path() const
{
    // For "/httpapi.asp?command=x" the path is "/httpapi.asp". A target without '?' is its own
    // path.
    const qsizetype q = target.indexOf('?');
    return q < 0 ? target : target.left(q);
}

QByteArray Request::command() const
{
    // Example: "/httpapi.asp?command=getStatusEx" yields "getStatusEx". The text is not
    // percent-decoded, so handlers that need decoded text decode it themselves.
    if (path() != CommandPath)
        return QByteArray();
    const qsizetype q = target.indexOf('?');
    if (q >= 0 && target.mid(q + 1).startsWith(CommandKey))
        return target.mid(q + 1 + CommandKey.size());
    // A form POST carries the query as its body.
    if (q < 0 && method == "POST" && body.startsWith(CommandKey))
        return body.mid(CommandKey.size());
    return QByteArray();
}

FakeDevice::FakeDevice(const QHostAddress &address, QObject *parent)
    : QObject(parent)
    , m_address(address)
{
}

FakeDevice::~FakeDevice() = default;

bool FakeDevice::start(const TestPki *pki, QString *error)
{
    // A second start would try to bind the same ports again, so it fails before touching any
    // listener.
    if (m_started) {
        if (error)
            *error = QStringLiteral("already started");
        return false;
    }
    // HTTPS without TLS support is refused before port 80 is bound, so there is nothing to undo.
    if (!QSslSocket::supportsSsl() && pki) {
        if (error)
            *error = QStringLiteral("no TLS support in this Qt build");
        return false;
    }
    // With HTTP disabled before start, port 80 stays unbound and m_http stays null.
    if (m_httpEnabled && !listenHttp(error))
        return false;
    if (pki) {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        const QList<QSslCertificate> server = QSslCertificate::fromPath(pki->serverCert);
        QFile keyFile(pki->serverKey);
        // An unreadable key file gives an empty array and so a null key. The check below then
        // fails, rather than the server starting without a key.
        const QSslKey key(keyFile.open(QIODevice::ReadOnly) ? keyFile.readAll() : QByteArray(), QSsl::Rsa);
        const QList<QSslCertificate> ca = QSslCertificate::fromPath(pki->caCert);
        if (server.isEmpty() || key.isNull() || ca.isEmpty()) {
            if (error)
                *error = QStringLiteral("cannot read the test PKI in %1").arg(pki->dir);
            // The HTTP listener bound above is deleted, so a failed start leaves no port open and
            // start() can be tried again.
            delete m_http;
            m_http = nullptr;
            return false;
        }
        // Only the first certificate of each client file is kept. A missing file leaves a null
        // entry, which certificateSet() never matches, so that set can never be accepted.
        for (int i = 0; i < 2; ++i) {
            const QList<QSslCertificate> set = QSslCertificate::fromPath(pki->clientCert[i]);
            m_clientCerts[i] = set.isEmpty() ? QSslCertificate() : set.first();
        }
        config.setLocalCertificate(server.first());
        config.setPrivateKey(key);
        config.setCaCertificates(ca);
        // QueryPeer requests a client certificate but lets the handshake finish without one. Any
        // refusal is left to the certificate policy.
        config.setPeerVerifyMode(QSslSocket::QueryPeer);
        config.setProtocol(QSsl::SecureProtocols);
        auto *https = new TlsServer(config, this);
        if (!https->listen(m_address, HttpsPort)) {
            if (error)
                *error = listenError(m_address, HttpsPort, *https);
            delete https;
            delete m_http;
            m_http = nullptr;
            return false;
        }
        connect(https, &QTcpServer::newConnection, this, &FakeDevice::acceptHttps);
        m_https = https;
    }
    // This is set only once every listener is bound. Until then setHttpEnabled() just records the
    // wish.
    m_started = true;
    return true;
}

bool FakeDevice::listenHttp(QString *error)
{
    auto *http = new QTcpServer(this);
    if (!http->listen(m_address, HttpPort)) {
        if (error)
            *error = listenError(m_address, HttpPort, *http);
        delete http;
        return false;
    }
    connect(http, &QTcpServer::newConnection, this, &FakeDevice::acceptHttp);
    m_http = http;
    return true;
}

void FakeDevice::setHttpEnabled(bool enabled)
{
    m_httpEnabled = enabled;
    if (!m_started)
        return;
    // A device without plain HTTP refuses the connection outright.
    if (!enabled) {
        delete m_http;
        m_http = nullptr;
    } else if (!m_http) {
        QString error;
        if (!listenHttp(&error))
            qWarning("FakeDevice: %s", qPrintable(error));
    }
}

void FakeDevice::setHttpsCertPolicy(CertPolicy policy)
{
    m_certPolicy = policy;
}

void FakeDevice::setCommandReply(const QByteArray &commandPrefix, const Reply &reply)
{
    // The reply is copied into the lambda, so later changes to the caller's Reply do not reach the
    // script. A second call with the same prefix replaces the first.
    m_commands.insert(commandPrefix, [reply](const Request &) { return reply; });
}

void FakeDevice::setCommandHandler(const QByteArray &commandPrefix, Handler handler)
{
    m_commands.insert(commandPrefix, std::move(handler));
}

void FakeDevice::setPathHandler(const QByteArray &path, Handler handler)
{
    m_paths.insert(withLeadingSlash(path), std::move(handler));
}

void FakeDevice::setDataFile(const QByteArray &name, const QByteArray &content)
{
    m_dataFiles.insert(name, content);
}

void FakeDevice::clearScript()
{
    m_commands.clear();
    m_paths.clear();
    m_dataFiles.clear();
}

// Requests to other paths, and command requests whose text is empty, are skipped.
QList<QByteArray> FakeDevice::commands() const
{
    QList<QByteArray> result;
    for (const Request &r : m_requests) {
        const QByteArray c = r.command();
        if (!c.isEmpty())
            result.append(c);
    }
    return result;
}

void FakeDevice::acceptHttp()
{
    // m_http is checked on each pass because setHttpEnabled(false) can delete it. The connection
    // objects are not stored here.
    while (m_http && m_http->hasPendingConnections())
        new FakeDeviceConnection(this, m_http->nextPendingConnection(), false);
}

void FakeDevice::acceptHttps()
{
    while (m_https->hasPendingConnections())
        new FakeDeviceConnection(this, m_https->nextPendingConnection(), true);
}

// A peer belongs to a set only if it equals the certificate kept for that set. No certificate, or
// an unknown one, gives -1.
int FakeDevice::certificateSet(const QSslCertificate &peer) const
{
    if (peer.isNull())
        return -1;
    for (int i = 0; i < 2; ++i) {
        if (!m_clientCerts[i].isNull() && peer == m_clientCerts[i])
            return i;
    }
    return -1;
}

bool FakeDevice::accepts(int certSet) const
{
    switch (m_certPolicy) {
    case AcceptAny:
        return true;
    case AcceptNone:
        return false;
    case AcceptSet0:
    case AcceptSet1:
        // AcceptSet0 and AcceptSet1 have the values 0 and 1, the indexes certificateSet() returns,
        // so the cast compares against the set index directly. A value of -1 never matches them.
        return certSet == int(m_certPolicy);
    }
    return false;
}

Reply FakeDevice::receive(const Request &request)
{
    // The request is recorded and announced before it is answered, so a requestReceived slot can
    // rescript the device and have the new script answer this very request.
    m_requests.append(request);
    emit requestReceived(request);
    return answer(request);
}

Reply FakeDevice::answer(const Request &request)
{
    const QByteArray path = request.path();
    if (path == CommandPath) {
        const QByteArray command = request.command();
        // Example: with both "setPlayerCmd:" and "setPlayerCmd:vol:" scripted,
        // "setPlayerCmd:vol:30" picks the longer key. An empty key matches every command.
        qsizetype best = -1;
        Handler handler;
        for (auto it = m_commands.cbegin(); it != m_commands.cend(); ++it) {
            if (command.startsWith(it.key()) && it.key().size() > best) {
                best = it.key().size();
                handler = it.value();
            }
        }
        // A command with no matching handler falls through, so a path handler for /httpapi.asp can
        // still answer it.
        if (handler)
            return handler(request);
    }
    // The upload path is handled before the path handlers, so the part is recorded even when a
    // handler for that path is installed.
    if (path == UploadPath && request.method == "POST")
        return uploadAnswer(request);
    if (const auto it = m_paths.constFind(path); it != m_paths.cend())
        return Handler(it.value())(request);   // a handler may rescript the device
    // An unscripted command gets status 200 with the refusal text, not a 404.
    if (path == CommandPath)
        return Reply::ok(UnknownCommandBody);
    if (path.startsWith(DataPrefix))
        return dataAnswer(request);
    return Reply::withStatus(404, "not found");
}

Reply FakeDevice::uploadAnswer(const Request &request)
{
    const auto part = findFormPart(request.body, multipartBoundary(request.header("Content-Type")), UploadPart);
    // When no sendfile part is found, the previous upload's record is left as it was.
    if (part) {
        // An image of hundreds of MiB: copying it here would make the device,
        // not the client, the limit of an upload's speed.
        m_uploadName = part->fileName;
        m_uploadBody = request.body;
        m_uploadOffset = part->offset;
        m_uploadSize = part->size;
    }
    // A scripted upload handler runs after the part is recorded and decides the reply itself.
    if (const auto it = m_paths.constFind(UploadPath); it != m_paths.cend())
        return Handler(it.value())(request);   // a handler may rescript the device
    return part ? Reply::ok("OK") : Reply::withStatus(400, "no sendfile part");
}

Reply FakeDevice::dataAnswer(const Request &request)
{
    // In-memory names are matched against the raw, still percent-encoded text. Only the folder
    // lookup below decodes it.
    const QByteArray name = request.path().mid(DataPrefix.size());
    if (const auto it = m_dataFiles.constFind(name); it != m_dataFiles.cend())
        return Reply::ok(it.value());
    if (!m_dataDirectory.isEmpty()) {
        // Decoding comes first, so that an encoded slash or ".." is checked in its decoded form.
        const QString fileName = QString::fromUtf8(QByteArray::fromPercentEncoding(name));
        // The name comes from the peer: it must name a file directly inside the folder.
        if (!fileName.isEmpty() && !fileName.contains(QLatin1Char('/')) && !fileName.contains(QLatin1Char('\\'))
            && fileName != QLatin1String("..") && fileName != QLatin1String(".")) {
            const QFileInfo info(QDir(m_dataDirectory).filePath(fileName));
            if (info.isFile() && info.isReadable()) {
                // The reply has no body, only a file path, so the file is streamed rather than
                // read here. Content-Type is set explicitly for it.
                Reply r;
                r.filePath = info.filePath();
                r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/octet-stream")));
                return r;
            }
        }
    }
    return Reply::withStatus(404, "not found");
}

} // namespace fake
