/*
 * Exercises QBrivantoHttpCmd against a fake device over plain HTTP and HTTPS: reply outcomes, size
 * and time bounds, wire encoding, downloads to files, uploads, client certificate sets and
 * verification of the device's certificate. Most tests build a command, start its thread with a
 * Receiver, issue one request and wait in runCommand until both the command object and its thread
 * have deleted themselves. They then check the recorded reply, log lines and progress against the
 * requests the fake device saw. initTestCase generates the PKI and starts the device once, and
 * init resets the device and the client certificate files before every test function and data row.
 */
#include <QtTest>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSslError>
#include <QPointer>
#include <QTemporaryDir>
#include <QThread>

#include <functional>

#include "clientcertificates.h"
#include "devicerequest.h"
#include "fakedevice.h"
#include "fakedevicefixture.h"
#include "filesizelimit.h"
#include "globalvalue.h"
#include "qbrivantohttpcmd.h"
#include "testwaits.h"

// Registers fake::Reply with the meta-type system so it can be a QTest data column and be fetched
// with QFETCH.
Q_DECLARE_METATYPE(fake::Reply)

namespace {


using Cmd = QBrivantoHttpCmd;
using LogLine = QPair<QString, QString>;

// A receiver as every sender is one: records what arrives and ends the
// command's thread on the reply.
class Receiver : public QObject
{
    Q_OBJECT

public:
    // One record per request_finished call; the int result is turned back into Cmd::Result so rows
    // can compare it to the enum.
    struct Finished
    {
        quint32 id;
        int networkError;
        Cmd::Result result;
        QByteArray body;
    };
    // runCommand expects exactly one entry when the command started and none when it refused to
    // start.
    QList<Finished> finishedCalls;
    // Each entry is (source, message); commandTextOnTheWire shows that the source is the URL
    // exactly as passed in.
    QList<LogLine> logs;
    QList<int> uploadPercents;
    QList<int> downloadPercents;
    // Counted by the thread-finished slot; runCommand requires it to reach exactly 1 per command.
    int threadsFinished = 0;
    // While true, the first reply quits the sender's thread, which is what lets the command and
    // thread go away and runCommand's wait end. lateAnswerAfterTimeout clears it to keep the
    // thread alive past the reply.
    bool quitOnReply = true;

    // Drops the sources but keeps the arrival order, so rows can compare or filter the message
    // texts alone.
    QStringList messages() const
    {
        QStringList out;
        for (const LogLine &l : logs)
            out << l.second;
        return out;
    }

public slots:
    // sender() is the command, whose thread is the one startThread returned, so quitting it ends
    // the request's event loop.
    void on_request_finished(quint32 id, int networkError, int result, const QByteArray body)
    {
        if (quitOnReply)
            sender()->thread()->quit();
        finishedCalls.append({id, networkError, Cmd::Result(result), body});
    }
    void on_logger(QString source, QString message) { logs.append({source, message}); }
    // Only the percentage is kept; upload checks that the last one is 100.
    void on_upload_process(QString, quint32, int percent) { uploadPercents << percent; }
    // replyOutcome checks that 100 never appears when the reply announces no size.
    void on_download_process(QString, quint32, int percent) { downloadPercents << percent; }
    // Keeps the slot name as spelled, since it must match the sender's signal for the connection
    // to be made.
    void on_http_requset_thread_finished() { ++threadsFinished; }
};

// A receiver that only takes the reply: the other connections are not made.
class ReplyOnlyReceiver : public QObject
{
    Q_OBJECT

public:
    // Number of replies delivered; receiverWithoutOptionalSlots expects exactly one.
    int replies = 0;

public slots:
    // The only slot here; the logger, progress and thread-finished slots that Receiver has are
    // absent, so the command must still run and reply without them.
    void on_request_finished(quint32, int, int, const QByteArray &)
    {
        sender()->thread()->quit();
        ++replies;
    }
};

} // namespace

// Each private slot is a test function; a *_data slot supplies rows for the slot of the same name,
// which runs once per row after init.
class TestHttpCmd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void replyOutcome_data();
    void replyOutcome();
    void lateAnswerAfterTimeout();
    void replyBounds_data();
    void replyBounds();
    void commandTextOnTheWire_data();
    void commandTextOnTheWire();
    void postSplitsAtQuestionMark_data();
    void postSplitsAtQuestionMark();
    void downloadToFile_data();
    void downloadToFile();
    void downloadToUnwritableFile();
    void downloadFailure_data();
    void downloadFailure();
    void upload_data();
    void upload();
    void uploadOfUnreadableFile();
    void clientCertificateSet_data();
    void clientCertificateSet();
    void missingCertificateFile();
    void unusableCertificateFile_data();
    void unusableCertificateFile();
    void deviceCaVerification_data();
    void deviceCaVerification();
    void hostNameMismatchAloneIsAccepted();
    void refusedDeviceCertificateNamesReason_data();
    void refusedDeviceCertificateNamesReason();
    void receiverWithoutOptionalSlots();
    void senderHelpersFollowValueStore();

private:
    using Send = std::function<bool(QBrivantoHttpCmd &)>;
    // Runs one command with `rx` as receiver and waits until its object and
    // thread are gone.
    void runCommand(Receiver &rx, const Send &send, bool expectStart = true);
    // Restarts the shared fake device with another PKI and warns with the start error on failure,
    // so the caller's QVERIFY shows why.
    bool restartDevice(const fake::TestPki &withPki);
    // One status request over HTTPS with these certificate files.
    void statusOverHttps(const ClientCertificateFiles &files, Receiver &rx);
    // pkiFiles with only the device CA file replaced, the authority the command should verify the
    // device against.
    ClientCertificateFiles trustingDeviceCa(const QString &deviceCa) const;
    QString commandUrl(const QByteArray &command, const char *scheme = "http") const;
    // The two generated client sets at indexes 0 and 1; the device CA file stays at its default.
    ClientCertificateFiles pkiFiles() const;

    // Holds the generated PKI and every file the tests create, removed with the test object.
    QTemporaryDir tempDir;
    fake::TestPki pki;
    // One device shared by all tests; init clears it, and tests that restart it with other
    // certificates restore it through a scope guard.
    fake::FakeDeviceFixture device{fake::TestHost::HttpCmd};
    // The device address as text, filled once by initTestCase and used in every URL.
    QString host;
};

// Runs once before all tests; if the fake device cannot start, QSKIP skips the whole suite instead
// of failing each test.
void TestHttpCmd::initTestCase()
{
    QVERIFY(tempDir.isValid());
    QString error;
    // The PKI lives under tempDir/pki; the generator's error text becomes the failure message.
    QVERIFY2(pki.generate(tempDir.filePath(QStringLiteral("pki")), &error), qPrintable(error));
    if (!device.start(&pki))
        QSKIP(device.startError());
    host = device->address().toString();
}

