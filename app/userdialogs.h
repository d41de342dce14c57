#ifndef USERDIALOGS_H
#define USERDIALOGS_H

#include <QLineEdit>
#include <QMessageBox>
#include <QString>

class QMenu;
class QPoint;
class QWidget;

// Every modal box, file dialog, text input and context menu of the window
// goes through this object, so tests can answer them from a script without
// entering a modal loop.
class UserDialogs
{
public:
    virtual ~UserDialogs();

    // Message boxes
    virtual QMessageBox::StandardButton question(QWidget *parent, const QString &title, const QString &text,
                                                 QMessageBox::StandardButtons buttons);
    virtual void critical(QWidget *parent, const QString &title, const QString &text);
    virtual void information(QWidget *parent, const QString &title, const QString &text);
    virtual void about(QWidget *parent, const QString &title, const QString &text);

    // File dialogs; an empty result means cancelled
    virtual QString getOpenFileName(QWidget *parent, const QString &caption, const QString &dir,
                                    const QString &filter);
    virtual QString getSaveFileName(QWidget *parent, const QString &caption, const QString &dir,
                                    const QString &filter);
    virtual QString getExistingDirectory(QWidget *parent, const QString &caption, const QString &dir);

    // Text input; *ok tells whether the user accepted
    virtual QString getText(QWidget *parent, const QString &title, const QString &label, QLineEdit::EchoMode mode,
                            const QString &text, bool *ok);

    // Context menu at a global position; the chosen action triggers itself
    virtual void execMenu(QMenu *menu, const QPoint &globalPos);
};

#endif // USERDIALOGS_H
