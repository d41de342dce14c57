#include "tlsserver.h"

#include <QSslSocket>

namespace fake {

TlsServer::TlsServer(const QSslConfiguration &configuration, QObject *parent)
    : QTcpServer(parent)
    , m_configuration(configuration)
{
}

void TlsServer::incomingConnection(qintptr socketDescriptor)
{
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        delete socket;
        return;
    }
    socket->setSslConfiguration(m_configuration);
    // Which certificate the peer showed is judged after the handshake, so
    // one that does not chain to the test CA must not end it here.
    connect(socket, &QSslSocket::sslErrors, socket, [socket](const QList<QSslError> &) {
        socket->ignoreSslErrors();
    });
    addPendingConnection(socket);
    socket->startServerEncryption();
}

} // namespace fake