// Runs before every test function and data row, so no row sees the replies, requests or
// certificate files another one set.
void TestHttpCmd::init()
{
    device.clear();
    // Restores the client certificate files, since several tests swap one file or the device CA
    // through the global setting.
    setClientCertificateFiles(pkiFiles());
    // A by-name connection or a queued call that Qt refuses is a fault here.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("QObject::connect|invokeMethod|QMetaMethod")));
}

ClientCertificateFiles TestHttpCmd::pkiFiles() const
{
    ClientCertificateFiles files;
    // Copies set 0 and set 1 by index, so cert index 1 in a test picks pki.clientCert[1] and
    // pki.clientKey[1].
    for (int i = 0; i < 2; ++i) {
        files.certificate[i] = pki.clientCert[i];
        files.privateKey[i] = pki.clientKey[i];
    }
    return files;
}

QString TestHttpCmd::commandUrl(const QByteArray &command, const char *scheme) const
{
    return QStringLiteral("%1://%2/httpapi.asp?command=%3")
        .arg(QLatin1String(scheme), host, QString::fromUtf8(command));
}

// Hands the command to its own thread, runs `send` and waits until the command and thread are both
// gone, proving they delete themselves. QVERIFY and QCOMPARE here return only from this helper, so
// callers check QTest::currentTestFailed() before reading rx.finishedCalls.
void TestHttpCmd::runCommand(Receiver &rx, const Send &send, bool expectStart)
{
    // No parent is given, so nothing here deletes the command; the QPointer becoming null shows
    // that it deleted itself.
    auto *cmd = new QBrivantoHttpCmd;
    QPointer<QBrivantoHttpCmd> cmdGuard(cmd);
    QPointer<QThread> thread(cmd->startThread(&rx));
    QVERIFY(thread);
    QVERIFY(thread->isRunning());
    // startThread must already have moved the command into the returned thread before any request
    // is issued.
    QCOMPARE(cmd->thread(), thread.data());

    // The send callback returns whether the request started, for example false when a local file
    // cannot be opened.
    const bool started = send(*cmd);
    QCOMPARE(started, expectStart);
    // A command that never started sends no reply, so nothing would quit its thread; quitting it
    // here lets the deletion wait succeed.
    if (!started)
        thread->quit();

    // Polls for up to SettleMs while processing events, which also delivers the queued slot calls
    // into rx.
    QTRY_VERIFY_WITH_TIMEOUT(cmdGuard.isNull() && thread.isNull(), SettleMs);
    QCOMPARE(rx.threadsFinished, 1);
    // A started request yields exactly one reply, never a second one; a refused one yields none.
    QCOMPARE(rx.finishedCalls.size(), started ? 1 : 0);
}

// Each row pairs one device reply with the expected result, Qt network error (-1 means unchecked),
// body, ordered log prefixes and number of requests the device receives.
void TestHttpCmd::replyOutcome_data()
{
    QTest::addColumn<fake::Reply>("reply");
    QTest::addColumn<Cmd::Result>("result");
    QTest::addColumn<int>("networkError");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("logs");   // each a prefix of the message at its place
    QTest::addColumn<int>("attempts");       // requests the device sees

    const QByteArray json = QByteArrayLiteral("{\"project\":\"X\"}");
    QTest::newRow("200 is success with the body logged")
        << fake::Reply::ok(json) << Cmd::ResultOk << 0 << json
        << QStringList{QStringLiteral("status:200"), QString::fromLatin1(json)} << 1;
    // The HTTP status reaches the receiver as Qt's mapped QNetworkReply error, with the error body
    // still delivered.
    QTest::newRow("404 arrives as Qt's network error, hence 2")
        << fake::Reply::withStatus(404, "missing") << Cmd::ResultFailed << int(QNetworkReply::ContentNotFoundError)
        << QByteArray("missing") << QStringList{QStringLiteral("Error transferring")} << 1;
    QTest::newRow("500 is a failure with its body")
        << fake::Reply::withStatus(500, "broken") << Cmd::ResultFailed << int(QNetworkReply::InternalServerError)
        << QByteArray("broken") << QStringList{QStringLiteral("Error transferring")} << 1;

    // A 302 with a Location header; the expected error 0 and the single status log show the
    // command reports it without following it.
    fake::Reply redirect = fake::Reply::withStatus(302);
    redirect.headers.append(qMakePair(QByteArray("Location"), QByteArray("/httpapi.asp?command=elsewhere")));
    QTest::newRow("302 is not followed and fails")
        << redirect << Cmd::ResultFailed << 0 << QByteArray() << QStringList{QStringLiteral("status:302")} << 1;

    // A 4000-byte body that the device cuts after 2000 bytes: the partial body is delivered and
    // logged, and a third log line reports the cut.
    fake::Reply cut = fake::Reply::ok(QByteArray(4000, 'c'));
    cut.mode = fake::Reply::CloseMidBody;
    QTest::newRow("closed mid-body is a failure, not success")
        << cut << Cmd::ResultFailed << int(QNetworkReply::RemoteHostClosedError) << QByteArray(2000, 'c')
        << QStringList{QStringLiteral("status:200"), QString(2000, QLatin1Char('c')),
                       QStringLiteral("reply cut short")} << 1;

    // An empty Content-Length value; the error is unchecked (-1) and the body ends when the device
    // closes the connection.
    fake::Reply unsized = fake::Reply::ok("until close");
    unsized.headers.append(qMakePair(QByteArray("Content-Length"), QByteArray()));   // the device omits the length
    QTest::newRow("no Content-Length ends with the connection")
        << unsized << Cmd::ResultOk << -1 << QByteArray("until close")
        << QStringList{QStringLiteral("status:200"), QStringLiteral("until close")} << 1;

    fake::Reply chunked = fake::Reply::ok("joined from chunks");
    chunked.mode = fake::Reply::Chunked;
    QTest::newRow("chunked body is joined")
        << chunked << Cmd::ResultOk << 0 << QByteArray("joined from chunks")
        << QStringList{QStringLiteral("status:200"), QStringLiteral("joined from chunks")} << 1;

    // Five bytes with a NUL in the middle: the log message ends at the NUL ("ab") while the body
    // keeps all five bytes.
    const QByteArray withZero("ab\0cd", 5);
    QTest::newRow("zero byte: log stops there, body complete")
        << fake::Reply::ok(withZero) << Cmd::ResultOk << 0 << withZero
        << QStringList{QStringLiteral("status:200"), QStringLiteral("ab")} << 1;

    // The device never answers, so the 1500 ms time-out ends the request as ResultTimeout with
    // OperationCanceledError.
    QTest::newRow("no answer is a time-out")
        << fake::Reply::silent() << Cmd::ResultTimeout << int(QNetworkReply::OperationCanceledError) << QByteArray()
        << QStringList{QStringLiteral("timeout")} << 1;

    // Qt's layer sends an idempotent request once more when the peer closes
    // before any answer.
    fake::Reply closed;
    closed.mode = fake::Reply::CloseAtOnce;
    // The single expected log entry is an empty prefix, so any one log line matches, and the error
    // is unchecked.
    QTest::newRow("closed without answer fails")
        << closed << Cmd::ResultFailed << -1 << QByteArray() << QStringList{QString()} << 2;
}

