// Stream recording to WAV: the record client's audio into time-stamped files.
#include "debugtool.h"

#include <QCheckBox>
#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include "globalvalue.h"
#include "qrecordclient.h"
#include "qwavfilewriter.h"
#include "recordpaths.h"
#include "userdialogs.h"
#include "wavheader.h"

namespace {
constexpr quint16 RecordPort = 7513;
const QLatin1String StartCaption("Start Record");
const QLatin1String StopCaption("Stop Record");
const QLatin1String WavExtension("wav");
constexpr int PreProcessedIndex = 1;

// A checked box sets its bit of the channel mask sent to the device.
struct MaskBit
{
    QCheckBox *Ui::DebugToolClass::*box;
    quint32 bit;
};
const MaskBit MaskBits[] = {
    {&Ui::DebugToolClass::checkBox_channel_1, 1u << 0},
    {&Ui::DebugToolClass::checkBox_channel_2, 1u << 1},
    {&Ui::DebugToolClass::checkBox_channel_3, 1u << 2},
    {&Ui::DebugToolClass::checkBox_channel_4, 1u << 3},
    {&Ui::DebugToolClass::checkBox_channel_5, 1u << 4},
    {&Ui::DebugToolClass::checkBox_channel_6, 1u << 5},
    {&Ui::DebugToolClass::checkBox_reference_left, 1u << 6},
    {&Ui::DebugToolClass::checkBox_reference_right, 1u << 7},
};

QByteArray headerFor(const RecordFormat &format, quint32 dataBytes)
{
    return makeWavHeader(format.sampleRate, format.bits, format.channels, dataBytes);
}
}

QString DebugTool::makeTimestampedName(const QString &prefix, const QString &extension)
{
    return timestampedName(prefix, extension, QDateTime::currentDateTime(),
                           [](const QString &name) { return QFileInfo::exists(name); });
}

void DebugTool::on_pushButton_server_record_start_clicked()
{
    if (ui.pushButton_server_record_start->text() == StartCaption) {
        startStreamRecording();
        return;
    }
    if (!recordClient) {
        // Nothing left to stop (the stream ended as the click came).
        ui.pushButton_server_record_start->setText(StartCaption);
        return;
    }
    ui.pushButton_server_record_start->setEnabled(false);
    recordClient->close();
}

void DebugTool::startStreamRecording()
{
    const QString address = getGlobalValue(KeyDeviceAddress).toString();
    const QString typed = ui.lineEdit_record_server_path->text();
    if (typed.isEmpty()) {
        userDialogs->critical(this, tr("Error"), tr("Please select the folder to save record file"));
        return;
    }
    const QString folder =
        recordFolder(typed, getGlobalValue(KeyProject).toString(), getGlobalValue(KeyMcuVersion).toString());
    if (!ensureParentDir(folder)) {
        userDialogs->critical(this, tr("Error"), tr("Can not save to this folder, please check"));
        return;
    }
    const QString fileName = makeTimestampedName(folder, WavExtension);
    auto writer = std::make_unique<QWavFileWriter>([folder] { return makeTimestampedName(folder, WavExtension); },
                                                   recordFileLimit);
    // The placeholder carries what the last recording left; the final header replaces it.
    const quint32 placeholderBytes = quint32(qMin<quint64>(recordedBytes, QWavFileWriter::MaxDataBytes));
    if (!writer->open(fileName, headerFor(streamRecordFormat(), placeholderBytes))) {
        userDialogs->critical(this, tr("Error"),
                              tr("Can not create ") + fileName + QStringLiteral(" (%1)").arg(writer->errorString()));
        return;
    }
    writer->setFormat(streamRecordFormat());
    recordFile = std::move(writer);
    showRecordFileName(fileName);

    // Parented so that a released client never outlives the window.
    auto *client = new QRecordClient(address, RecordPort, this);
    connect(client, &QRecordClient::status, this, &DebugTool::on_record_client_recv_status);
    connect(client, &QRecordClient::readyRead, this, &DebugTool::on_record_client_recv_readyRead);
    connect(client, &QRecordClient::logger, this, &DebugTool::on_record_client_recv_logger);
    connect(client, &QRecordClient::audio_param, this, &DebugTool::on_record_client_recv_audio_param);
    recordClient = client;

    ui.pushButton_server_record_start->setEnabled(false);
    quint32 mask = 0;
    for (const MaskBit &row : MaskBits) {
        if ((ui.*row.box)->isChecked())
            mask |= row.bit;
    }
    client->start(ui.comboBox_record_server_source->currentIndex() == PreProcessedIndex, mask,
                  !getGlobalValue(KeyUseHttp).toBool(), getGlobalValue(KeyCertIndex).toUInt());
    recordedBytes = 0;
    ui.label_record_times->setText(QStringLiteral("00:00:00"));
}

bool DebugTool::isCurrentRecordClient()
{
    QObject *from = sender();
    if (from && from == recordClient)
        return true;
    // A client of an earlier recording has nothing more to say.
    if (auto *other = qobject_cast<QRecordClient *>(from))
        other->close();
    return false;
}

