/*
 * Default UserDialogs behaviour: each method opens the real Qt dialog or menu modally and returns
 * its answer. The four message boxes share one plain-text builder. File, text and menu calls pass
 * straight to the Qt static functions or QMenu::exec. Because every method is virtual, a subclass
 * can answer without any modal loop.
 */
#include "userdialogs.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMenu>

namespace {
// Built by hand: the static QMessageBox functions guess rich text from the
// first tag, and a box's text often carries a device's or a file's words.
QMessageBox::StandardButton showPlainBox(QWidget *parent, QMessageBox::Icon icon, const QString &title,
                                         const QString &text, QMessageBox::StandardButtons buttons)
{
    QMessageBox box(icon, title, text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    if (icon == QMessageBox::NoIcon) {
        // As an about box shows it: the application's icon.
        const QIcon appIcon = box.windowIcon();
        // actualSize returns the largest size, up to 64x64, that the window icon offers, so a
        // small icon is not scaled up.
        box.setIconPixmap(appIcon.pixmap(appIcon.actualSize(QSize(64, 64))));
    }
    // Any other result is read from the clicked button rather than from exec's return, so the
    // value is the StandardButton the user pressed.
    if (box.exec() == -1)
        return QMessageBox::Cancel;
    return box.standardButton(box.clickedButton());
}
}

UserDialogs::~UserDialogs() = default;

QMessageBox::StandardButton UserDialogs::question(QWidget *parent, const QString &title, const QString &text,
                                                  QMessageBox::StandardButtons buttons)
{
    return showPlainBox(parent, QMessageBox::Question, title, text, buttons);
}

void UserDialogs::critical(QWidget *parent, const QString &title, const QString &text)
{
    // Critical, information and about boxes offer only Ok, and the box's answer is discarded.
    showPlainBox(parent, QMessageBox::Critical, title, text, QMessageBox::Ok);
}

void UserDialogs::information(QWidget *parent, const QString &title, const QString &text)
{
    showPlainBox(parent, QMessageBox::Information, title, text, QMessageBox::Ok);
}

void UserDialogs::about(QWidget *parent, const QString &title, const QString &text)
{
    showPlainBox(parent, QMessageBox::NoIcon, title, text, QMessageBox::Ok);
}

QString UserDialogs::getOpenFileName(QWidget *parent, const QString &caption, const QString &dir,
                                     const QString &filter)
{
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

QString UserDialogs::getSaveFileName(QWidget *parent, const QString &caption, const QString &dir,
                                     const QString &filter)
{
    return QFileDialog::getSaveFileName(parent, caption, dir, filter);
}

QString UserDialogs::getExistingDirectory(QWidget *parent, const QString &caption, const QString &dir)
{
    return QFileDialog::getExistingDirectory(parent, caption, dir);
}

QString UserDialogs::getText(QWidget *parent, const QString &title, const QString &label, QLineEdit::EchoMode mode,
                             const QString &text, bool *ok)
{
    return QInputDialog::getText(parent, title, label, mode, text, ok);
}

void UserDialogs::execMenu(QMenu *menu, const QPoint &globalPos)
{
    // The chosen action emits its own triggered signal inside exec, so the returned action is not
    // needed here.
    menu->exec(globalPos);
}
