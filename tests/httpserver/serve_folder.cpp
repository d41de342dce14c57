// Serves a folder with the embedded file server, configured by an INI file:
//   serve_folder <settings.ini> [port]
// The group "docroot" holds the server keys; "port" defaults to 80 and the
// second argument overrides it (0 picks a free port). The bound port is
// printed on stdout; SIGINT or SIGTERM stops the server cleanly.
#include <QCoreApplication>
#include <QSettings>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "httplistener.h"
#include "staticfilecontroller.h"

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: serve_folder <settings.ini> [port]\n");
        return 2;
    }
    if (::pipe(signalPipe) != 0)
        return 1;
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    QSettings settings(args.at(1), QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("docroot"));
    int port = kelvrast::HttpServerSettings::portFromSettings(settings);
    if (args.size() > 2) {
        bool ok = false;
        port = args.at(2).toInt(&ok);
        if (!ok || port < 0 || port > 65535) {
            std::fprintf(stderr, "serve_folder: port must be 0-65535\n");
            return 2;
        }
    }

    auto *controller = new kelvrast::StaticFileController(&settings);
    auto *listener = new kelvrast::HttpListener(&settings, controller, port);
    if (!listener->isListening()) {
        delete listener;
        delete controller;
        return 1;
    }
    std::printf("listening on port %d\n", int(listener->serverPort()));
    std::fflush(stdout);
    const int result = app.exec();
    listener->close();
    delete listener;
    delete controller;
    return result;
}
