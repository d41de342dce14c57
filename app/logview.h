#ifndef LOGVIEW_H
#define LOGVIEW_H

#include <QString>
#include <QStringList>

class QTextEdit;

// The window's log views keep about this many lines, however long they run.
constexpr int LogViewLineLimit = 300;

// Appends `line` to the view as one plain-text line, never as markup, so
// device text can neither load resources nor fake formatting. The oldest
// lines beyond `lineLimit` go first; the view follows the end when it was
// showing it. The view keeps no undo history; whether it is read-only stays
// as it was.
void appendLogLine(QTextEdit *view, const QString &line, int lineLimit = LogViewLineLimit);

// Appends the lines as appendLogLine() does, in one update of the view: a
// layout per line made a burst of lines cost the window its responsiveness.
void appendLogLines(QTextEdit *view, const QStringList &lines, int lineLimit = LogViewLineLimit);

#endif // LOGVIEW_H