// Every row asks for the "probe" command with id 42, a 1500 ms time-out and GET.
void TestHttpCmd::replyOutcome()
{
    QFETCH(fake::Reply, reply);
    QFETCH(Cmd::Result, result);
    QFETCH(int, networkError);
    QFETCH(QByteArray, body);
    QFETCH(QStringList, logs);
    QFETCH(int, attempts);

    device->setCommandReply("probe", reply);
    Receiver rx;
    const QString url = commandUrl("probe");
    // The id 42 passed here must come back unchanged in the reply.
    runCommand(rx, [&](QBrivantoHttpCmd &cmd) { return cmd.requestHttpContent(url, 42, 1500, false); });
    if (QTest::currentTestFailed())
        return;

    const Receiver::Finished &f = rx.finishedCalls.first();
    QCOMPARE(f.id, 42u);
    QCOMPARE(f.result, result);
    // Rows with -1 leave the network error unchecked because it varies with how the connection
    // ended.
    if (networkError >= 0)
        QCOMPARE(f.networkError, networkError);
    QCOMPARE(f.body, body);
    // Both the number of log lines and their order must match; each expected entry only has to be
    // a prefix of its message.
    QCOMPARE(rx.logs.size(), logs.size());
    for (int i = 0; i < logs.size(); ++i)
        QVERIFY2(rx.logs.at(i).second.startsWith(logs.at(i)), qPrintable(rx.logs.at(i).second));
    QCOMPARE(device->requests().size(), attempts);
    // Only for the row whose reply has an empty Content-Length: without a known size, progress
    // must never claim 100.
    if (reply.headers.contains(qMakePair(QByteArray("Content-Length"), QByteArray())))
        QVERIFY2(!rx.downloadPercents.contains(100), "a size never announced shows 0 %");
}

// The device answers after 1000 ms while the time-out is 300 ms: exactly one timeout reply and one
// log line must arrive, and nothing more once the late answer comes.
void TestHttpCmd::lateAnswerAfterTimeout()
{
    // The thread stays up past the late answer, so a second reply would show.
    fake::Reply late = fake::Reply::ok("too late");
    late.delayMs = 1000;
    device->setCommandReply("slow", late);
    Receiver rx;
    // Keeps the thread running after the timeout reply so that a stray second reply could still be
    // delivered and seen.
    rx.quitOnReply = false;
    auto *cmd = new QBrivantoHttpCmd;
    QPointer<QBrivantoHttpCmd> cmdGuard(cmd);
    QPointer<QThread> thread(cmd->startThread(&rx));
    // The spy is attached before the request is sent, so no emission of request_finished can be
    // missed.
    QSignalSpy replies(cmd, &QBrivantoHttpCmd::request_finished);
    QVERIFY(cmd->requestHttpContent(commandUrl("slow"), 7, 300, false));

    QTRY_COMPARE_WITH_TIMEOUT(rx.finishedCalls.size(), 1, SettleMs);
    QCOMPARE(rx.finishedCalls.first().result, Cmd::ResultTimeout);
    QCOMPARE(rx.messages(), QStringList{QStringLiteral("timeout")});
    // Waits 2000 ms, past the device's 1000 ms delay, and requires that no further
    // request_finished is emitted.
    QVERIFY(!replies.wait(late.delayMs + 1000));
    QCOMPARE(rx.finishedCalls.size(), 1);
    QCOMPARE(rx.logs.size(), 1);

    // With quitOnReply off the test quits the thread itself; the command and thread must then
    // still delete themselves.
    thread->quit();
    QTRY_VERIFY_WITH_TIMEOUT(cmdGuard.isNull() && thread.isNull(), SettleMs);
}

// Rows bound the reply in memory by MaxKeptReplyBytes and by an overall deadline, and show that a
// download to a file is bound by neither. bodySize is the kept bytes or the file size; -1 accepts
// anything up to the cap.
void TestHttpCmd::replyBounds_data()
{
    QTest::addColumn<fake::Reply>("reply");
    QTest::addColumn<bool>("toFile");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<Cmd::Result>("result");
    QTest::addColumn<QString>("log");       // a log message holds this
    QTest::addColumn<qint64>("bodySize");   // kept bytes or file size; -1: any up to the cap

    constexpr qint64 cap = QBrivantoHttpCmd::MaxKeptReplyBytes;
    const QString overCap = QStringLiteral("larger than %1 bytes").arg(cap);
    // A body of exactly the cap succeeds whole; its log line holds only a prefix followed by the
    // size "(cap bytes)".
    QTest::newRow("in memory: the cap itself is kept whole, logged as a prefix and its size")
        << fake::Reply::ok(QByteArray(cap, 'j')) << false << 5000 << Cmd::ResultOk
        << QStringLiteral("(%1 bytes)").arg(cap) << cap;
    QTest::newRow("in memory: a small reply is logged whole")
        << fake::Reply::ok("{\"a\":1}") << false << 5000 << Cmd::ResultOk << QStringLiteral("{\"a\":1}") << qint64(7);
    // One byte over fails with the "larger than" message, yet the body still holds exactly cap
    // bytes.
    QTest::newRow("in memory: one byte over the cap fails")
        << fake::Reply::ok(QByteArray(cap + 1, 'o')) << false << 5000 << Cmd::ResultFailed << overCap << cap;
    // 64 KiB pieces with no end are cut at the cap and fail the same way as a sized body over it.
    QTest::newRow("in memory: an endless body ends at the cap")
        << fake::Reply::endless(QByteArray(64 * 1024, ' '), 64 * 1024, 0) << false << 5000 << Cmd::ResultFailed << overCap << cap;
    // 16-byte pieces every 50 ms never finish; with timeoutMs 500 the request must end as a
    // timeout near 500 × ReplyDeadlineFactor.
    QTest::newRow("in memory: an endless trickle ends at the overall deadline")
        << fake::Reply::endless("{\"x\":", 16, 50) << false << 500 << Cmd::ResultTimeout << QStringLiteral("timeout") << qint64(-1);
    QTest::newRow("in memory: a drip every 300 ms ends at the overall deadline")
        << fake::Reply::paced(QByteArray(100, 'd'), 1, 300) << false << 500 << Cmd::ResultTimeout << QStringLiteral("timeout")
        << qint64(-1);
    // One MiB over the in-memory cap, written to a file, succeeds with the whole size on disk.
    QTest::newRow("to a file: more than the cap arrives whole")
        << fake::Reply::ok(QByteArray(cap + 1024 * 1024, 'f')) << true << 5000 << Cmd::ResultOk << QStringLiteral("status:200")
        << cap + 1024 * 1024;
    // 128 KiB arriving in 8 KiB pieces every 100 ms takes about 16 × 100 = 1600 ms, far beyond the
    // 300 ms given, yet the file download still completes.
    QTest::newRow("to a file: slower than the in-memory deadline still completes")
        << fake::Reply::paced(QByteArray(128 * 1024, 's'), 8 * 1024, 100) << true << 300 << Cmd::ResultOk
        << QStringLiteral("status:200") << qint64(128 * 1024);
}

