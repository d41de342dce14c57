#ifndef SCRIPTEDDIALOGS_H
#define SCRIPTEDDIALOGS_H

#include <QList>
#include <QQueue>
#include <QString>

#include "userdialogs.h"

// Answers the window's boxes and file dialogs from a script and records each
// one. A box nobody scripted is answered with No / cancel and marked
// unexpected, so a test fails instead of hanging in a modal loop.
class ScriptedDialogs : public UserDialogs
{
public:
    struct Shown
    {
        QString kind;   // "question", "critical", "information", "about", "open", "save", "dir"
        QString title;
        QString text;
    };

    QList<Shown> shown;
    QQueue<QMessageBox::StandardButton> questionAnswers;
    QQueue<QString> fileAnswers;
    bool expectBoxes = true;      // message boxes other than question are just recorded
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
