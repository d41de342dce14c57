#ifndef QFILELISTWIDGET_H
#define QFILELISTWIDGET_H

#include <QPoint>
#include <QString>
#include <QWidget>

#include "ui_qfilelistwidget.h"
#include "userdialogs.h"

class QFileInfo;
class QFileSystemModel;
class QMenu;

// The file server's folder as a tree, in a window of its own: its context
// menu hands audio files to the play list and copies a file's URL.
class QFileListWidget : public QWidget
{
    Q_OBJECT

public:
    explicit QFileListWidget(const QString &root, QWidget *parent = nullptr);
    ~QFileListWidget() override;

    // What the tree shows, and where the device fetches a file from
    void setRootPath(const QString &folder);
    QString root() const { return rootPath; }
    void setHost(const QString &host);
    void setPort(quint16 port);

    // The context menu goes through these; without them it opens for real.
    void setDialogs(UserDialogs *dialogs);

signals:
    // One audio file for the play list: its absolute path; value carries
    // nothing (always 0) and the window ignores it.
    void notify_select(QString path, quint32 value);

private slots:
    void on_treeView_customContextMenuRequested(QPoint pos);
    void on_menu_add_playlist_triggered();
    void on_menu_copy_url_triggered();

private:
    static bool isAudioFile(const QFileInfo &info);

    Ui::widget_server_file_list ui;
    QString rootPath;
    QString host;
    quint16 port = 80;
    QFileSystemModel *model = nullptr;
    QMenu *menu = nullptr;
    UserDialogs ownDialogs;
    UserDialogs *dialogs = &ownDialogs;
};

#endif // QFILELISTWIDGET_H
