// One transfer through QBrivantoHttpCmd, timed; run by scripts/bench-httpcmd.sh.
//   bench_httpcmd download <url> <local file>
//   bench_httpcmd upload <url> <local file>
// Prints one line: "result=<r> bytes=<n> seconds=<s> vmhwm_kib=<peak RSS>".

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cstdio>

#include "peakrss.h"
#include "qbrivantohttpcmd.h"

namespace {

// Timeout in milliseconds, handed to both the download and the upload request.
constexpr quint32 BenchTimeoutMs = 30000;

class BenchReceiver : public QObject
{
    Q_OBJECT

public:
    int result = -1;

public slots:
    // Stores the result, which main treats as success only when it is 0, and stops the command's
    // thread. That thread's finish reaches on_http_requset_thread_finished, which ends app.exec().
    void on_request_finished(quint32, int, int r, const QByteArray &)
    {
        sender()->thread()->quit();
        result = r;
    }
    // Prints log lines except responses, cut to 200 characters, on stderr so stdout keeps its
    // single result line.
    void on_logger(QString source, QString message)
    {
        if (!message.startsWith(QLatin1String("response")) && source != QLatin1String("response: "))
            std::fprintf(stderr, "%s\n", qPrintable(message.left(200)));
    }
    void on_http_requset_thread_finished() { QCoreApplication::quit(); }
};

} // namespace

// Exits with 2 for bad arguments, 1 when the transfer cannot start or ends with a nonzero result,
// and 0 on success.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4 || (args[1] != QLatin1String("download") && args[1] != QLatin1String("upload"))) {
        std::fprintf(stderr, "usage: %s download|upload <url> <local file>\n", argv[0]);
        return 2;
    }
    const bool download = args[1] == QLatin1String("download");

    BenchReceiver receiver;
    auto *cmd = new QBrivantoHttpCmd;
    QThread *thread = cmd->startThread(&receiver);
    QElapsedTimer clock;
    clock.start();
    const bool started = download ? cmd->requestHttpContentToFile(args[2], 1, args[3], BenchTimeoutMs, false)
                                  : cmd->uploadContentToHttp(args[2], args[3], 1, BenchTimeoutMs);
    if (!started) {
        // The thread is already running, so it is stopped and waited for before returning.
        thread->quit();
        thread->wait();
        std::fprintf(stderr, "cannot open %s\n", qPrintable(args[3]));
        return 1;
    }
    app.exec();
    const double seconds = clock.nsecsElapsed() / 1e9;
    std::printf("result=%d bytes=%lld seconds=%.3f vmhwm_kib=%lld\n", receiver.result,
                static_cast<long long>(QFileInfo(args[3]).size()), seconds, peakRssKib());
    return receiver.result == 0 ? 0 : 1;
}

#include "bench_httpcmd.moc"
