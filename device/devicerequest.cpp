/*
 * Builds device URLs from the program-wide address and scheme settings and sends each HTTP command
 * through a QBrivantoHttpCmd running in a thread of its own, with `receiver` getting the replies.
 * Every sender goes through prepareCommand, which creates the command, starts its thread and sets
 * a certificate set, and then sends one request. When a request cannot start, the thread is quit
 * and waited for, and the sender gets nullptr. Only sendDeviceRequestWithCertificate connects the
 * reply to the thread's quit; threads from the other senders keep running until someone quits
 * them.
 */
#include "devicerequest.h"

#include "globalvalue.h"
#include "qbrivantohttpcmd.h"

#include <QDebug>
#include <QThread>

namespace {

QString deviceBaseUrl()
{
    const bool plainHttp = getGlobalValue(KeyUseHttp).toBool();
    return QStringLiteral("%1://%2/")
        .arg(plainHttp ? QStringLiteral("http") : QStringLiteral("https"),
             getGlobalValue(KeyDeviceAddress).toString());
}

// Steps 1-3 of every sender: a command object in a running thread of its own,
// with the certificate set the connect probe settled on.
QBrivantoHttpCmd *prepareCommand(QObject *receiver, QThread **thread, int certIndex)
{
    auto *cmd = new QBrivantoHttpCmd;
    *thread = cmd->startThread(receiver);
    cmd->setCertIndex(certIndex);
    return cmd;
}

QBrivantoHttpCmd *prepareCommand(QObject *receiver, QThread **thread)
{
    // KeyCertIndex is read as unsigned and narrowed to int; an unset key gives 0.
    return prepareCommand(receiver, thread, int(getGlobalValue(KeyCertIndex).toUInt()));
}

} // namespace

QString deviceCommandUrl(const QString &command)
{
    return deviceCommandUrl(getGlobalValue(KeyDeviceAddress).toString(), !getGlobalValue(KeyUseHttp).toBool(),
                            command);
}

QString deviceDataUrl(const QString &fileName)
{
    return deviceBaseUrl() + QStringLiteral("data/") + fileName;
}

QString deviceUrl(const QString &path)
{
    return deviceBaseUrl() + path;
}

QString deviceCommandUrl(const QString &host, bool https, const QString &command)
{
    // Plain concatenation: QString::arg would also expand "%1" inside the command.
    return (https ? QStringLiteral("https://") : QStringLiteral("http://")) + host
        + QStringLiteral("/httpapi.asp?command=") + command;
}

QBrivantoHttpCmd *startDeviceRequest(QObject *receiver, const QString &url, quint32 id, quint32 timeoutMs,
                                     const QString &localFile, QThread **thread)
{
    QBrivantoHttpCmd *cmd = prepareCommand(receiver, thread);
    // An empty localFile keeps the reply in memory; otherwise the reply is written to that file.
    const bool started = localFile.isEmpty()
        ? cmd->requestHttpContent(url, id, timeoutMs, false)
        : cmd->requestHttpContentToFile(url, id, localFile, timeoutMs, false);
    if (!started) {
        // The thread's end deletes the command object. Its loop holds
        // nothing, so waiting is immediate, and the receiver can never
        // destroy it while it still runs.
        (*thread)->quit();
        (*thread)->wait();
        *thread = nullptr;
        return nullptr;
    }
    return cmd;
}

QThread *sendDeviceRequest(QObject *receiver, const QString &url, quint32 id, quint32 timeoutMs,
                           const QString &localFile)
{
    QThread *thread = nullptr;
    startDeviceRequest(receiver, url, id, timeoutMs, localFile, &thread);
    return thread;
}

QThread *sendDeviceRequestWithCertificate(QObject *receiver, const QString &url, quint32 id, quint32 timeoutMs,
                                          int certIndex)
{
    QThread *thread = nullptr;
    QBrivantoHttpCmd *cmd = prepareCommand(receiver, &thread, certIndex);
    // DirectConnection runs quit in whichever thread emits request_finished, which is allowed
    // because QThread::quit can be called from any thread.
    QObject::connect(cmd, &QBrivantoHttpCmd::request_finished, thread, &QThread::quit, Qt::DirectConnection);
    // A plain request is never refused.
    cmd->requestHttpContent(url, id, timeoutMs, false);
    return thread;
}

QThread *uploadToDevice(QObject *receiver, const QString &url, const QString &localFile, quint32 id,
                        quint32 timeoutMs)
{
    QThread *thread = nullptr;
    QBrivantoHttpCmd *cmd = prepareCommand(receiver, &thread);
    if (!cmd->uploadContentToHttp(url, localFile, id, timeoutMs)) {
        thread->quit();
        thread->wait();
        return nullptr;
    }
    return thread;
}

void logThreadRunning(const QThread *thread)
{
    // The pointer value in upper-case hex, left-padded with zeros to at least 8 digits: 0x1a2b
    // prints as "Thread:00001A2B running", and a longer value keeps all of its digits.
    const QString address =
        QString::number(quintptr(thread), 16).toUpper().rightJustified(8, QLatin1Char('0'));
    qDebug().noquote() << QStringLiteral("Thread:%1 running").arg(address);
}
