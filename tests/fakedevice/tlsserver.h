#ifndef TLSSERVER_H
#define TLSSERVER_H

#include <QSslConfiguration>
#include <QTcpServer>

namespace fake {

// Hands out QSslSockets whose server handshake has already begun. Peers
// are asked for a client certificate but not required to present one: the
// device itself decides whom it answers.
class TlsServer : public QTcpServer
{
    Q_OBJECT

public:
    explicit TlsServer(const QSslConfiguration &configuration, QObject *parent = nullptr);

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    QSslConfiguration m_configuration;
};

} // namespace fake

#endif // TLSSERVER_H
