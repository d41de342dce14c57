// Player panel and play on device.
#include "debugtool.h"

#include <QDebug>
#include <QKeyEvent>
#include <QThread>

#include <utility>

#include "devicecommands.h"
#include "hextext.h"
#include "playlist.h"
#include "qbrivantohttpcmd.h"
#include "qplayermonitorobject.h"
#include "staticfilecontroller.h"
#include "userdialogs.h"

namespace {
constexpr quint32 PlayerTimeoutMs = 5000;
const char PlayCaption[] = "Play On Device";
const char StopCaption[] = "Stop Device Playing";
const char PlaylistName[] = "list.m3u";
// Names listed in the box about left-out entries; the rest are counted, so a
// folder of refused names cannot make a box taller than the screen.
constexpr int LeftOutNamesShown = 10;

// One line per name in the box, whatever control characters it holds.
QString leftOutLines(const QStringList &names)
{
    QStringList lines;
    for (qsizetype i = 0; i < names.size() && i < LeftOutNamesShown; ++i) {
        QString line = names.at(i);
        for (QChar &c : line) {
            if (c.category() == QChar::Other_Control)
                c = QLatin1Char('?');
        }
        lines << line;
    }
    if (names.size() > LeftOutNamesShown)
        lines << QStringLiteral("and %1 more").arg(names.size() - LeftOutNamesShown);
    return lines.join(QLatin1Char('\n'));
}

// The three player buttons: each sends its command and waits for its reply.
struct PlayerButton
{
    quint32 id;
    QLatin1String command;
    QPushButton *Ui::DebugToolClass::*button;
};

const PlayerButton PlayerButtons[] = {
    {DebugTool::IdPlayerPrev, DeviceCommand::PlayerPrevious, &Ui::DebugToolClass::pushButton_prev_track},
    {DebugTool::IdPlayerNext, DeviceCommand::PlayerNext, &Ui::DebugToolClass::pushButton_next_track},
    {DebugTool::IdPlayerPause, DeviceCommand::PlayerPlayPause, &Ui::DebugToolClass::pushButton_play_pause},
};

const PlayerButton &playerButton(quint32 id)
{
    for (const PlayerButton &button : PlayerButtons) {
        if (button.id == id)
            return button;
    }
    Q_UNREACHABLE();
}
}

void DebugTool::sendPlayerButton(quint32 id)
{
    const PlayerButton &button = playerButton(id);
    sendCommand(button.command, id, QString(), PlayerTimeoutMs);
    (ui.*button.button)->setEnabled(false);
}

void DebugTool::on_pushButton_prev_track_clicked()
{
    sendPlayerButton(IdPlayerPrev);
}

void DebugTool::on_pushButton_play_pause_clicked()
{
    sendPlayerButton(IdPlayerPause);
}

void DebugTool::on_pushButton_next_track_clicked()
{
    sendPlayerButton(IdPlayerNext);
}

void DebugTool::onPlayerButtonReply(const DeviceReply &reply)
{
    (ui.*playerButton(reply.id).button)->setEnabled(true);
}

void DebugTool::on_horizontalSlider_valueChanged(int value)
{
    ui.label_volume->setText(QString::number(value));
    volumeChanged = true;
}

