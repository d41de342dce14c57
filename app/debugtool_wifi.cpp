// Wi-Fi panel: the device's access-point list and joining one of them.
#include "debugtool.h"

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QTableWidget>

#include "devicecommands.h"
#include "listtable.h"
#include "qbrivantohttpcmd.h"
#include "userdialogs.h"
#include "wifilist.h"

namespace {
// Waits in milliseconds handed to sendCommand; the access-point list gets more time than a join.
constexpr quint32 ScanTimeoutMs = 8000;
constexpr quint32 JoinTimeoutMs = 5000;
// Empty rows shown until the first list arrives; fillWifiList then sets the row count to the
// number of entries received.
constexpr int InitialRows = 10;
constexpr int SsidColumnWidth = 300;
}

// Column 0 holds the SSID and is widened. The last column already stretches through
// setupListTable, and no cell can be edited.
void DebugTool::setupWifiTable()
{
    QTableWidget *table = ui.tableWidget_wifi_list;
    setupListTable(table, InitialRows, {tr("ssid"), tr("rssi"), tr("mac")}, QAbstractItemView::NoEditTriggers);
    table->setColumnWidth(0, SsidColumnWidth);
}

void DebugTool::setupWifiMenu()
{
    // The menu is parented to the table, so it goes with it. CustomContextMenu makes the table
    // emit customContextMenuRequested instead of showing a menu of its own.
    wifiMenu = new QMenu(ui.tableWidget_wifi_list);
    auto *connectAction = new QAction(tr("connect"), this);
    ui.tableWidget_wifi_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(connectAction, &QAction::triggered, this, &DebugTool::on_wifi_list_connect_triggered);
    wifiMenu->addAction(connectAction);
}

// The button stays off until onWifiListReply turns it back on, so only one list request is out at
// a time. Old rows are cleared at once while the row count is kept.
void DebugTool::on_pushButton_wifi_list_refresh_clicked()
{
    sendCommand(DeviceCommand::WlanGetApList, IdWifiList, QString(), ScanTimeoutMs);
    ui.tableWidget_wifi_list->clearContents();
    ui.pushButton_wifi_list_refresh->setEnabled(false);
}

// The button comes back on whatever the result, including a failed request.
void DebugTool::onWifiListReply(const DeviceReply &reply)
{
    fillWifiList(reply.result, reply.body);
    ui.pushButton_wifi_list_refresh->setEnabled(true);
}

void DebugTool::fillWifiList(int result, const QByteArray &body)
{
    // On failure the table stays as the refresh left it, cleared, and wifiEntries keeps its old
    // maps.
    if (result != QBrivantoHttpCmd::ResultOk) {
        userDialogs->critical(this, tr("Error"), tr("Get WiFi List Error"));
        return;
    }
    // wifiEntries is indexed by table row below, so the build fails if the shown-row maximum could
    // exceed its slots.
    static_assert(WifiListMaxRows <= WifiEntrySlots, "every shown row keeps its entry");
    const QList<QVariantMap> entries = parseApList(body);
    QTableWidget *table = ui.tableWidget_wifi_list;
    table->setRowCount(int(entries.size()));
    for (int row = 0; row < entries.size(); ++row) {
        const QVariantMap &entry = entries.at(row);
        wifiEntries[size_t(row)] = entry;
        // The SSID goes through decodeSsid; the column headed "mac" shows the entry's bssid field.
        table->setItem(row, 0, new QTableWidgetItem(decodeSsid(apText(entry, QStringLiteral("ssid")))));
        table->setItem(row, 1, new QTableWidgetItem(apText(entry, QStringLiteral("rssi"))));
        table->setItem(row, 2, new QTableWidgetItem(apText(entry, QStringLiteral("bssid"))));
    }
}

void DebugTool::on_tableWidget_wifi_list_customContextMenuRequested(QPoint pos)
{
    Q_UNUSED(pos);
    // With no row selected there is nothing to join, so no menu opens. The menu opens at the
    // cursor, not at pos.
    if (ui.tableWidget_wifi_list->selectedItems().isEmpty())
        return;
    userDialogs->execMenu(wifiMenu, QCursor::pos());
}

void DebugTool::on_wifi_list_connect_triggered()
{
    const QList<QTableWidgetItem *> selected = ui.tableWidget_wifi_list->selectedItems();
    if (selected.isEmpty())
        return;
    const int row = selected.first()->row();
    // This check keeps the wifiEntries index inside its slots, whatever row the selection names.
    if (row < 0 || row >= WifiEntrySlots)
        return;
    const QVariantMap &entry = wifiEntries[size_t(row)];
    // Asked before the password: such an entry is never joined.
    const QString refusedKey = refusedJoinKey(entry);
    if (!refusedKey.isEmpty()) {
        userDialogs->critical(this, tr("Error"),
                              tr("The access point's \"%1\" holds \":\", \"&\" or a control character, which would "
                                 "change the join command; nothing was sent")
                                  .arg(refusedKey));
        return;
    }

    QString pwdHex;
    // Open networks skip the prompt and reach wifiJoinCommand with an empty pwdHex.
    if (!isOpenNetwork(entry)) {
        bool ok = false;
        const QString password = userDialogs->getText(this, tr("Password"), tr("Please input the password of wifi:"),
                                                      QLineEdit::Password, QString(), &ok);
        // A cancelled or empty password sends nothing.
        if (!ok || password.isEmpty())
            return;
        // Sent as it stands or not at all: a question mark in its place
        // would join with another password.
        const std::optional<QString> hex = wifiPasswordHex(password);
        if (!hex) {
            userDialogs->critical(this, tr("Error"),
                                  tr("The password holds characters outside Latin-1 and was not sent"));
            return;
        }
        pwdHex = *hex;
    }
    // When wifiJoinCommand gives no command, nothing is sent and no message is shown.
    if (const std::optional<QString> command = wifiJoinCommand(entry, pwdHex))
        sendCommand(*command, IdWifiConnect, QString(), JoinTimeoutMs);
}
