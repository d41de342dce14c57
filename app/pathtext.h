#ifndef PATHTEXT_H
#define PATHTEXT_H

#include <QString>

// A path as the tool keeps and compares it: dialogs and users on Windows
// give backslashes, Qt takes "/" everywhere.
inline QString slashPath(QString path)
{
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return path;
}

#endif // PATHTEXT_H
