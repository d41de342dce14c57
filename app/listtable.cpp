/*
 * Shared set-up and cell-text bounding for the window's tables. setupListTable gives each table
 * the same selection, header and edit behaviour, and boundedCellText shortens long cell text
 * before it reaches a table item.
 */
#include "listtable.h"

#include <QHeaderView>
#include <QTableWidget>

#include "replyfields.h"

void setupListTable(QTableWidget *table, int rows, const QStringList &headers,
                    QAbstractItemView::EditTriggers editTriggers)
{
    table->setRowCount(rows);
    table->setColumnCount(int(headers.size()));
    table->setHorizontalHeaderLabels(headers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->horizontalHeader()->setStretchLastSection(true);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->verticalHeader()->setVisible(false);
    table->setEditTriggers(editTriggers);
    table->setAlternatingRowColors(true);
    table->horizontalHeader()->setSectionsClickable(false);
}

QString boundedCellText(const QString &text)
{
    if (text.size() <= CellTextShownChars)
        return text;
    // Only text over CellTextShownChars characters pays for the UTF-8 conversion, and N counts the
    // whole text's UTF-8 bytes, not its characters.
    return boundedText(text, CellTextShownChars, text.toUtf8().size(), "bytes");
}
