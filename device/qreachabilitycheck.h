#ifndef QREACHABILITYCHECK_H
#define QREACHABILITYCHECK_H

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>

class QTimer;

// Protocol of the system ping program, kept apart so tests can call it.
QString canonicalIpv4Address(const QString &text);      // "" unless a dotted quad and nothing else
bool isIpv4Address(const QString &text);
QStringList pingArguments(const QString &address);      // one echo request, short reply wait
bool pingOutputShowsReply(const QByteArray &output);    // "TTL" in any case

// Asks the operating system's ping program whether a device answers. The
// check runs asynchronously so the owner's event loop, and with it a stop
// request, is never held up; cancelling or destroying the object kills a
// ping still running.
class QReachabilityCheck : public QObject
{
    Q_OBJECT

public:
    // Ping
    static constexpr int PingLimitMs = 30000;
    static constexpr int ReplyWaitSeconds = 2;

    explicit QReachabilityCheck(QObject *parent = nullptr);
    ~QReachabilityCheck() override;

    // Check; finished() follows each check exactly once unless cancelled
    void check(const QString &address);
    void cancel();
    bool isRunning() const { return process != nullptr; }

    // Tests replace the ping by a function of the address; an empty
    // function restores the ping.
    using CheckFunction = std::function<bool(const QString &address)>;
    static void setCheckForTests(CheckFunction function);

signals:
    void finished(bool online);

private slots:
    void onProcessFinished(int exitCode, QProcess::ExitStatus status);
    void onProcessError(QProcess::ProcessError error);
    void onTimeLimit();

private:
    void finish(bool online);
    void finishLater(bool online);
    void dropProcess();

    QProcess *process = nullptr;
    QTimer *limitTimer = nullptr;
    quint64 checkSerial = 0;    // answers of a cancelled check are dropped
};

#endif // QREACHABILITYCHECK_H
