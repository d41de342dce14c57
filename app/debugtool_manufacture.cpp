// Manufacture test panel.
#include "debugtool.h"

#include <QDebug>
#include <QTableWidget>
#include <QThread>

#include "invokestart.h"
#include "listtable.h"
#include "manufacturecommands.h"
#include "qmanufacturetestthread.h"
#include "workerthread.h"

namespace {
const char CommandFile[] = "manufactureCmd.ini";
constexpr int CommandColumn = 0;
constexpr int DescriptionColumn = 1;
constexpr int ResultColumn = 2;
constexpr int CommandColumnWidth = 200;
constexpr int DescriptionColumnWidth = 250;
}

void DebugTool::loadManufactureCommands()
{
    // Rows the reader refused are only logged; the accepted ones still load.
    ManufactureCommands rows = readManufactureCommands(QString::fromLatin1(CommandFile));
    if (!rows.refused.isEmpty())
        qDebug().noquote() << "manufacture commands not read:" << rows.refused;
    // Commands and descriptions are parallel lists that setupManufactureTable reads at the same
    // row index.
    manufactureCommands = std::move(rows.commands);
    manufactureDescriptions = std::move(rows.descriptions);
}

void DebugTool::setupManufactureTable()
{
    QTableWidget *table = ui.tableWidget_cmd;
    // One row per loaded command, with three columns.
    setupListTable(table, int(manufactureCommands.size()), {tr("command"), tr("description"), tr("result")},
                   QAbstractItemView::DoubleClicked);
    table->setColumnWidth(CommandColumn, CommandColumnWidth);
    table->setColumnWidth(DescriptionColumn, DescriptionColumnWidth);

    for (int row = 0; row < manufactureCommands.size(); ++row) {
        auto *command = new QTableWidgetItem(boundedCellText(manufactureCommands.at(row)));
        command->setFlags(command->flags() & ~Qt::ItemIsEditable);
        table->setItem(row, CommandColumn, command);
        auto *description = new QTableWidgetItem(boundedCellText(manufactureDescriptions.at(row)));
        description->setFlags(description->flags() & ~Qt::ItemIsEditable);
        table->setItem(row, DescriptionColumn, description);
        // The result stays editable, for notes during the test.
        table->setItem(row, ResultColumn, new QTableWidgetItem(QString()));
    }
}

void DebugTool::on_pushButton_manufature_test_clicked()
{
    // Clears the previous run's results. A row without a result item is skipped.
    for (int row = 0; row < manufactureCommands.size(); ++row) {
        if (QTableWidgetItem *result = ui.tableWidget_cmd->item(row, ResultColumn))
            result->setText(QString());
    }

    // The worker gets the command list. Each response reports its index, which
    // on_receive_manufacture_cmd_response uses as the table row.
    auto *worker = new QManufactureTestThread(manufactureCommands);
    ui.pushButton_manufature_test->setEnabled(false);
    connect(worker, &QManufactureTestThread::setResponseContent, this,
            &DebugTool::on_receive_manufacture_cmd_response);
    // This is the worker's own finished signal, not QThread's. It quits the thread, whose end then
    // re-enables the button.
    connect(worker, &QManufactureTestThread::finished, this, &DebugTool::on_manufacture_test_finised);
    // The thread runs its loop until the window quits it, so connecting to
    // its end after the start cannot miss it.
    QThread *thread = startWorkerThread(worker, this);
    connect(thread, &QThread::finished, this, &DebugTool::on_manufacture_test_thread_finished);
    runningThreads.append(thread);
    // Started only after all connections and the append, so no signal of the run goes unseen.
    invokeStart(worker);
}

void DebugTool::on_receive_manufacture_cmd_response(int index, QByteArray body)
{
    QTableWidgetItem *result = ui.tableWidget_cmd->item(index, ResultColumn);
    // An index outside the table gives no item and is ignored.
    if (!result)
        return;
    // The body is cut at its first NUL and read as Latin-1; for example "OK\0junk" shows as "OK".
    const qsizetype zero = body.indexOf('\0');
    result->setText(boundedCellText(QString::fromLatin1(zero < 0 ? body : body.left(zero))));
}

void DebugTool::on_manufacture_test_finised()
{
    // The sender is the worker; quitting its thread leads to on_manufacture_test_thread_finished.
    if (QObject *worker = sender())
        worker->thread()->quit();
}

void DebugTool::on_manufacture_test_thread_finished()
{
    runningThreads.removeOne(qobject_cast<QThread *>(sender()));
    ui.pushButton_manufature_test->setEnabled(true);
}
