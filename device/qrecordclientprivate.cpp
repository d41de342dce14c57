#include "qrecordclientprivate.h"

#include <QTcpSocket>

QRecordClientPrivate::QRecordClientPrivate(QObject *parent)
    : QObject(parent)
{
}

QRecordClientPrivate::~QRecordClientPrivate()
{
    if (socket) {
        // Closing emits disconnected(); nothing may reach the client now.
        socket->disconnect();
        delete socket;
    }
}
