#include <QApplication>
#include <QStyleFactory>

#include "debugtool.h"

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // "cleanlooks" is gone in Qt 6; Fusion is its successor.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    DebugTool window;
    window.show();
    return app.exec();
}