// Both modes go through requestHttpContentToFile; an empty local name keeps the body in memory, as
// downloadToFile also shows.
void TestHttpCmd::replyBounds()
{
    QFETCH(fake::Reply, reply);
    QFETCH(bool, toFile);
    QFETCH(int, timeoutMs);
    QFETCH(Cmd::Result, result);
    QFETCH(QString, log);
    QFETCH(qint64, bodySize);

    const QString localFile = toFile ? tempDir.filePath(QStringLiteral("bounds.bin")) : QString();
    QString url;
    if (toFile) {
        // The handler copies the row's reply, so it stays valid after this function's locals are
        // gone.
        device->setPathHandler("/data/bounds.bin", [reply](const fake::Request &) { return reply; });
        url = QStringLiteral("http://%1/data/bounds.bin").arg(host);
    } else {
        device->setCommandReply("bounds", reply);
        url = commandUrl("bounds");
    }
    Receiver rx;
    QElapsedTimer clock;
    clock.start();
    runCommand(rx, [&](QBrivantoHttpCmd &cmd) {
        return cmd.requestHttpContentToFile(url, 4, localFile, timeoutMs, false);
    });
    if (QTest::currentTestFailed())
        return;

    const Receiver::Finished &f = rx.finishedCalls.first();
    QCOMPARE(f.result, result);
    if (result == Cmd::ResultTimeout) {
        // The timeout must come near timeoutMs × ReplyDeadlineFactor: no more than 100 ms early
        // and less than 2000 ms late.
        const qint64 deadline = qint64(timeoutMs) * QBrivantoHttpCmd::ReplyDeadlineFactor;
        QVERIFY2(clock.elapsed() >= deadline - 100 && clock.elapsed() < deadline + 2000,
                 qPrintable(QStringLiteral("ended after %1 ms").arg(clock.elapsed())));
    }
    if (toFile) {
        // For a download to a file, the reply body is the local path in local 8-bit encoding, not
        // the content.
        QCOMPARE(f.body, localFile.toLocal8Bit());
        QCOMPARE(QFileInfo(localFile).size(), bodySize);
    } else if (bodySize >= 0) {
        QCOMPARE(f.body.size(), bodySize);
    } else {
        // For bodySize -1 only the upper bound is checked, since how much of a trickle arrives
        // before the deadline varies.
        QVERIFY(f.body.size() <= QBrivantoHttpCmd::MaxKeptReplyBytes);
    }
    QVERIFY2(!rx.messages().filter(log).isEmpty(), qPrintable(rx.messages().join(QLatin1Char('|')).left(500)));
    // No log message may exceed LoggedResponseBytes plus 64 characters of framing, so large bodies
    // are logged only as a prefix.
    for (const QString &m : rx.messages())
        QVERIFY2(m.size() <= QBrivantoHttpCmd::LoggedResponseBytes + 64, qPrintable(m.left(80)));
}

// Rows pair the command text written into the URL with the exact bytes the device must receive
// after "command=".
void TestHttpCmd::commandTextOnTheWire_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("wire");

    // A raw '#' would start a URL fragment and drop the rest, so it must arrive as %23.
    QTest::newRow("hash is carried, not cut as a fragment") << QStringLiteral("a#b") << QByteArray("a%23b");
    QTest::newRow("percent is literal") << QStringLiteral("100%") << QByteArray("100%25");
    // "%41" is not decoded to "A": the percent sign itself is encoded, giving %2541.
    QTest::newRow("percent before hex digits stays literal") << QStringLiteral("x%41") << QByteArray("x%2541");
    QTest::newRow("space is encoded") << QStringLiteral("a b") << QByteArray("a%20b");
    QTest::newRow("command punctuation goes out raw")
        << QStringLiteral("wlanConnectApEx:ssid=4142:ch=6:auth=WPA2PSK:pwd=3132&x=/?@!$'()*+,;~")
        << QByteArray("wlanConnectApEx:ssid=4142:ch=6:auth=WPA2PSK:pwd=3132&x=/?@!$'()*+,;~");
    // "é" is sent as its two UTF-8 bytes, C3 A9, each percent-encoded.
    QTest::newRow("non-ASCII as UTF-8") << QStringLiteral("caf\u00e9") << QByteArray("caf%C3%A9");
}

void TestHttpCmd::commandTextOnTheWire()
{
    QFETCH(QString, command);
    QFETCH(QByteArray, wire);

    Receiver rx;
    // The command is inserted unencoded, so all encoding seen by the device comes from the command
    // under test.
    const QString url = QStringLiteral("http://%1/httpapi.asp?command=%2").arg(host, command);
    runCommand(rx, [&](QBrivantoHttpCmd &cmd) { return cmd.requestHttpContent(url, 1, 3000, false); });
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(device->requests().size(), 1);
    const fake::Request r = device->requests().first();
    QCOMPARE(r.target, QByteArray("/httpapi.asp?command=") + wire);
    // Decoding the received command must give back the original text, so the encoding loses
    // nothing.
    QCOMPARE(QUrl::fromPercentEncoding(r.command()), command);
    // The request must carry "Connection: close", compared case-insensitively.
    QCOMPARE(r.header("Connection").toLower(), QByteArray("close"));
    // The source of every log line is the URL as the sender wrote it.
    QCOMPARE(rx.logs.first().first, url);
}

// With the post flag set, a URL holding '?' becomes a POST of the path with the query as form
// body, and one without '?' stays a GET.
void TestHttpCmd::postSplitsAtQuestionMark_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("with ? the query becomes the body")
        << QStringLiteral("/httpapi.asp?command=getStatusEx") << QByteArray("POST")
        << QByteArray("/httpapi.asp") << QByteArray("command=getStatusEx");
    QTest::newRow("without ? it is a GET of the whole URL")
        << QStringLiteral("/data/none") << QByteArray("GET") << QByteArray("/data/none") << QByteArray();
}

void TestHttpCmd::postSplitsAtQuestionMark()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, body);

    Receiver rx;
    const QString url = QStringLiteral("http://%1%2").arg(host, path);
    // The last argument true is the post flag that both rows pass.
    runCommand(rx, [&](QBrivantoHttpCmd &cmd) { return cmd.requestHttpContent(url, 1, 3000, true); });
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(device->requests().size(), 1);
    const fake::Request r = device->requests().first();
    QCOMPARE(r.method, method);
    QCOMPARE(r.target, target);
    QCOMPARE(r.body, body);
    // Both rows expect the form Content-Type, including the GET that has no body.
    QCOMPARE(r.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
}