void DebugTool::on_record_client_recv_status(int status)
{
    qDebug().nospace() << "recv status " << status;
    if (!isCurrentRecordClient())
        return;
    switch (status) {
    case QRecordClient::Connected:
        ui.pushButton_server_record_start->setText(StopCaption);
        ui.pushButton_server_record_start->setEnabled(true);
        break;
    case QRecordClient::ConnectTimeout:
        ui.pushButton_server_record_start->setText(StartCaption);
        ui.pushButton_server_record_start->setEnabled(true);
        // Not inside the client's own signal: a box runs a loop of its own.
        QMetaObject::invokeMethod(
            this, [this] { userDialogs->critical(this, tr("Error"), tr("Can not connect to device")); },
            Qt::QueuedConnection);
        break;
    case QRecordClient::Disconnected:
    case QRecordClient::StartFailed:
        ui.pushButton_server_record_start->setText(StartCaption);
        ui.pushButton_server_record_start->setEnabled(true);
        finishStreamRecording();
        releaseRecordClient();
        break;
    default:
        break;
    }
}

void DebugTool::on_record_client_recv_readyRead()
{
    if (!isCurrentRecordClient())
        return;
    const QByteArray bytes = recordClient->readAll();
    if (!recordFile)
        return;
    const bool written = appendToRecordFile(bytes);
    const QString elapsed = elapsedText(recordedBytes, streamRecordFormat());
    if (ui.label_record_times->text() != elapsed)
        ui.label_record_times->setText(elapsed);
    if (written)
        return;

    // The writer has finished the file with what reached it.
    reportRecordWriteError();
    recordFile.reset();
    ui.pushButton_server_record_start->setEnabled(false);
    // May report the end at once; the client may be released by then.
    recordClient->close();
}

void DebugTool::on_record_client_recv_logger(QString source, QString message)
{
    if (!isCurrentRecordClient())
        return;
    on_logger(source, message);
}

void DebugTool::on_record_client_recv_audio_param(quint32 rate, quint32 bits, quint32 channels)
{
    if (!isCurrentRecordClient())
        return;
    if (const std::optional<QString> problem = wavFormatProblem(RecordFormat{rate, bits, channels})) {
        refuseStreamFormat(tr("The device reports an audio format a WAV file cannot carry "
                              "(rate:%1, bits:%2, ch:%3: %4), the recording is stopped")
                               .arg(rate).arg(bits).arg(channels).arg(*problem));
        return;
    }
    recordSampleRate = rate;
    recordBits = bits;
    recordChannels = channels;
    if (recordFile)
        recordFile->setFormat(streamRecordFormat());
    on_logger(QStringLiteral("main"), QStringLiteral("rate:%1, bits:%2, ch:%3").arg(rate).arg(bits).arg(channels));
}

void DebugTool::refuseStreamFormat(const QString &message)
{
    on_logger(QStringLiteral("main"), message);
    // The file ends with the format it had and what it holds so far.
    finishStreamRecording();
    // Not inside the client's own signal: a box runs a loop of its own.
    QMetaObject::invokeMethod(this, [this, message] { userDialogs->critical(this, tr("Error"), message); },
                              Qt::QueuedConnection);
    ui.pushButton_server_record_start->setEnabled(false);
    // Once the client has answered the report, as it answers every one;
    // audio that comes meanwhile has no file to go to.
    QPointer<QRecordClient> client = recordClient;
    QMetaObject::invokeMethod(
        this, [this, client] {
            if (client && client == recordClient)
                client->close();
        },
        Qt::QueuedConnection);
}

RecordFormat DebugTool::streamRecordFormat() const
{
    return RecordFormat{recordSampleRate, recordBits, recordChannels};
}

bool DebugTool::appendToRecordFile(const QByteArray &bytes)
{
    const int files = recordFile->fileCount();
    const bool written = recordFile->append(bytes);
    recordedBytes = recordFile->totalBytes();
    // Rolled over: the panel names the file now written.
    if (recordFile->fileCount() != files)
        showRecordFileName(recordFile->fileName());
    return written;
}

void DebugTool::showRecordFileName(const QString &fileName)
{
    ui.label_record_file_name->setText(QDir::toNativeSeparators(fileName));
}

void DebugTool::reportRecordWriteError()
{
    const QString message = tr("Can not write to %1 (%2), the recording is stopped")
                                .arg(recordFile->fileName(), recordFile->errorString());
    // Not inside the client's own signal: a box runs a loop of its own.
    QMetaObject::invokeMethod(this, [this, message] { userDialogs->critical(this, tr("Error"), message); },
                              Qt::QueuedConnection);
}

void DebugTool::finishStreamRecording()
{
    if (!recordFile)
        return;
    bool written = true;
    if (recordClient) {
        const QByteArray rest = recordClient->readAll();
        if (!rest.isEmpty())
            written = appendToRecordFile(rest);
    }
    // A failed append has finished the file already; else the final header
    // goes in now, and a file left with its placeholder is no silent loss.
    if (written)
        written = recordFile->finish();
    if (!written)
        reportRecordWriteError();
    recordFile.reset();
}

void DebugTool::releaseRecordClient()
{
    QRecordClient *client = recordClient;
    recordClient = nullptr;
    if (client)
        client->releaseWhenDone();
}

void DebugTool::endStreamRecordingAtExit()
{
    for (QRecordClient *client : findChildren<QRecordClient *>(Qt::FindDirectChildrenOnly))
        client->disconnect(this);
    finishStreamRecording();
    if (QRecordClient *client = recordClient) {
        recordClient = nullptr;
        client->close();
        delete client;
    }
}

void DebugTool::on_pushButton_record_server_path_clicked()
{
    chooseFolder(ui.lineEdit_record_server_path, clientRecordDir);
}
