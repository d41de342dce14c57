#ifndef QMANUFACTURETESTTHREAD_H
#define QMANUFACTURETESTTHREAD_H

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include "invokestart.h"

class QThread;

// Runs the manufacture test: sends its commands one after the other, each
// only once the previous one is answered, and reports every reply with the
// row of its command. The first time-out or failure ends the run. Lives in
// a thread of its own; the receiver of finished() quits that thread.
class QManufactureTestThread : public QObject
{
    Q_OBJECT

public:
    // Protocol
    static constexpr quint32 RequestId = 0;
    static constexpr quint32 RequestTimeoutMs = 6000;

    explicit QManufactureTestThread(QStringList commands, QObject *parent = nullptr);
    ~QManufactureTestThread() override;

public slots:
    void start();

signals:
    void setResponseContent(int row, QByteArray content);
    void finished();
    void logger(QString source, QString message);

private slots:
    // From the command objects, connected by name
    void on_request_finished(quint32 id, int networkError, int result, QByteArray body);
    void on_logger(QString source, QString message);
    void on_http_requset_thread_finished();

private:
    void runStep(int index);
    QThread *sendCommand(const QString &command, quint32 id, const QString &localFile = QString());
    void end(const QByteArray &content);

    QStringList commands;
    int currentIndex = 0;
    QList<QThread *> commandThreads;
};

#endif // QMANUFACTURETESTTHREAD_H