void TestHttpCmd::downloadToFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("toFile");

    // Three bytes replace a 100-byte old file, so the file must be truncated and not just
    // overwritten at its start.
    QTest::newRow("small file replaces longer old content") << QByteArray("new") << true << true;
    // A 3 MiB + 17 byte body, large enough that it arrives in many reads.
    QTest::newRow("large file arrives whole")
        << QByteArray(3 * 1024 * 1024 + 17, 'z') << true << true;
    // With no answer the old file is still emptied and the reply body is empty, not the path.
    QTest::newRow("time-out leaves an emptied file and an empty body") << QByteArray() << false << true;
    QTest::newRow("empty local name keeps the body in memory") << QByteArray("in memory") << true << false;
}

// The file is pre-filled with 100 'o' bytes so that any leftover old content would change the size
// and content checks.
void TestHttpCmd::downloadToFile()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, answer);
    QFETCH(bool, toFile);

    const QString localFile = toFile ? tempDir.filePath(QStringLiteral("download.bin")) : QString();
    if (toFile) {
        QFile old(localFile);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(100, 'o'));
    }
    if (answer)
        device->setDataFile("rec.wav", content);
    else
        device->setPathHandler("/data/rec.wav", [](const fake::Request &) { return fake::Reply::silent(); });

    Receiver rx;
    const QString url = QStringLiteral("http://%1/data/rec.wav").arg(host);
    runCommand(rx, [&](QBrivantoHttpCmd &cmd) {
        return cmd.requestHttpContentToFile(url, 9, localFile, answer ? 5000 : 300, false);
    });
    if (QTest::currentTestFailed())
        return;

    const Receiver::Finished &f = rx.finishedCalls.first();
    QCOMPARE(f.result, answer ? Cmd::ResultOk : Cmd::ResultTimeout);
    if (!toFile) {
        QCOMPARE(f.body, content);
        return;
    }
    // The path is returned only on success; a timeout returns an empty body even though the file
    // exists.
    QCOMPARE(f.body, answer ? localFile.toLocal8Bit() : QByteArray());
    QFile file(localFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.size(), qint64(content.size()));
    QVERIFY(file.readAll() == content);
    // A completed download must report 100 as its last progress value.
    if (answer)
        QCOMPARE(rx.downloadPercents.last(), 100);
}

// The local file's folder does not exist, so the command refuses to start: no request reaches the
// device and no line is logged.
void TestHttpCmd::downloadToUnwritableFile()
{
    Receiver rx;
    const QString localFile = tempDir.filePath(QStringLiteral("no/such/dir/file.bin"));
    runCommand(rx, [&](QBrivantoHttpCmd &cmd) {
        return cmd.requestHttpContentToFile(commandUrl("x"), 1, localFile, 1000, false);
    }, false);
    QVERIFY(device->requests().isEmpty());
    QVERIFY(rx.logs.isEmpty());
}

// Rows make a download to a file fail by a process file-size limit, by a download cap or by
// slowness; the result is an int holding the Cmd::Result value, and log is text one message must
// contain.
void TestHttpCmd::downloadFailure_data()
{
    QTest::addColumn<fake::Reply>("reply");
    QTest::addColumn<qint64>("fileSizeLimit");     // 0: none
    QTest::addColumn<qint64>("cap");               // 0: the program's own
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("log");

    // More than the limit, and not a multiple of any buffer: the last bytes
    // reach the disk only with the final flush.
    const QByteArray recording(1052384, 'r');
    const qint64 limit = 1024 * 1024;
    QTest::newRow("disk full before the final flush") << fake::Reply::ok(recording) << limit << qint64(0) << 5000
                                                      << 2 << QStringLiteral("cannot write");
    // Four times the limit, so writing fails long before the last flush.
    QTest::newRow("disk full mid-body") << fake::Reply::ok(QByteArray(4 * limit, 'r')) << limit << qint64(0) << 5000
                                        << 2 << QStringLiteral("cannot write");
    // With the cap set to 2 MiB, 64 KiB pieces without end stop at the cap and the file holds
    // exactly 2 MiB.
    QTest::newRow("endless body ends at the cap") << fake::Reply::endless(QByteArray(64 * 1024, 'e'), 64 * 1024, 0)
                                                  << qint64(0) << 2 * limit << 5000 << 2
                                                  << QStringLiteral("download larger than");
    // 1000 bytes at one byte every 20 ms would take about 20 s; with 300 ms the download must end
    // soon after the first time-out with a "slower than" message.
    QTest::newRow("a drip ends soon after the first time-out") << fake::Reply::paced(QByteArray(1000, 'd'), 1, 20)
                                                               << qint64(0) << qint64(0) << 300 << 3
                                                               << QStringLiteral("slower than");
}

void TestHttpCmd::downloadFailure()
{
    QFETCH(fake::Reply, reply);
    QFETCH(qint64, fileSizeLimit);
    QFETCH(qint64, cap);
    QFETCH(int, timeoutMs);
    QFETCH(int, result);
    QFETCH(QString, log);

    device->setPathHandler("/data/fail.bin", [reply](const fake::Request &) { return reply; });
    const QString url = QStringLiteral("http://%1/data/fail.bin").arg(host);
    const QString localFile = tempDir.filePath(QStringLiteral("fail.bin"));
    Receiver rx;
    {
        // The size limit lives only for this block, which covers the run of the command and none
        // of the checks after it.
        const fake::FileSizeLimit limit{rlim_t(fileSizeLimit)};
        // If the limit cannot be put in place, the row is skipped rather than failing without a
        // full disk to test.
        if (fileSizeLimit && !limit.active())
            QSKIP("no file-size limit here");
        runCommand(rx, [&](QBrivantoHttpCmd &cmd) {
            // The cap is set before the request is issued.
            if (cap)
                cmd.setDownloadFileCap(cap);
            return cmd.requestHttpContentToFile(url, 5, localFile, quint32(timeoutMs), false);
        });
    }
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(rx.finishedCalls.first().result, result);
    // When a cap is set the file is left holding exactly the capped number of bytes.
    if (cap)
        QCOMPARE(QFileInfo(localFile).size(), cap);
    QVERIFY2(!rx.messages().filter(log).isEmpty(), qPrintable(rx.messages().join(QLatin1Char('|')).left(500)));
}

// Rows choose the scheme and whether the device answers the upload, and give the exact log
// messages expected.
void TestHttpCmd::upload_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<bool>("deviceAnswers");
    QTest::addColumn<QStringList>("logs");

    QTest::newRow("device answers 200")
        << QStringLiteral("http") << true << QStringList{QStringLiteral("status:200"), QStringLiteral("OK")};
    QTest::newRow("over HTTPS with the client set")
        << QStringLiteral("https") << true << QStringList{QStringLiteral("status:200"), QStringLiteral("OK")};
    // The device stays silent after the whole file is sent; the command must still report success,
    // logging only "ignore time out".
    QTest::newRow("100 % then silence is success by ignored time-out")
        << QStringLiteral("http") << false << QStringList{QStringLiteral("ignore time out")};
}

