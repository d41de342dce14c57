#ifndef LISTTABLE_H
#define LISTTABLE_H

#include <QAbstractItemView>
#include <QString>
#include <QStringList>

class QTableWidget;

// The window's tables share one look: whole rows selected one at a time,
// the last column stretching, no row numbers, alternating colours and a
// header that does not sort. Column widths stay with each table.
void setupListTable(QTableWidget *table, int rows, const QStringList &headers,
                    QAbstractItemView::EditTriggers editTriggers);

// Characters of a cell's text that are shown: a device's multi-megabyte
// value would cost seconds of layout on every repaint.
constexpr qsizetype CellTextShownChars = 4096;

// The text as a cell shows it: whole up to CellTextShownChars, else that
// prefix and "... (N bytes)", N the text's size in UTF-8.
QString boundedCellText(const QString &text);

#endif // LISTTABLE_H
