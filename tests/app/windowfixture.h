#ifndef WINDOWFIXTURE_H
#define WINDOWFIXTURE_H

#include <QDir>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "debugtool.h"
#include "scripteddialogs.h"

// A window in a fresh working directory (its "setting.ini" and "log.txt"
// live there), with scripted dialogs. Closing it answers Yes.
struct WindowFixture
{
    QTemporaryDir dir;
    QString previousDir = QDir::currentPath();
    std::unique_ptr<DebugTool> window;
    ScriptedDialogs *dialogs = nullptr;

    explicit WindowFixture(const QByteArray &settingsIni = QByteArray())
    {
        QDir::setCurrent(dir.path());
        if (!settingsIni.isNull()) {
            QFile file(dir.filePath(QStringLiteral("setting.ini")));
            if (file.open(QIODevice::WriteOnly))
                file.write(settingsIni);
        }
        open();
    }
    ~WindowFixture()
    {
        // A box or dialog no test scripted fails the test that met it.
        if (dialogs && !dialogs->unexpected.isEmpty())
            QTest::qFail(qPrintable(QStringLiteral("unscripted dialog: ") + dialogs->unexpected.join(QLatin1String("; "))),
                         __FILE__, __LINE__);
        window.reset();
        QDir::setCurrent(previousDir);
    }
    void open()
    {
        window = std::make_unique<DebugTool>();
        auto scripted = std::make_unique<ScriptedDialogs>();
        dialogs = scripted.get();
        window->setDialogs(std::move(scripted));
    }
    void reopen()
    {
        window.reset();
        open();
    }
    const Ui::DebugToolClass &ui() const { return window->form(); }
    QString settingsPath() const { return dir.filePath(QStringLiteral("setting.ini")); }
};

#endif // WINDOWFIXTURE_H
