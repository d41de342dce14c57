// OTA auto test panel.
#include "debugtool.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QThread>
#include <QTime>

#include "logview.h"
#include "pathtext.h"
#include "qautotestupdatethread.h"
#include "replyfields.h"
#include "userdialogs.h"
#include "workerthread.h"

namespace {
const char LogFile[] = "log.txt";
const char StartCaption[] = "Start Test";
const char StopCaption[] = "Stop Test";

// Worker messages are a few dozen characters, a device reply's prefix about
// a kilobyte; a longer line (device text in a version message) is cut here,
// in the view and in log.txt alike.
constexpr qsizetype MaxLineChars = 4096;

QString boundedLine(const QString &line)
{
    return boundedText(line, MaxLineChars, line.size(), "characters");
}
}

void DebugTool::browseAutoTestImage(const QString &caption, const QString &filter, QLineEdit *target, bool save)
{
    QString path = userDialogs->getOpenFileName(this, caption, firmwarePath, filter);
    if (!path.isEmpty()) {
        path = slashPath(path);
        target->setText(path);
    }
    if (save)
        saveSettings();
}

void DebugTool::on_pushButton_browse_firmware_1_clicked()
{
    browseAutoTestImage(tr("firmware"), tr("brivanto firmware(*.*)"), ui.lineEdit_firmware_path_1, true);
}

void DebugTool::on_pushButton_browse_rootfs_clicked()
{
    browseAutoTestImage(tr("rootfs"), tr("brivanto rootfs(*.*)"), ui.lineEdit_rootfs_path, true);
}

void DebugTool::on_pushButton_browse_mcu_firmware_clicked()
{
    browseAutoTestImage(tr("mcu firmware"), tr("mcu firmware(*.bin) | all files(*.*)"),
                        ui.lineEdit_mcu_firmware_path, false);
}

void DebugTool::on_pushButton_browse_dsp_firmware_clicked()
{
    browseAutoTestImage(tr("dsp firmware"), tr("dsp firmware(*.bin) | all files(*.*)"),
                        ui.lineEdit_dsp_firmware_path, false);
}

void DebugTool::on_pushButton_start_test_update_clicked()
{
    if (ui.pushButton_start_test_update->text() != QLatin1String(StartCaption)) {
        if (autoTestThread)
            autoTestThread->quit();
        return;
    }
    auto *worker = new QAutoTestUpdateThread(nullptr);
    worker->setLocalImages(ui.lineEdit_firmware_path_1->text(), ui.lineEdit_firmware_version->text(),
                           ui.lineEdit_mcu_version->text(), ui.lineEdit_dsp_version->text(),
                           ui.lineEdit_mcu_firmware_path->text(), ui.lineEdit_dsp_firmware_path->text(),
                           ui.lineEdit_rootfs_path->text());
    worker->setOtaServer(ui.lineEdit_auto_ota_server->text());
    connect(worker, &QAutoTestUpdateThread::info, this, &DebugTool::on_auto_test_info);
    connect(worker, &QAutoTestUpdateThread::notify_times, this, &DebugTool::on_auto_test_notify_times);
    // The window keeps no pointer to the worker, and deletes the thread
    // object itself once it has finished.
    autoTestThread = startWorkerThread(worker, this, ThreadObject::KeptByOwner);
    connect(autoTestThread, &QThread::finished, this, &DebugTool::on_auto_test_ota_thread_finised);
    ui.pushButton_start_test_update->setText(QLatin1String(StopCaption));
}

void DebugTool::on_auto_test_ota_thread_finised()
{
    if (!autoTestThread)
        return;
    delete autoTestThread;
    autoTestThread = nullptr;
    ui.pushButton_start_test_update->setText(QLatin1String(StartCaption));
}

void DebugTool::on_auto_test_info(QString message)
{
    const QString time = QTime::currentTime().toString(QLocale::system().timeFormat(QLocale::ShortFormat));
    // One message, one line, in the view and in the file alike.
    QString line = time + QLatin1Char(':') + message;
    line.replace(QLatin1String("\r\n"), QLatin1String(" "));
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));

    line = boundedLine(line);

    appendLogLine(ui.textEdit_auto_ota_test_info, line);

    const QString fileName = QString::fromLatin1(LogFile);
    // A FIFO would park the window in open until a reader comes, a device
    // never ends: only a regular file, or none yet, is appended to.
    const QFileInfo info(fileName);
    if (info.exists() && !info.isFile()) {
        noteFileWrite(fileName, false, tr("auto test messages are not kept (%1)").arg(tr("not a regular file")));
        return;
    }
    QFile log(fileName);
    const QByteArray bytes = line.toUtf8() + '\n';
    const bool written =
        log.open(QIODevice::WriteOnly | QIODevice::Append) && log.write(bytes) == bytes.size() && log.flush();
    noteFileWrite(fileName, written, tr("auto test messages are not kept (%1)").arg(log.errorString()));
}

void DebugTool::on_auto_test_notify_times(int count, int total)
{
    Q_UNUSED(total);
    ui.label_autotest_ota_times->setText(QStringLiteral("%1").arg(count));
}
