#ifndef SOCKETPAIR_H
#define SOCKETPAIR_H

#include <QDeadlineTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>

// Two connected loopback sockets in the test's thread: the server side for
// the code under test, the client side to read what went on the wire.
class SocketPair
{
public:
    static constexpr int ConnectWaitMs = 5000;

    SocketPair()
    {
        if (!server.listen(QHostAddress::LocalHost, 0))
            return;
        client.connectToHost(QHostAddress::LocalHost, server.serverPort());
        if (!client.waitForConnected(ConnectWaitMs) || !server.waitForNewConnection(ConnectWaitMs))
            return;
        serverSide.reset(server.nextPendingConnection());
        serverSide->setParent(nullptr);
    }
    bool isValid() const { return serverSide && client.state() == QAbstractSocket::ConnectedState; }

    // Everything that arrives within the time, or until the server side closes.
    QByteArray readAll(int milliseconds = 300)
    {
        QByteArray data;
        QDeadlineTimer deadline(milliseconds);
        while (!deadline.hasExpired()) {
            if (serverSide)
                serverSide->flush();
            client.waitForReadyRead(20);
            data += client.readAll();
            if (client.state() != QAbstractSocket::ConnectedState)
                break;
        }
        return data + client.readAll();
    }

    QTcpServer server;
    QTcpSocket client;
    std::unique_ptr<QTcpSocket> serverSide;
};

#endif // SOCKETPAIR_H
