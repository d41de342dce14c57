#ifndef LISTTABLE_H
#define LISTTABLE_H

#include <QAbstractItemView>
#include <QStringList>

class QTableWidget;

// The window's tables share one look: whole rows selected one at a time,
// the last column stretching, no row numbers, alternating colours and a
// header that does not sort. Column widths stay with each table.
void setupListTable(QTableWidget *table, int rows, const QStringList &headers,
                    QAbstractItemView::EditTriggers editTriggers);

#endif // LISTTABLE_H