void TestHttpCmd::upload()
{
    QFETCH(QString, scheme);
    QFETCH(bool, deviceAnswers);
    QFETCH(QStringList, logs);

    // 600 KiB followed by a NUL, CR LF and "--end", so binary bytes and text that looks like a
    // multipart boundary must survive the transfer unchanged.
    const QByteArray image = QByteArray(600 * 1024, 'i') + QByteArray("\0\r\n--end", 8);
    const QString imagePath = tempDir.filePath(QStringLiteral("image.bin"));
    {
        QFile f(imagePath);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(image);
    }
    if (!deviceAnswers)
        device->setPathHandler("/cgi-bin/upload.cgi", [](const fake::Request &) { return fake::Reply::silent(); });
    else
        device->setPathHandler("/cgi-bin/upload.cgi", [](const fake::Request &) { return fake::Reply::ok("OK"); });

    Receiver rx;
    const QString url = QStringLiteral("%1://%2/cgi-bin/upload.cgi").arg(scheme, host);
    QElapsedTimer clock;
    clock.start();
    runCommand(rx, [&](QBrivantoHttpCmd &cmd) {
        // Cert set 1 is chosen before the upload; the device must see set 1 over HTTPS and no set
        // (-1) over plain HTTP.
        cmd.setCertIndex(1);
        // Arguments are the URL, the local file, id 5 and a 10000 ms time-out.
        return cmd.uploadContentToHttp(url, imagePath, 5, 10000);
    });
    if (QTest::currentTestFailed())
        return;

    const Receiver::Finished &f = rx.finishedCalls.first();
    QCOMPARE(f.id, 5u);
    QCOMPARE(f.result, Cmd::ResultOk);
    QCOMPARE(f.networkError, 0);
    QCOMPARE(rx.messages(), logs);
    QVERIFY(!rx.uploadPercents.isEmpty());
    // Progress ends at 100: Qt's closing (0, 0) report must not drag it back.
    QCOMPARE(rx.uploadPercents.last(), 100);
    // Finishing well under 8000 ms, against the 10000 ms time-out, shows the shorter wait after
    // 100 % ended the silent upload.
    if (!deviceAnswers)
        QVERIFY2(clock.elapsed() < 8000, "the 1000 ms after 100 %, not the caller's time-out, ends it");
    QCOMPARE(device->requests().size(), 1);
    QCOMPARE(device->requests().first().clientCertSet, scheme == QLatin1String("https") ? 1 : -1);
    // The device must receive the file's base name and its exact bytes.
    QCOMPARE(device->lastUploadName(), QByteArray("image.bin"));
    QVERIFY(device->lastUploadData() == image);
}

// A missing local file makes the upload refuse to start, and no request reaches the device.
void TestHttpCmd::uploadOfUnreadableFile()
{
    Receiver rx;
    runCommand(rx, [&](QBrivantoHttpCmd &cmd) {
        return cmd.uploadContentToHttp(QStringLiteral("http://%1/cgi-bin/upload.cgi").arg(host),
                                       tempDir.filePath(QStringLiteral("absent.bin")), 1, 1000);
    }, false);
    QVERIFY(device->requests().isEmpty());
}

// Rows pick the scheme, cert index and device policy; seenSet is the client set the device must
// see, or -2 when it sees no request.
void TestHttpCmd::clientCertificateSet_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<int>("certIndex");
    QTest::addColumn<int>("policy");
    QTest::addColumn<Cmd::Result>("result");
    QTest::addColumn<int>("seenSet");   // -2: the device saw no request

    QTest::newRow("set 0") << QStringLiteral("https") << 0 << int(fake::FakeDevice::AcceptAny) << Cmd::ResultOk << 0;
    QTest::newRow("set 1") << QStringLiteral("https") << 1 << int(fake::FakeDevice::AcceptAny) << Cmd::ResultOk << 1;
    // Index 2 is past the two sets and must fall back to set 0.
    QTest::newRow("index 2 selects set 0") << QStringLiteral("https") << 2 << int(fake::FakeDevice::AcceptAny) << Cmd::ResultOk << 0;
    // The device accepts only set 1, so offering set 0 fails before any request is received.
    QTest::newRow("device refuses the other set")
        << QStringLiteral("https") << 0 << int(fake::FakeDevice::AcceptSet1) << Cmd::ResultFailed << -2;
    // An upper-case scheme must not get the client set or the device CA checking, so the handshake
    // fails and no request is received.
    QTest::newRow("capital HTTPS gets Qt's checking default and no set")
        << QStringLiteral("HTTPS") << 1 << int(fake::FakeDevice::AcceptAny) << Cmd::ResultFailed << -2;
}

void TestHttpCmd::clientCertificateSet()
{
    QFETCH(QString, scheme);
    QFETCH(int, certIndex);
    QFETCH(int, policy);
    QFETCH(Cmd::Result, result);
    QFETCH(int, seenSet);

    // The policy decides which client sets the fake device accepts during the TLS handshake.
    device->setHttpsCertPolicy(fake::FakeDevice::CertPolicy(policy));
    Receiver rx;
    // qPrintable's pointer lives until the end of this full expression, which is long enough
    // because commandUrl uses it immediately.
    const QString url = commandUrl("getStatusEx", qPrintable(scheme));
    runCommand(rx, [&](QBrivantoHttpCmd &cmd) {
        cmd.setCertIndex(certIndex);
        return cmd.requestHttpContent(url, 3, 5000, false);
    });
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(rx.finishedCalls.first().result, result);
    if (seenSet == -2) {
        QVERIFY(device->requests().isEmpty());
        return;
    }
    QCOMPARE(device->requests().size(), 1);
    // A request that arrived must have come over TLS.
    QVERIFY(device->requests().first().tls);
    QCOMPARE(device->requests().first().clientCertSet, seenSet);
}

// The key of set 1 points at a missing file: one log line must name set 1 and the path, and the
// request must still go out and succeed, without a client set.
void TestHttpCmd::missingCertificateFile()
{
    ClientCertificateFiles files = pkiFiles();
    files.privateKey[1] = tempDir.filePath(QStringLiteral("gone.key"));
    setClientCertificateFiles(files);

    Receiver rx;
    const QString url = commandUrl("getStatusEx", "https");
    runCommand(rx, [&](QBrivantoHttpCmd &cmd) {
        cmd.setCertIndex(1);
        return cmd.requestHttpContent(url, 3, 5000, false);
    });
    if (QTest::currentTestFailed())
        return;
    // One line naming the set and the file; the request goes out without a set.
    const QStringList certLines = rx.messages().filter(QStringLiteral("client certificate set 1"));
    QCOMPARE(certLines.size(), 1);
    QVERIFY(certLines.first().contains(files.privateKey[1]));
    QCOMPARE(rx.finishedCalls.first().result, Cmd::ResultOk);
    QCOMPARE(device->requests().size(), 1);
    QCOMPARE(device->requests().first().clientCertSet, -1);

    // Key material never reaches a log line.
    QFile key(pki.clientKey[0]);
    QVERIFY(key.open(QIODevice::ReadOnly));
    const QList<QByteArray> keyLines = key.readAll().split('\n');
    // The second line of the PEM file, the first line of the encoded key itself, is the text no
    // log line may contain.
    const QString someKeyLine = QString::fromLatin1(keyLines.value(1));
    for (const LogLine &l : rx.logs)
        QVERIFY(!l.second.contains(someKeyLine));
}

