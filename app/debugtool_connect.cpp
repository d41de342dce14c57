// Connect probing, device and debug information, the MCU simulation link.
#include "debugtool.h"

#include <QAbstractSocket>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTableWidget>

#include <cmath>

#include "clientcertificates.h"
#include "devicecommands.h"
#include "globalvalue.h"
#include "listtable.h"
#include "localaddress.h"
#include "qbrivantohttpcmd.h"
#include "qmcusimulationclient.h"
#include "replyfields.h"
#include "replykeys.h"
#include "userdialogs.h"

namespace {
// ProbeCount equals the number of GetStatus probes on_pushButton_connect_clicked sends, so
// handleProbeReply can tell when the last one has replied.
constexpr int ProbeCount = ClientCertificateSetCount + 1;     // plain HTTP, then each HTTPS set
constexpr quint32 InfoTimeoutMs = 5000;
constexpr int InfoTableRows = 10;
constexpr int InfoNameColumnWidth = 200;
// Port of the MCU simulation server on the device; the client below connects to it on the device's
// address.
constexpr quint16 McuSimulationPort = 8899;
constexpr int McuConnectTimeoutMs = 3000;

// A body that does not parse gives an empty map and clears `parsed`.
QVariantMap parseJsonObject(const QByteArray &body, bool *parsed)
{
    const std::optional<QJsonObject> object = parseReplyObject(body);
    *parsed = object.has_value();
    // An unparsable body leaves `parsed` false and gives an empty map, so callers build no rows
    // and read no values from it.
    return object ? object->toVariantMap() : QVariantMap();
}

// Turns one JSON value into cell text. Objects, arrays and null give an empty cell rather than a
// nested dump.
QString displayText(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QVariantMap:
    case QMetaType::QVariantList:
    case QMetaType::Nullptr:
        return QString();
    case QMetaType::Double: {
        // JSON numbers arrive as double; whole numbers show without a fraction.
        const double d = value.toDouble();
        // For example, 42.0 shows as "42" and 1.5 as "1.5" through the 'g' format with 17 digits.
        // The 9e15 bound keeps the value below 2^53, where every whole double converts exactly to
        // qint64. 1e20 therefore stays "1e+20".
        if (std::isfinite(d) && std::trunc(d) == d && std::abs(d) < 9.0e15)
            return QString::number(static_cast<qint64>(d));
        return QString::number(d, 'g', 17);
    }
    default:
        return value.toString();
    }
}
}

// Each probe is sent right after the globals select its transport: plain HTTP first, then each
// certificate set. handleProbeReply sets the globals back to whichever probe answers first.
void DebugTool::on_pushButton_connect_clicked()
{
    const QString address = ui.lineEdit_device_ipaddress->text();
    setGlobalValue(KeyDeviceAddress, address);

    setGlobalValue(KeyUseHttp, true);
    sendCommand(DeviceCommand::GetStatus, IdProbeHttp, QString(), InfoTimeoutMs);
    for (int set = 0; set < ClientCertificateSetCount; ++set) {
        setGlobalValue(KeyUseHttp, false);
        setGlobalValue(KeyCertIndex, set);
        sendCommand(DeviceCommand::GetStatus, IdProbeHttps + set, QString(), InfoTimeoutMs);
    }

    ui.pushButton_connect->setEnabled(false);
    // The replies come from other threads through the event loop after this handler returns.
    // Resetting the counters after the sends therefore still counts every probe reply.
    probeReplies = 0;
    deviceConnected = false;

    ui.tableWidget_device_info->clearContents();
    ui.pushButton_device_info_read->setEnabled(false);
    ui.toolBox->setCurrentIndex(0);

    deviceAddress = address;
    saveSettings();

    // The client is created only once and reused by later connects.
    if (!mcuClient) {
        // Parented so a client released by deleteLater never outlives the window.
        mcuClient = new QMcuSimulationClient(getGlobalValue(KeyDeviceAddress).toString(), McuSimulationPort, this);
        connect(mcuClient, &QMcuSimulationClient::response, this, &DebugTool::on_mcu_simulation_client_response);
    }
    // Follows a connect to another address instead of staying on the old one.
    mcuClient->connectToServer(getGlobalValue(KeyDeviceAddress).toString(), McuConnectTimeoutMs);
}

