#include <QApplication>
#include <QStyleFactory>

#include "debugtool.h"
#include "loggingrules.h"

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    applyDefaultLoggingRules();
    // "cleanlooks" is gone in Qt 6; Fusion is its successor.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    DebugTool window;
    window.show();
    return app.exec();
}
