#ifndef SCRIPTEDDIALOGS_H
#define SCRIPTEDDIALOGS_H

#include <QAction>
#include <QList>
#include <QMenu>
#include <QQueue>
#include <QString>

#include <functional>

#include "userdialogs.h"

// Answers the window's boxes, file dialogs, text inputs and context menus
// from a script and records each one. A box nobody scripted is answered with
// No / cancel and marked unexpected, so a test fails instead of hanging in a
// modal loop.
class ScriptedDialogs : public UserDialogs
{
public:
    struct Shown
    {
        QString kind;   // "question", "critical", "information", "about", "open", "save", "dir", "text", "menu"
        QString title;
        QString text;   // for "text" the label, for "menu" the action texts joined by '|'
        QLineEdit::EchoMode echoMode = QLineEdit::Normal;
    };
    struct TextAnswer
    {
        QString text;
        bool ok;
    };

    QList<Shown> shown;
    QQueue<QMessageBox::StandardButton> questionAnswers;
    QQueue<QString> fileAnswers;
    QQueue<TextAnswer> textAnswers;
    QQueue<QString> menuAnswers;  // text of the action to trigger; empty: dismissed
    bool expectBoxes = true;      // message boxes other than question are just recorded
    // Runs while a message box other than question is "open", e.g. a nested
    // event loop standing in for the box's own.
    std::function<void(const Shown &)> whileOpen;
    QStringList unexpected;

    QMessageBox::StandardButton question(QWidget *, const QString &title, const QString &text,
                                         QMessageBox::StandardButtons) override
    {
        shown.append({QStringLiteral("question"), title, text});
        if (questionAnswers.isEmpty()) {
            unexpected << QStringLiteral("question: ") + text;
            return QMessageBox::No;
        }
        return questionAnswers.dequeue();
    }
    void critical(QWidget *, const QString &title, const QString &text) override
    {
        record(QStringLiteral("critical"), title, text);
    }
    void information(QWidget *, const QString &title, const QString &text) override
    {
        record(QStringLiteral("information"), title, text);
    }
    void about(QWidget *, const QString &title, const QString &text) override
    {
        record(QStringLiteral("about"), title, text);
    }
    QString getOpenFileName(QWidget *, const QString &caption, const QString &dir, const QString &filter) override
    {
        return file(QStringLiteral("open"), caption, dir + QLatin1Char('|') + filter);
    }
    QString getSaveFileName(QWidget *, const QString &caption, const QString &dir, const QString &filter) override
    {
        return file(QStringLiteral("save"), caption, dir + QLatin1Char('|') + filter);
    }
    QString getExistingDirectory(QWidget *, const QString &caption, const QString &dir) override
    {
        return file(QStringLiteral("dir"), caption, dir);
    }

    QString getText(QWidget *, const QString &title, const QString &label, QLineEdit::EchoMode mode,
                    const QString &, bool *ok) override
    {
        shown.append({QStringLiteral("text"), title, label, mode});
        if (textAnswers.isEmpty()) {
            unexpected << QStringLiteral("text: ") + label;
            *ok = false;
            return QString();
        }
        const TextAnswer answer = textAnswers.dequeue();
        *ok = answer.ok;
        return answer.text;
    }
    void execMenu(QMenu *menu, const QPoint &) override
    {
        QStringList actions;
        for (const QAction *action : menu->actions())
            actions << action->text();
        shown.append({QStringLiteral("menu"), menu->title(), actions.join(QLatin1Char('|'))});
        if (menuAnswers.isEmpty()) {
            unexpected << QStringLiteral("menu: ") + actions.join(QLatin1Char('|'));
            return;
        }
        // As QMenu::exec does: the chosen action triggers itself.
        const QString choice = menuAnswers.dequeue();
        for (QAction *action : menu->actions()) {
            if (!choice.isEmpty() && action->text() == choice) {
                action->trigger();
                return;
            }
        }
        if (!choice.isEmpty())
            unexpected << QStringLiteral("menu has no action ") + choice;
    }

    QStringList texts(const QString &kind) const
    {
        QStringList out;
        for (const Shown &s : shown)
            if (s.kind == kind)
                out << s.text;
        return out;
    }

private:
    void record(const QString &kind, const QString &title, const QString &text)
    {
        shown.append({kind, title, text});
        if (!expectBoxes)
            unexpected << kind + QStringLiteral(": ") + text;
        if (whileOpen) {
            const Shown box = shown.last();     // the hook may show further boxes
            whileOpen(box);
        }
    }
    QString file(const QString &kind, const QString &caption, const QString &detail)
    {
        shown.append({kind, caption, detail});
        if (fileAnswers.isEmpty()) {
            unexpected << kind + QStringLiteral(": ") + caption;
            return QString();
        }
        return fileAnswers.dequeue();
    }
};

#endif // SCRIPTEDDIALOGS_H
