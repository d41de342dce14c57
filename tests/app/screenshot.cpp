// Renders the main window as a user first sees it into the PNG file named
// on the command line (run with QT_QPA_PLATFORM=offscreen).
#include <QApplication>
#include <QDir>
#include <QStyleFactory>
#include <QTemporaryDir>

#include "debugtool.h"

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const QString target = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    DebugTool window;
    window.show();
    QApplication::processEvents();
    return window.grab().save(target) ? 0 : 1;
}
