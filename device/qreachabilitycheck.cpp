/*
 * Runs one ping per check. check() first drops any earlier run. It then answers through a test
 * function or rejects a bad address with a queued finished(), or else starts ping under
 * PingLimitMs. A running ping ends in finish() when it exits or fails to start, or is killed by
 * onTimeLimit() or dropProcess(). Every drop increments checkSerial, so queued answers from a
 * check that was replaced or cancelled are discarded.
 */
#include "qreachabilitycheck.h"

#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QTimer>

namespace {
const char PingProgram[] = "ping";

QMutex testCheckMutex;
QReachabilityCheck::CheckFunction testCheck;

QReachabilityCheck::CheckFunction currentTestCheck()
{
    QMutexLocker lock(&testCheckMutex);
    // A copy is returned, so the function runs without holding the lock.
    return testCheck;
}
}

QString canonicalIpv4Address(const QString &text)
{
    // Anchored, so text before or after the quad fails the match; each part has one to three
    // digits.
    static const QRegularExpression quad(QRegularExpression::anchoredPattern(
        QStringLiteral("([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})")));
    const QRegularExpressionMatch match = quad.match(text);
    if (!match.hasMatch())
        return QString();
    QStringList parts;
    for (int i = 1; i <= 4; ++i) {
        const int part = match.captured(i).toInt();
        if (part > 255)
            return QString();
        parts << QString::number(part);
    }
    // Decimal without leading zeros: ping would read "010" as octal.
    return parts.join(QLatin1Char('.'));
}

bool isIpv4Address(const QString &text)
{
    return !canonicalIpv4Address(text).isEmpty();
}

QStringList pingArguments(const QString &address)
{
    // -n: no name look-up; the address stands last, as an argument of its own.
    return {QStringLiteral("-n"), QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-W"),
            QString::number(QReachabilityCheck::ReplyWaitSeconds), address};
}

bool pingOutputShowsReply(const QByteArray &output)
{
    // Upper-cased first, so "ttl" and "TTL" both count.
    return output.toUpper().contains("TTL");
}

QReachabilityCheck::QReachabilityCheck(QObject *parent)
    : QObject(parent)
    , limitTimer(new QTimer(this))
{
    limitTimer->setSingleShot(true);
    connect(limitTimer, &QTimer::timeout, this, &QReachabilityCheck::onTimeLimit);
}

QReachabilityCheck::~QReachabilityCheck()
{
    dropProcess();
}

void QReachabilityCheck::setCheckForTests(CheckFunction function)
{
    QMutexLocker lock(&testCheckMutex);
    testCheck = std::move(function);
}

void QReachabilityCheck::check(const QString &address)
{
    dropProcess();
    // Read under the mutex because tests may set it from another thread.
    const CheckFunction override = currentTestCheck();
    if (override) {
        finishLater(override(address));
        return;
    }
    // Text that is not an address never reaches the program, so it cannot
    // turn into an option.
    const QString host = canonicalIpv4Address(address);
    if (host.isEmpty()) {
        finishLater(false);
        return;
    }
    // A child of this object, so it cannot outlive the check.
    process = new QProcess(this);
    process->setProcessChannelMode(QProcess::SeparateChannels);
    connect(process, &QProcess::finished, this, &QReachabilityCheck::onProcessFinished);
    connect(process, &QProcess::errorOccurred, this, &QReachabilityCheck::onProcessError);
    limitTimer->start(PingLimitMs);
    process->start(QString::fromLatin1(PingProgram), pingArguments(host), QIODevice::ReadOnly);
}

void QReachabilityCheck::cancel()
{
    dropProcess();
}

void QReachabilityCheck::onProcessFinished(int exitCode, QProcess::ExitStatus status)
{
    Q_UNUSED(exitCode);
    Q_UNUSED(status);
    // Signals from a process that has already been dropped or replaced are ignored.
    if (!process || sender() != process)
        return;
    finish(pingOutputShowsReply(process->readAllStandardOutput()));
}

void QReachabilityCheck::onProcessError(QProcess::ProcessError error)
{
    // Other errors are followed by finished().
    if (error == QProcess::FailedToStart && process && sender() == process)
        finish(false);
}

void QReachabilityCheck::onTimeLimit()
{
    if (!process)
        return;
    dropProcess();
    // dropProcess() has killed ping and bumped the serial, so only this emission reports the
    // check.
    emit finished(false);
}

void QReachabilityCheck::finish(bool online)
{
    limitTimer->stop();
    // Called from the process's own signals: delete it later.
    process->disconnect(this);
    // process is nulled at once so isRunning() turns false before finished() is emitted.
    process->deleteLater();
    process = nullptr;
    emit finished(online);
}

void QReachabilityCheck::finishLater(bool online)
{
    // Queued like a real ping's answer, so the caller never re-enters itself.
    const quint64 serial = checkSerial;
    QMetaObject::invokeMethod(
        this, [this, serial, online] {
            // For example, a check captures serial 6 and cancel() raises it to 7, so the queued
            // answer is never emitted.
            if (serial == checkSerial)
                emit finished(online);
        },
        Qt::QueuedConnection);
}

void QReachabilityCheck::dropProcess()
{
    ++checkSerial;
    limitTimer->stop();
    if (!process)
        return;
    process->disconnect(this);
    if (process->state() != QProcess::NotRunning) {
        process->kill();
        // Waits at most one second for the killed ping to exit before it is deleted.
        process->waitForFinished(1000);
    }
    delete process;
    process = nullptr;
}
