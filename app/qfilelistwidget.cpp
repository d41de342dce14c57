/*
 * A file-tree window over the folder that the tool's file server serves. A QFileSystemModel shows
 * that folder, and the context menu works on the tree's current entry. "add to playlist" emits
 * notify_select for an audio file, or for each audio file directly inside a chosen folder. "copy
 * url" puts the file's play-list URL on the clipboard. That URL is built from the host, port and
 * rootPath kept by the setters, so it can only be made once setHost has given a host. setDialogs
 * picks the dialogs to use and falls back to the widget's own when given null.
 */
#include "qfilelistwidget.h"

#include <QClipboard>
#include <QCursor>
#include <QDebug>
#include <QDir>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QMenu>

#include "playlist.h"

QFileListWidget::QFileListWidget(const QString &root, QWidget *parent)
    : QWidget(parent)
    , rootPath(root)
{
    ui.setupUi(this);
    // A helper window: closing the main window ends the program even while
    // this one is still shown.
    setAttribute(Qt::WA_QuitOnClose, false);

    model = new QFileSystemModel(this);
    // setRootPath makes the model load and watch the folder, and setRootIndex limits the tree to
    // what is below it.
    model->setRootPath(root);
    ui.treeView->setModel(model);
    ui.treeView->setRootIndex(model->index(root));

    // Parented to the widget; the actions created by addAction belong to the menu.
    menu = new QMenu(this);
    QAction *add = menu->addAction(tr("add to playlist"));
    connect(add, &QAction::triggered, this, &QFileListWidget::on_menu_add_playlist_triggered);
    QAction *copy = menu->addAction(tr("copy url"));
    connect(copy, &QAction::triggered, this, &QFileListWidget::on_menu_copy_url_triggered);
}

QFileListWidget::~QFileListWidget() = default;

// rootPath is also the served folder used to build URLs, so the tree and the URLs change together.
void QFileListWidget::setRootPath(const QString &folder)
{
    rootPath = folder;
    model->setRootPath(folder);
    ui.treeView->setRootIndex(model->index(folder));
}

void QFileListWidget::setHost(const QString &host)
{
    this->host = host;
}

void QFileListWidget::setPort(quint16 port)
{
    this->port = port;
}

void QFileListWidget::setDialogs(UserDialogs *dialogs)
{
    this->dialogs = dialogs ? dialogs : &ownDialogs;
}

// The extension is compared in lower case, so "SONG.MP3" counts as audio.
bool QFileListWidget::isAudioFile(const QFileInfo &info)
{
    const QString suffix = info.suffix().toLower();
    return suffix == QLatin1String("mp3") || suffix == QLatin1String("wav");
}

void QFileListWidget::on_treeView_customContextMenuRequested(QPoint pos)
{
    // The actions work on the current entry, wherever the click was.
    Q_UNUSED(pos);
    dialogs->execMenu(menu, QCursor::pos());
}

void QFileListWidget::on_menu_add_playlist_triggered()
{
    const QModelIndex current = ui.treeView->currentIndex();
    if (!current.isValid())
        return;
    const QFileInfo entry(model->filePath(current));
    // Only the folder's own files are taken, without descending. The "." and ".." entries that the
    // directory listing includes are skipped along with subfolders.
    if (entry.isDir()) {
        // The folder's own files only, by name regardless of case.
        const QFileInfoList files = QDir(entry.absoluteFilePath()).entryInfoList();
        for (const QFileInfo &file : files) {
            if (file.fileName() == QLatin1String(".") || file.fileName() == QLatin1String("..") || file.isDir())
                continue;
            if (isAudioFile(file))
                emit notify_select(file.absoluteFilePath(), 0);
        }
    } else if (isAudioFile(entry)) {
        emit notify_select(entry.absoluteFilePath(), 0);
    }
    qDebug() << "on_menu_add_playlist_triggered";
}

void QFileListWidget::on_menu_copy_url_triggered()
{
    const QModelIndex current = ui.treeView->currentIndex();
    if (!current.isValid())
        return;
    const QFileInfo entry(model->filePath(current));
    // Folders get no URL.
    if (entry.isDir())
        return;
    // The result is empty both when the host is empty and when the file lies outside rootPath.
    const std::optional<QString> url = playlistUrl(PlaylistServer{host, port, rootPath}, entry.absoluteFilePath());
    if (!url) {
        qDebug() << "copy url: no URL without the PC's address on the device's network; connect first";
        return;
    }
    qDebug() << *url;
    QGuiApplication::clipboard()->setText(*url);
}