// Rows give which file to replace ("cert", "key" or "ca"), the file, and the reason text the log
// must name.
void TestHttpCmd::unusableCertificateFile_data()
{
    QTest::addColumn<QString>("role");      // "cert", "key" or "ca"
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("reason");

    const QString big = tempDir.filePath(QStringLiteral("big.pem"));
    const QString fifo = tempDir.filePath(QStringLiteral("pem.fifo"));
    const QString folder = tempDir.filePath(QStringLiteral("pem.folder"));
    const QString notRegular = QStringLiteral("not a regular file");
    const QString tooLarge = QStringLiteral("larger than %1 bytes").arg(QBrivantoHttpCmd::MaxPemFileBytes);
    QTest::newRow("certificate /dev/zero") << QStringLiteral("cert") << QStringLiteral("/dev/zero") << notRegular;
    QTest::newRow("key /dev/zero") << QStringLiteral("key") << QStringLiteral("/dev/zero") << notRegular;
    QTest::newRow("certificate is a folder") << QStringLiteral("cert") << folder << notRegular;
    QTest::newRow("key is a FIFO nobody writes") << QStringLiteral("key") << fifo << notRegular;
    // Both big.pem rows share one file, built on first use in the test function.
    QTest::newRow("certificate over the size limit") << QStringLiteral("cert") << big << tooLarge;
    QTest::newRow("device CA /dev/zero: the device cannot be verified")
        << QStringLiteral("ca") << QStringLiteral("/dev/zero") << notRegular;
    QTest::newRow("device CA over the size limit") << QStringLiteral("ca") << big << tooLarge;
}

// Builds the special files only once, since data rows share them and a second mkfifo on an
// existing path would fail.
void TestHttpCmd::unusableCertificateFile()
{
    QFETCH(QString, role);
    QFETCH(QString, file);
    QFETCH(QString, reason);

    if (file.endsWith(QLatin1String(".folder")))
        QVERIFY(QDir().mkpath(file));
    if (file.endsWith(QLatin1String(".fifo")) && !QFileInfo::exists(file))
        QCOMPARE(QProcess::execute(QStringLiteral("mkfifo"), {file}), 0);
    if (file.endsWith(QLatin1String("big.pem")) && !QFileInfo::exists(file)) {
        // A real certificate first, so that only the size can refuse it.
        QFile source(pki.caCert);
        QVERIFY(source.open(QIODevice::ReadOnly));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(source.readAll());
        // Adds MaxPemFileBytes newlines after a real certificate, so the file is over the limit by
        // at least the certificate's size.
        out.write(QByteArray(QBrivantoHttpCmd::MaxPemFileBytes, '\n'));
    }

    ClientCertificateFiles files = pkiFiles();
    if (role == QLatin1String("cert"))
        files.certificate[0] = file;
    else if (role == QLatin1String("key"))
        files.privateKey[0] = file;
    else
        files.deviceCaFile = file;

    Receiver rx;
    statusOverHttps(files, rx);
    if (QTest::currentTestFailed())
        return;
    // The reason follows the quoted path in parentheses, for example "cannot read "/dev/zero" (not
    // a regular file)", and must be logged exactly once.
    const QString expected = QStringLiteral("cannot read \"%1\" (%2)").arg(file, reason);
    QCOMPARE(rx.messages().filter(expected).size(), 1);
    if (role == QLatin1String("ca")) {
        // Fail closed: nothing goes out unverified.
        QCOMPARE(rx.finishedCalls.first().result, Cmd::ResultFailed);
        QVERIFY(device->requests().isEmpty());
    } else {
        QCOMPARE(rx.finishedCalls.first().result, Cmd::ResultOk);
        QCOMPARE(device->requests().size(), 1);
        QCOMPARE(device->requests().first().clientCertSet, -1);
    }
}

// The device certificate names no host matching the IP address; only whether it chains to the
// given CA decides.
void TestHttpCmd::deviceCaVerification_data()
{
    QTest::addColumn<bool>("rightAuthority");
    QTest::addColumn<Cmd::Result>("result");

    QTest::newRow("device chains to the CA: accepted despite the IP name") << true << Cmd::ResultOk;
    QTest::newRow("device does not chain to the CA: refused") << false << Cmd::ResultFailed;
}

void TestHttpCmd::deviceCaVerification()
{
    QFETCH(bool, rightAuthority);
    QFETCH(Cmd::Result, result);

    Receiver rx;
    // A client certificate is no authority for the device's certificate.
    statusOverHttps(trustingDeviceCa(rightAuthority ? pki.caCert : pki.clientCert[0]), rx);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(rx.finishedCalls.first().result, result);
    QCOMPARE(device->requests().size(), rightAuthority ? 1 : 0);
}

// Passes the PKI by reference to the fixture's start; the warning carries the fixture's own error
// text.
bool TestHttpCmd::restartDevice(const fake::TestPki &withPki)
{
    const bool ok = device.start(&withPki);
    if (!ok)
        qWarning("%s", device.startError());
    return ok;
}

// Sets the global certificate files first, because the command reads them when it makes the
// request.
void TestHttpCmd::statusOverHttps(const ClientCertificateFiles &files, Receiver &rx)
{
    setClientCertificateFiles(files);
    const QString url = commandUrl("getStatusEx", "https");
    runCommand(rx, [&](QBrivantoHttpCmd &cmd) { return cmd.requestHttpContent(url, 3, 5000, false); });
}

// pkiFiles with only the device CA file replaced, returned by value so callers can pass it
// straight to statusOverHttps.
ClientCertificateFiles TestHttpCmd::trustingDeviceCa(const QString &deviceCa) const
{
    ClientCertificateFiles files = pkiFiles();
    files.deviceCaFile = deviceCa;
    return files;
}

