/*
 * Walks the command list one request at a time. start() sends the first command, and each
 * on_request_finished() either ends the run or reports the reply on the row given by currentIndex
 * and sends the next command. end() reports the time-out or failure text on the row that stopped
 * the run, then emits finished(). commandThreads keeps each request thread until that thread
 * reports it has finished, so the destructor can stop any that are still running.
 */
#include "qmanufacturetestthread.h"

#include <QThread>

#include "devicerequest.h"
#include "qbrivantohttpcmd.h"
#include "workerthread.h"

namespace {
const QByteArray TimeOutText("TimeOut");
const QByteArray FailText("Fail");
}

QManufactureTestThread::QManufactureTestThread(QStringList commands, QObject *parent)
    : QObject(parent)
    , commands(std::move(commands))
{
}

QManufactureTestThread::~QManufactureTestThread()
{
    // Command threads are children: none may be destroyed while running.
    stopChildThreads(this);
}

void QManufactureTestThread::start()
{
    currentIndex = 0;
    // An empty list finishes at once, with no row reported.
    if (commands.isEmpty()) {
        emit finished();
        return;
    }
    runStep(currentIndex);
}

// A command that goes out successfully continues in on_request_finished(), which the request
// thread calls once its reply is in.
void QManufactureTestThread::runStep(int index)
{
    // A command that cannot go out would leave the run waiting for ever.
    if (!sendCommand(commands.at(index), RequestId))
        end(FailText);
}

QThread *QManufactureTestThread::sendCommand(const QString &command, quint32 id, const QString &localFile)
{
    QThread *thread = sendDeviceRequest(this, deviceCommandUrl(command), id, RequestTimeoutMs, localFile);
    if (thread)
        commandThreads.append(thread);
    return thread;
}

void QManufactureTestThread::end(const QByteArray &content)
{
    emit setResponseContent(currentIndex, content);
    emit finished();
}

void QManufactureTestThread::on_request_finished(quint32 id, int networkError, int result, QByteArray body)
{
    Q_UNUSED(id);
    Q_UNUSED(networkError);
    // The reply is already in hand, so the request's thread can end now.
    if (QObject *command = sender())
        command->thread()->quit();

    switch (result) {
    case QBrivantoHttpCmd::ResultTimeout:
        end(TimeOutText);
        return;
    case QBrivantoHttpCmd::ResultFailed:
        end(FailText);
        return;
    default:
        // Success, and a 404 too: the device's answer is shown and the run goes on.
        emit setResponseContent(currentIndex, body);
        break;
    }
    // With three commands, the reply to row 2 moves currentIndex to 3, which equals the list size,
    // so the run finishes instead of sending more.
    ++currentIndex;
    if (currentIndex < commands.size())
        runStep(currentIndex);
    else
        emit finished();
}

void QManufactureTestThread::on_logger(QString source, QString message)
{
    emit logger(source, message);
}

void QManufactureTestThread::on_http_requset_thread_finished()
{
    // sender() is the request thread, connected by name, which has now ended.
    commandThreads.removeOne(qobject_cast<QThread *>(sender()));
}