bool DebugTool::eventFilter(QObject *watched, QEvent *event)
{
    // Runs before the slider: a press clears the flag before the slider
    // moves, so one drag or key stroke sends its final value once, at the
    // release. The slider always handles the event as well.
    if (watched == ui.horizontalSlider) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            volumeChanged = false;
            break;
        case QEvent::KeyPress:
            if (!static_cast<QKeyEvent *>(event)->isAutoRepeat())
                volumeChanged = false;
            break;
        case QEvent::MouseButtonRelease:
            if (volumeChanged)
                sendVolume();
            break;
        case QEvent::KeyRelease:
            if (!static_cast<QKeyEvent *>(event)->isAutoRepeat() && volumeChanged)
                sendVolume();
            break;
        default:
            break;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void DebugTool::sendVolume()
{
    sendCommand(DeviceCommand::setPlayerVolume(ui.horizontalSlider->value()), IdPlayerVolume, QString(),
                PlayerTimeoutMs);
    ui.horizontalSlider->setEnabled(false);
}

void DebugTool::onVolumeReply(const DeviceReply &reply)
{
    Q_UNUSED(reply);
    ui.horizontalSlider->setEnabled(true);
    ui.horizontalSlider->setFocus(Qt::OtherFocusReason);
}

void DebugTool::on_recv_audio_file_triggered(QString path, quint32 value)
{
    Q_UNUSED(value);
    QListWidget *list = ui.listWidget_audio_file_list;
    if (list->findItems(path, Qt::MatchExactly | Qt::MatchCaseSensitive).isEmpty())
        list->addItem(path);
}

void DebugTool::on_pushButton_playlist_clear_clicked()
{
    ui.listWidget_audio_file_list->clear();
}

void DebugTool::on_pushButton_playlist_remove_clicked()
{
    QListWidget *list = ui.listWidget_audio_file_list;
    if (list->currentItem())
        delete list->takeItem(list->currentRow());
}

void DebugTool::on_pushButton_playlist_up_clicked()
{
    QListWidget *list = ui.listWidget_audio_file_list;
    const int row = list->currentRow();
    if (row <= 0)
        return;
    const QString text = list->item(row)->text();
    list->item(row)->setText(list->item(row - 1)->text());
    list->item(row - 1)->setText(text);
    list->setCurrentRow(row - 1);
}

void DebugTool::on_pushButton_playlist_down_clicked()
{
    QListWidget *list = ui.listWidget_audio_file_list;
    const int row = list->currentRow();
    if (row < 0 || row >= list->count() - 1)
        return;
    const QString text = list->item(row)->text();
    list->item(row)->setText(list->item(row + 1)->text());
    list->item(row + 1)->setText(text);
    list->setCurrentRow(row + 1);
}

QString DebugTool::playlistPath() const
{
    return staticFileController->docroot() + QLatin1Char('/') + QLatin1String(PlaylistName);
}

// The URL by which the device fetches `path` from the running file server;
// false, and `url` untouched, for a file the server cannot serve.
bool DebugTool::fileUrl(const QString &path, QString &url) const
{
    const std::optional<QString> mapped = playlistUrl(playlistServer(), path);
    if (!mapped)
        return false;
    url = *mapped;
    return true;
}

bool DebugTool::writePlaylist(const QString &listPath, QStringList *leftOut)
{
    // Every entry is mapped before the file is touched: a list that cannot
    // be served leaves the previous one as it was. An entry the server would
    // refuse is left out rather than sent to fail on the device.
    const QString folder = playlistServer().folder;
    QStringList urls;
    for (int row = 0; row < ui.listWidget_audio_file_list->count(); ++row) {
        const QString file = ui.listWidget_audio_file_list->item(row)->text();
        QString url;
        if (!fileUrl(file, url))
            return false;
        if (!isServedPath(*pathBelow(folder, file))) {
            leftOut->append(file);
            continue;
        }
        qDebug() << "add url: " << url;
        urls << url;
    }
    QString error;
    if (!writePlaylistFile(listPath, playlistText(urls), &error)) {
        qDebug() << "cannot write" << listPath << ":" << error;
        return false;
    }
    return true;
}

bool DebugTool::sendPlaylist(const QString &listPath)
{
    QString url;
    if (!fileUrl(listPath, url))
        return false;
    QByteArray hex;
    toHexString(url.toLatin1(), hex);
    playingListCommand = DeviceCommand::playHexPlaylist(hex);
    playingListServer = playlistServer();
    sendPlayingList();
    return true;
}

void DebugTool::sendPlayingList()
{
    ui.pushButton_device_play->setEnabled(false);
    sendCommand(playingListCommand, IdPlayList, QString(), PlayerTimeoutMs);
}

void DebugTool::on_pushButton_device_play_clicked()
{
    if (ui.pushButton_device_play->text() != QLatin1String(PlayCaption)) {
        // Stopped first: the device's own stop must not make the monitor
        // send the list again while the stop command is on its way.
        stopPlayerMonitor();
        sendCommand(DeviceCommand::PlayerStop, IdPlayerStop, QString(), PlayerTimeoutMs);
        return;
    }
    if (!fileServerRunning()) {
        userDialogs->critical(this, tr("Error"), tr("can not play, because the http server have not start"));
        return;
    }
    if (pcAddress.isEmpty()) {
        userDialogs->critical(this, tr("Error"),
                              tr("can not play, because the PC's address on the device's network is not known, "
                                 "please connect to the device first"));
        return;
    }
    const QString listPath = playlistPath();
    QStringList leftOut;
    if (!writePlaylist(listPath, &leftOut)) {
        userDialogs->critical(this, tr("Error"),
                              tr("The playlist path is not correct, it is must in the root path for http server"));
        return;
    }
    if (!leftOut.isEmpty())
        userDialogs->information(this, tr("Warning"),
                                 tr("The http server refuses these names (a control character such as a line "
                                    "break, \"\\\" or a part starting with \"..\"), so they were left out of "
                                    "the playlist:\n%1")
                                     .arg(leftOutLines(leftOut)));
    sendPlaylist(listPath);
}

void DebugTool::onPlayListReply(const DeviceReply &reply)
{
    ui.pushButton_device_play->setEnabled(true);
    if (reply.result != QBrivantoHttpCmd::ResultOk) {
        stopPlayerMonitor();
        userDialogs->critical(this, tr("Error"), tr("can not play the list"));
        return;
    }
    ui.pushButton_device_play->setText(QLatin1String(StopCaption));
    if (!playerMonitor)
        startPlayerMonitor();
}

void DebugTool::onPlayerStopReply(const DeviceReply &reply)
{
    Q_UNUSED(reply);
    ui.pushButton_device_play->setText(QLatin1String(PlayCaption));
    ui.pushButton_device_play->setEnabled(true);
    stopPlayerMonitor();
}

void DebugTool::on_player_status_changed(int status)
{
    qDebug() << "status changed " << status;
    // A report queued by a monitor that has been stopped since changes nothing.
    if (!playerMonitor || sender() != playerMonitor)
        return;
    switch (status) {
    case QPlayerMonitorObject::StateFailed:
        stopPlayerMonitor();
        ui.pushButton_device_play->setText(QLatin1String(PlayCaption));
        break;
    case QPlayerMonitorObject::StateStopped:
        // The device finished the list: from its start again, unchanged, as
        // long as the same server still serves it.
        if (fileServerRunning() && playlistServer() == playingListServer) {
            sendPlayingList();
        } else {
            stopPlayerMonitor();
            ui.pushButton_device_play->setText(QLatin1String(PlayCaption));
        }
        break;
    default:
        break;
    }
}

void DebugTool::startPlayerMonitor()
{
    playerMonitor = new QPlayerMonitorObject;
    playerMonitorThread = playerMonitor->startMonitor(this);
    runningThreads.append(playerMonitorThread);
}

void DebugTool::stopPlayerMonitor()
{
    if (!playerMonitor)
        return;
    QPlayerMonitorObject *monitor = std::exchange(playerMonitor, nullptr);
    runningThreads.removeOne(std::exchange(playerMonitorThread, nullptr));
    monitor->stop();
    // Reports it queued before it stopped may still be on their way; they
    // are told apart by their sender, so it is deleted only after them.
    stoppedMonitors.append(monitor);
    QMetaObject::invokeMethod(
        this,
        [this, monitor] {
            stoppedMonitors.removeOne(monitor);
            delete monitor;
        },
        Qt::QueuedConnection);
}
