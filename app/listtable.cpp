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
    qsizetype bytes = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        bytes += u < 0x80 ? 1 : u < 0x800 || c.isSurrogate() ? 2 : 3;
    }
    return boundedText(text, CellTextShownChars, bytes, "bytes");
}
