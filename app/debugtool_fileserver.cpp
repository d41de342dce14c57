// File server panel and the file-list window.
#include "debugtool.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include "httplistener.h"
#include "httpserversettings.h"
#include "pathtext.h"
#include "playlist.h"
#include "qfilelistwidget.h"
#include "settingsfile.h"
#include "staticfilecontroller.h"
#include "userdialogs.h"

namespace {
const char StartCaption[] = "start";
const char StopCaption[] = "stop";

// Where a server that cannot start wanted to listen, so the user can tell
// which program holds it: the host of the settings (every address without
// one) and the port.
QString listenAddressText(const QString &host, int port)
{
    QString address = host.isEmpty() ? QStringLiteral("0.0.0.0") : host;
    if (address.contains(QLatin1Char(':')))
        address = QLatin1Char('[') + address + QLatin1Char(']');
    return address + QLatin1Char(':') + QString::number(port);
}
}

bool DebugTool::fileServerRunning() const
{
    return httpListener && httpListener->isListening();
}

PlaylistServer DebugTool::playlistServer() const
{
    // The folder and port the server really uses, not what the panel shows
    // now: the line edit may have changed since the start.
    return PlaylistServer{pcAddress, fileUrlPort(),
                          staticFileController ? staticFileController->docroot() : QString()};
}

quint16 DebugTool::fileUrlPort() const
{
    if (fileServerRunning())
        return httpListener->serverPort();
    return quint16(docRootPort);
}

void DebugTool::on_pushButton_http_server_browser_clicked()
{
    if (chooseFolder(ui.lineEdit_http_server_root_path, docRootPath) && fileListWindow)
        fileListWindow->setRootPath(docRootPath);
}

QString DebugTool::servedFolderProblem(const QString &folder) const
{
    if (!QFileInfo(folder).isDir())
        return tr("the folder \"%1\" does not exist").arg(folder);
    // The tool's own settings (and the installation's key file names in
    // them) are never served.
    const QString settingsDir = QDir(QFileInfo(serverSettings->fileName()).absolutePath()).canonicalPath();
    const QString served = QFileInfo(folder).canonicalFilePath();
    if (pathBelow(served, settingsDir + QLatin1Char('/') + QLatin1String(SettingsFile)))
        return tr("the folder \"%1\" holds %2, choose a folder of its own").arg(folder, QLatin1String(SettingsFile));
    return QString();
}

void DebugTool::on_pushButton_mini_http_server_start_clicked()
{
    if (ui.pushButton_mini_http_server_start->text() != QLatin1String(StartCaption)) {
        stopFileServer();
        ui.pushButton_mini_http_server_start->setText(QLatin1String(StartCaption));
        return;
    }

    // The folder the panel shows is the one served, remembered as a browse
    // remembers it.
    docRootPath = slashPath(ui.lineEdit_http_server_root_path->text());
    ui.lineEdit_http_server_root_path->setText(docRootPath);
    saveSettings();

    serverSettings = new QSettings(QString::fromLatin1(SettingsFile), QSettings::IniFormat);
    serverSettings->beginGroup(QLatin1String(ServerGroup));
    kelvrast::HttpServerSettings settings = kelvrast::HttpServerSettings::fromSettings(*serverSettings);
    settings.path = kelvrast::HttpServerSettings::resolveFileName(*serverSettings, docRootPath);
    // A port that is not one is warned about and gives the default.
    const int port = kelvrast::HttpServerSettings::portFromSettings(*serverSettings);
    const QString problem = servedFolderProblem(settings.path);
    if (!problem.isEmpty()) {
        stopFileServer();
        userDialogs->critical(this, tr("Error"), tr("cann't run http server:%1").arg(problem));
        return;
    }

    staticFileController = new kelvrast::StaticFileController(settings, this);
    httpListener = new kelvrast::HttpListener(settings, staticFileController, port, this);
    if (httpListener->isListening()) {
        ui.pushButton_mini_http_server_start->setText(QLatin1String(StopCaption));
        // A file-list window shown before the start copies URLs of this port.
        if (fileListWindow)
            fileListWindow->setPort(fileUrlPort());
        return;
    }
    const QString error = listenAddressText(settings.host, port) + QLatin1String(": ") + httpListener->errorString();
    stopFileServer();
    userDialogs->critical(this, tr("Error"), tr("cann't run http server:%1").arg(error));
}

void DebugTool::stopFileServer()
{
    // The listener's close ends every handler thread; only then may the
    // controller and the settings they read go.
    if (httpListener)
        httpListener->close();
    delete httpListener;
    httpListener = nullptr;
    delete staticFileController;
    staticFileController = nullptr;
    delete serverSettings;
    serverSettings = nullptr;
}

void DebugTool::on_pushButton_http_server_list_file_clicked()
{
    QString root = ui.lineEdit_http_server_root_path->text();
    root = slashPath(root);
    if (!fileListWindow) {
        fileListWindow = new QFileListWidget(root);
        connect(fileListWindow, &QFileListWidget::notify_select, this, &DebugTool::on_recv_audio_file_triggered);
    } else {
        fileListWindow->setRootPath(root);
    }
    fileListWindow->setHost(pcAddress);
    fileListWindow->setPort(fileUrlPort());
    fileListWindow->setDialogs(userDialogs.get());
    fileListWindow->show();
    fileListWindow->setFocus(Qt::OtherFocusReason);
}

void DebugTool::closeFileListWindow()
{
    if (!fileListWindow)
        return;
    fileListWindow->close();
    delete fileListWindow;
    fileListWindow = nullptr;
}