void DebugTool::handleProbeReply(quint32 id, int result, const QByteArray &body)
{
    ++probeReplies;
    // The first OK reply wins; later OK replies are only counted. With two certificate sets,
    // ProbeCount is 3, so the buttons come back on the third reply whatever the outcome.
    if (!deviceConnected && result == QBrivantoHttpCmd::ResultOk) {
        deviceConnected = true;
        if (id == IdProbeHttp) {
            setGlobalValue(KeyUseHttp, true);
        } else {
            setGlobalValue(KeyUseHttp, false);
            // The offset from IdProbeHttps is the certificate set index, inverting IdProbeHttps +
            // set in on_pushButton_connect_clicked.
            setGlobalValue(KeyCertIndex, static_cast<uint>(id - IdProbeHttps));
        }
        // report is false here, so a bad body pops no error dialog; the success message follows
        // instead.
        fillJsonTable(ui.tableWidget_device_info, QBrivantoHttpCmd::ResultOk, body, false);
        parseDeviceInfo(body);
        findLocalAddress();
        userDialogs->information(this, tr("Success"), tr("Connect OK"));
    }
    if (probeReplies == ProbeCount) {
        if (!deviceConnected)
            userDialogs->critical(this, tr("Error"), tr("Cann't connect to device"));
        ui.pushButton_connect->setEnabled(true);
        ui.pushButton_device_info_read->setEnabled(true);
    }
}

void DebugTool::on_pushButton_device_info_read_clicked()
{
    sendCommand(DeviceCommand::GetStatus, IdDeviceInfo, QString(), InfoTimeoutMs);
    ui.tableWidget_device_info->clearContents();
    // Cleared and disabled until onDeviceInfoReply fills the table and enables the button again.
    ui.pushButton_device_info_read->setEnabled(false);
}

void DebugTool::on_pushButton_debug_info_refresh_clicked()
{
    sendCommand(DeviceCommand::GetDebugInfo, IdDebugInfo, QString(), InfoTimeoutMs);
    ui.tableWidget_debug_info->clearContents();
    ui.pushButton_debug_info_refresh->setEnabled(false);
}

void DebugTool::onDeviceInfoReply(const DeviceReply &reply)
{
    fillJsonTable(ui.tableWidget_device_info, reply.result, reply.body, true);
    parseDeviceInfo(reply.body);
    ui.pushButton_device_info_read->setEnabled(true);
}

void DebugTool::onDebugInfoReply(const DeviceReply &reply)
{
    fillJsonTable(ui.tableWidget_debug_info, reply.result, reply.body, true);
    ui.pushButton_debug_info_refresh->setEnabled(true);
}

// A failed result leaves the table as the caller cleared it. An unparsable body gives zero rows,
// plus an error dialog when report is set.
void DebugTool::fillJsonTable(QTableWidget *table, int result, const QByteArray &body, bool report)
{
    if (result != QBrivantoHttpCmd::ResultOk) {
        if (report)
            userDialogs->critical(this, tr("Error"), tr("Get Information Error"));
        return;
    }
    bool ok = false;
    const QVariantMap map = parseJsonObject(body, &ok);
    // QVariantMap is ordered by key, so rows appear sorted by name, not in the body's order.
    table->setRowCount(map.size());
    int row = 0;
    for (auto it = map.cbegin(); it != map.cend(); ++it, ++row) {
        table->setItem(row, 0, new QTableWidgetItem(it.key()));
        table->setItem(row, 1, new QTableWidgetItem(boundedCellText(displayText(it.value()))));
    }
    if (!ok && report)
        userDialogs->critical(this, tr("Error"), tr("The Json Of Information Error, Please Check it"));
}

void DebugTool::parseDeviceInfo(const QByteArray &body)
{
    bool ok = false;
    const QVariantMap map = parseJsonObject(body, &ok);
    // For an unparsable body the map is empty, so all five globals receive invalid QVariant
    // values.
    setGlobalValue(KeyMac, map.value(StatusReplyKey::Mac));
    setGlobalValue(KeyProject, map.value(StatusReplyKey::Project));
    setGlobalValue(KeyMcuVersion, map.value(StatusReplyKey::McuVersion));
    setGlobalValue(KeyFirmware, map.value(StatusReplyKey::Firmware));
    setGlobalValue(KeyHardware, map.value(StatusReplyKey::Hardware));

    static const QRegularExpression dspVersion(QStringLiteral("\\d+\\.\\d+\\.\\d+\\.\\d+"));
    const QString dsp = map.value(StatusReplyKey::DspVersion).toString();
    ui.groupBox_source_select->setVisible(dspVersion.match(dsp).hasMatch());
}

void DebugTool::findLocalAddress()
{
    QList<QNetworkAddressEntry> entries;
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces())
        entries += iface.addressEntries();
    // The chosen address is what playlistServer and the file-list window use as host in file URLs.
    pcAddress = pickLocalAddress(QHostAddress(getGlobalValue(KeyDeviceAddress).toString()), entries);
}

void DebugTool::setupInfoTable(QTableWidget *table)
{
    setupListTable(table, InfoTableRows, {tr("name"), tr("value")}, QAbstractItemView::DoubleClicked);
    table->setColumnWidth(0, InfoNameColumnWidth);
}