// A device certificate signed by a fresh CA with the CN "device.invalid" and no address at all;
// trusting that CA, the request must succeed despite the name mismatch.
void TestHttpCmd::hostNameMismatchAloneIsAccepted()
{
    // A device certificate from another authority that names no address.
    const QString dir = tempDir.filePath(QStringLiteral("unnamed"));
    QVERIFY(QDir().mkpath(dir));
    // Three openssl runs in `dir`: a self-signed CA valid for two days, a server key and CSR, then
    // the CSR signed by that CA.
    const QList<QStringList> steps{
        {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca-key.pem", "-out", "ca.pem", "-days", "2",
         "-subj", "/CN=Other device CA", "-addext", "basicConstraints=critical,CA:TRUE",
         "-addext", "keyUsage=critical,keyCertSign"},
        {"req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", "server-key.pem", "-out", "server.csr",
         "-subj", "/CN=device.invalid"},
        {"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca-key.pem", "-set_serial", "9",
         "-days", "2", "-out", "server-cert.pem"}};
    for (const QStringList &args : steps) {
        QProcess openssl;
        openssl.setWorkingDirectory(dir);
        openssl.setProcessChannelMode(QProcess::MergedChannels);
        openssl.start(QStringLiteral("openssl"), args);
        // Output is merged into one channel so that a failing step's message appears in the test
        // log.
        QVERIFY2(openssl.waitForFinished(ProcessWaitMs) && openssl.exitCode() == 0, openssl.readAll().constData());
    }
    // Copies the PKI so the client certificates stay those of the generated sets; only the CA and
    // the server files change.
    fake::TestPki unnamed = pki;
    unnamed.caCert = dir + QStringLiteral("/ca.pem");
    unnamed.serverCert = dir + QStringLiteral("/server-cert.pem");
    unnamed.serverKey = dir + QStringLiteral("/server-key.pem");

    // The guard restarts the device with the original PKI on every exit from this function,
    // including an early return after a failed check.
    auto restore = qScopeGuard([this] { QVERIFY(restartDevice(pki)); });
    QVERIFY(restartDevice(unnamed));
    Receiver rx;
    statusOverHttps(trustingDeviceCa(unnamed.caCert), rx);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(rx.finishedCalls.first().result, Cmd::ResultOk);
    QCOMPARE(device->requests().size(), 1);
}

// The device serves an expired certificate from its own CA, or a self-signed one; each must be
// refused and its reason logged with Qt's error text.
void TestHttpCmd::refusedDeviceCertificateNamesReason_data()
{
    QTest::addColumn<bool>("expired");      // else self-signed
    QTest::addColumn<QSslError::SslError>("reason");

    QTest::newRow("expired, from the device CA") << true << QSslError::CertificateExpired;
    QTest::newRow("self-signed") << false << QSslError::SelfSignedCertificate;
}

void TestHttpCmd::refusedDeviceCertificateNamesReason()
{
    QFETCH(bool, expired);
    QFETCH(QSslError::SslError, reason);

    fake::TestPki other = pki;
    // Only the server certificate changes; the device key stays pki.serverKey.
    other.serverCert = expired ? pki.expiredServerCert : pki.selfSignedServerCert;
    auto restore = qScopeGuard([this] { QVERIFY(restartDevice(pki)); });
    QVERIFY(restartDevice(other));
    Receiver rx;
    statusOverHttps(trustingDeviceCa(pki.caCert), rx);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(rx.finishedCalls.first().result, Cmd::ResultFailed);
    QVERIFY(device->requests().isEmpty());
    const QString text = QSslError(reason).errorString();
    const QString all = rx.messages().join(QLatin1Char('|'));
    QVERIFY2(all.contains(text), qPrintable(all));
    // The host name mismatch is never listed among the reasons, since alone it is accepted.
    QVERIFY2(!all.contains(QSslError(QSslError::HostNameMismatch).errorString()), qPrintable(all));
}

// With init's warning filter active, a connection attempt to a slot this receiver lacks would fail
// the test; the single reply must still arrive and everything must clean up.
void TestHttpCmd::receiverWithoutOptionalSlots()
{
    ReplyOnlyReceiver rx;
    auto *cmd = new QBrivantoHttpCmd;
    QPointer<QBrivantoHttpCmd> cmdGuard(cmd);
    QPointer<QThread> thread(cmd->startThread(&rx));
    QVERIFY(cmd->requestHttpContent(commandUrl("getStatusEx"), 1, 3000, false));
    QTRY_VERIFY_WITH_TIMEOUT(cmdGuard.isNull() && thread.isNull(), SettleMs);
    QCOMPARE(rx.replies, 1);
}

// The helpers build URLs and pick the scheme and cert set from the global value store; each loop
// pass changes only KeyUseHttp.
void TestHttpCmd::senderHelpersFollowValueStore()
{
    setGlobalValue(KeyDeviceAddress, host);
    setGlobalValue(KeyCertIndex, 1u);

    for (const bool plain : {true, false}) {
        setGlobalValue(KeyUseHttp, plain);
        // Only the recorded requests are cleared, keeping the device's replies, so each pass sees
        // exactly its own request.
        device->clearRequests();
        const QString url = deviceCommandUrl(QStringLiteral("getStatusEx"));
        QCOMPARE(url, QStringLiteral("%1://%2/httpapi.asp?command=getStatusEx")
                          .arg(plain ? QStringLiteral("http") : QStringLiteral("https"), host));
        Receiver rx;
        QPointer<QThread> thread = sendDeviceRequest(&rx, url, 8, 5000);
        QVERIFY(thread);
        // logThreadRunning must print "Thread:" followed by at least 8 upper-case hex digits and
        // "running"; ignoreMessage both silences it and requires it.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Thread:[0-9A-F]{8,} running$")));
        logThreadRunning(thread);
        QTRY_VERIFY_WITH_TIMEOUT(thread.isNull(), SettleMs);
        QCOMPARE(rx.finishedCalls.size(), 1);
        QCOMPARE(rx.finishedCalls.first().result, Cmd::ResultOk);
        QCOMPARE(device->requests().size(), 1);
        // Cert index 1 from the value store applies only to HTTPS; plain HTTP sends no set.
        QCOMPARE(device->requests().first().clientCertSet, plain ? -1 : 1);
    }

    // A local file that cannot be opened: no thread is handed back, none is left.
    Receiver rx;
    // The local file's folder is missing, so no thread is handed back, yet the thread-finished
    // slot still fires once.
    QVERIFY(!sendDeviceRequest(&rx, deviceDataUrl(QStringLiteral("x")), 1, 1000,
                               tempDir.filePath(QStringLiteral("no/dir/x"))));
    QTRY_COMPARE_WITH_TIMEOUT(rx.threadsFinished, 1, SettleMs);
    // No QThread is left among the receiver's children.
    QTRY_VERIFY(rx.findChildren<QThread *>().isEmpty());
    // The loop's last pass left KeyUseHttp false, so deviceUrl must produce an https URL.
    QCOMPARE(deviceUrl(QStringLiteral("cgi-bin/upload.cgi")),
             QStringLiteral("https://%1/cgi-bin/upload.cgi").arg(host));
}

// Creates a QCoreApplication and no GUI, which the fake device and the network code need.
QTEST_GUILESS_MAIN(TestHttpCmd)
#include "tst_httpcmd.moc"
