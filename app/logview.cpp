#include "logview.h"

#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

namespace {
// The characters a text cursor would turn into a new block.
bool breaksBlock(QChar c)
{
    return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::ParagraphSeparator
        || c.unicode() == 0xFDD0 || c.unicode() == 0xFDD1;
}
}

void appendLogLine(QTextEdit *view, const QString &line, int lineLimit)
{
    QScrollBar *bar = view->verticalScrollBar();
    const bool followEnd = bar->value() == bar->maximum();

    QTextDocument *doc = view->document();
    // Each insert and each trimmed line would stay an undo step, so memory
    // would follow the lines seen rather than the lines kept.
    if (doc->isUndoRedoEnabled())
        doc->setUndoRedoEnabled(false);
    while (doc->blockCount() > lineLimit) {
        QTextCursor first(doc);
        first.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
        first.removeSelectedText();
    }

    // One call, one line: the limit counts lines.
    QString text = line;
    for (QChar &c : text) {
        if (breaksBlock(c))
            c = QLatin1Char(' ');
    }
    QTextCursor end(doc);
    end.movePosition(QTextCursor::End);
    if (!doc->isEmpty())
        end.insertBlock(QTextBlockFormat(), QTextCharFormat());
    end.setCharFormat(QTextCharFormat());
    end.insertText(text);

    if (followEnd)
        bar->setValue(bar->maximum());
}

void appendLogLines(QTextEdit *view, const QStringList &lines, int lineLimit)
{
    QScrollBar *bar = view->verticalScrollBar();
    const bool followEnd = bar->value() == bar->maximum();
    QTextCursor batch(view->document());
    batch.beginEditBlock();
    for (const QString &line : lines)
        appendLogLine(view, line, lineLimit);
    batch.endEditBlock();
    if (followEnd)
        bar->setValue(bar->maximum());
}
