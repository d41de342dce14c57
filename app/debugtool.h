#ifndef DEBUGTOOL_H
#define DEBUGTOOL_H

#include <QList>
#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <array>
#include <memory>
#include <optional>

#include "playlist.h"
#include "qrecordclient.h"
#include "qwavfilewriter.h"
#include "recordformat.h"
#include "ui_debugtool.h"

class QBrivantoHttpCmd;
class QFileListWidget;
class QLabel;
class QMcuSimulationClient;
class QMenu;
class QPlayerMonitorObject;
class QSettings;
class QTableWidget;
class QTemporaryFile;
class QThread;
class UserDialogs;

namespace kelvrast {
class HttpListener;
class StaticFileController;
}

class DebugTool : public QMainWindow
{
    Q_OBJECT

public:
    // Request ids of the window's own commands; workers use their own.
    enum RequestId : quint32 {
        IdDeviceInfo = 1,
        IdDebugInfo = 2,
        IdWifiList = 3,
        IdWifiConnect = 4,
        IdOtaServer = 5,
        IdOtaUpdateTime = 6,
        IdOtaWaitIdle = 7,
        IdOtaDelay = 8,
        IdRecordStart = 9,
        IdRecordStop = 10,
        IdSyslogPrepare = 11,
        IdSyslogFetch = 12,
        IdRecordFetch = 14,
        IdPlayerPrev = 15,
        IdPlayerNext = 16,
        IdPlayerPause = 17,
        IdPlayerVolume = 18,
        IdAudioChannels = 19,
        IdAudioSource = 20,
        IdPlayList = 23,
        IdPlayerStop = 24,
        IdShellCommand = 26,
        IdProbeHttp = 1000,
        IdProbeHttps = 1001,        // + certificate index
        IdProbeFirst = 1000,
        IdProbeLast = 1030
    };

    explicit DebugTool(QWidget *parent = nullptr, Qt::WindowFlags flags = {});
    ~DebugTool() override;

    // Test seam: every modal box and file dialog goes through this object.
    void setDialogs(std::unique_ptr<UserDialogs> dialogs);
    UserDialogs *dialogs() const { return userDialogs.get(); }
    // Test seam: stream recordings roll over to the next file at this data size.
    void setStreamRecordFileLimit(quint64 maxDataBytes) { recordFileLimit = maxDataBytes; }

    // Shared routines
    QBrivantoHttpCmd *sendCommand(const QString &command, quint32 id, const QString &localFile, quint32 timeoutMs);
    QBrivantoHttpCmd *fetchDeviceFile(const QString &fileName, quint32 id, const QString &localFile);
    // Fetches into a temporary file beside `target`, so that only a whole
    // download can take the target's name; the temporary file goes with the
    // returned object, at the window's end too. Null when nothing started.
    std::unique_ptr<QTemporaryFile> fetchDeviceFileBeside(const QString &fileName, quint32 id,
                                                          const QString &target);
    static bool ensureParentDir(const QString &filePath);
    // prefix + local time as yyyyMMdd_hhmmss + "." + extension; a taken
    // name gets "_1", "_2", ... before the extension.
    static QString makeTimestampedName(const QString &prefix, const QString &extension);
    void loadSettings();
    void saveSettings();

    // System log
    enum class UnscrambleResult { Done, NoKey, SourceUnreadable, TargetUnwritable };
    // Writes the unscrambled source to the target, block by block; the
    // target is replaced only when all of it was written. The two may be
    // one file.
    UnscrambleResult unscrambleLog(const QString &source, const QString &target);

    // Read-only views for tests and panels
    const QList<QThread *> &threadsRunning() const { return runningThreads; }
    QThread *autoTestThreadRunning() const { return autoTestThread; }
    QString localAddress() const { return pcAddress; }
    quint32 fileServerPort() const { return docRootPort; }
    QMcuSimulationClient *mcuSimulationClient() const { return mcuClient; }
    QLabel *statusBarLabel() const { return statusLabel; }
    QRecordClient *streamRecordClient() const { return recordClient; }
    const Ui::DebugToolClass &form() const { return ui; }

    bool eventFilter(QObject *watched, QEvent *event) override;

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    // Frame: tabs and menus
    void on_tabWidget_tabCloseRequested(int index);
    void on_menu_quit_trigger();
    void on_menu_view_trigger();

    // Commands and replies
    void on_logger(QString source, QString message);
    void on_request_finished(quint32 id, int networkError, int result, QByteArray body);
    void on_upload_process(QString url, quint32 id, int percent);
    void on_download_process(QString url, quint32 id, int percent);
    void on_http_requset_thread_finished();

    // Connect and information
    void on_pushButton_connect_clicked();
    void on_pushButton_device_info_read_clicked();
    void on_pushButton_debug_info_refresh_clicked();

    // Wi-Fi
    void on_pushButton_wifi_list_refresh_clicked();
    void on_tableWidget_wifi_list_customContextMenuRequested(QPoint pos);
    void on_wifi_list_connect_triggered();

    // Player and play on device
    void on_pushButton_prev_track_clicked();
    void on_pushButton_play_pause_clicked();
    void on_pushButton_next_track_clicked();
    void on_horizontalSlider_valueChanged(int value);
    void on_recv_audio_file_triggered(QString path, quint32 value);
    void on_pushButton_playlist_clear_clicked();
    void on_pushButton_playlist_remove_clicked();
    void on_pushButton_playlist_down_clicked();
    void on_pushButton_playlist_up_clicked();
    void on_pushButton_device_play_clicked();
    void on_player_status_changed(int status);

    // File server
    void on_pushButton_http_server_browser_clicked();
    void on_pushButton_mini_http_server_start_clicked();
    void on_pushButton_http_server_list_file_clicked();

    // Firmware update and OTA settings
    void on_pushButton_update_firmware_clicked();
    void on_pushButton_firmware_browser_clicked();
    void on_pushButton_set_ota_server_clicked();
    void on_pushButton_set_ota_update_time_clicked();
    void on_pushButton_set_ota_update_wait_idle_clicked();
    void on_pushButton_set_ota_update_delay_clicked();
    void update_firmware_progress(int state, int value);
    void update_thread_finished();

    // OTA auto test
    void on_pushButton_browse_firmware_1_clicked();
    void on_pushButton_browse_rootfs_clicked();
    void on_pushButton_browse_mcu_firmware_clicked();
    void on_pushButton_browse_dsp_firmware_clicked();
    void on_pushButton_start_test_update_clicked();
    void on_auto_test_ota_thread_finised();
    void on_auto_test_info(QString message);
    void on_auto_test_notify_times(int count, int total);

    // Manufacture test
    void on_pushButton_manufature_test_clicked();
    void on_manufacture_test_finised();
    void on_manufacture_test_thread_finished();
    void on_receive_manufacture_cmd_response(int index, QByteArray body);

    // MCU and shell commands
    void on_pushButton_mcu_command_clicked();
    void on_mcu_simulation_client_response(int code, QVariant value);
    void on_pushButton_send_mcu_simulation_command_clicked();

    // Device recording
    void on_pushButton_record_start_clicked();
    void on_pushButton_local_path_browser_clicked();
    void on_buttonGroup_record_path_buttonClicked(int id);

    // Stream recording
    void on_pushButton_server_record_start_clicked();
    void on_pushButton_record_server_path_clicked();
    void on_record_client_recv_status(int status);
    void on_record_client_recv_readyRead();
    void on_record_client_recv_logger(QString source, QString message);
    void on_record_client_recv_audio_param(quint32 rate, quint32 bits, quint32 channels);

    // Audio source
    void on_comboBox_left_channel_currentIndexChanged(int index);
    void on_comboBox_right_channel_currentIndexChanged(int index);
    void on_buttonGroup_audio_select_buttonClicked(int id);

    // System log
    void on_pushButton_download_syslog_clicked();
    void on_pushButton_decode_systemlog_clicked();

private:
    // What the reply slot passes on to the handler of an id.
    struct DeviceReply
    {
        quint32 id;
        int networkError;
        int result;
        QByteArray body;
    };
    using ReplyHandler = void (DebugTool::*)(const DeviceReply &reply);

    // Frame
    void buildMenus();
    void buildStatusBar();
    void numberRadioButtons();
    // Tells the user once when a file the tool keeps cannot be written,
    // and again only after a write of it has succeeded in between.
    void noteFileWrite(const QString &fileName, bool written, const QString &reason);
    Ui::DebugToolClass ui;
    std::unique_ptr<UserDialogs> userDialogs;
    QLabel *statusLabel = nullptr;
    QSet<QString> unwritableFiles;

    // Settings
    struct SettingRow;
    static const QList<SettingRow> &settingRows();
    static std::optional<QByteArray> readSystemLogKey();
    // "Select folder", starting at `remembered`; a chosen folder goes with
    // "/" separators into `field` and `remembered`, and is saved. False
    // when cancelled.
    bool chooseFolder(QLineEdit *field, QString &remembered);
    QString deviceAddress;
    QString firmwarePath;
    QString syslogDir;
    QString recordDir;
    QString clientRecordDir;
    QString docRootPath;
    quint32 docRootPort = 80;

    // Commands and replies
    QBrivantoHttpCmd *startRequest(const QString &url, quint32 id, const QString &localFile, quint32 timeoutMs);
    ReplyHandler replyHandler(quint32 id) const;
    QList<QThread *> runningThreads;

    // Connect and information
    void handleProbeReply(quint32 id, int result, const QByteArray &body);
    void onDeviceInfoReply(const DeviceReply &reply);
    void onDebugInfoReply(const DeviceReply &reply);
    void fillJsonTable(QTableWidget *table, int result, const QByteArray &body, bool report);
    void parseDeviceInfo(const QByteArray &body);
    void findLocalAddress();
    void setupInfoTable(QTableWidget *table);
    QMcuSimulationClient *mcuClient = nullptr;
    int probeReplies = 0;
    bool deviceConnected = false;
    QString pcAddress;

    // Wi-Fi
    static constexpr int WifiEntrySlots = 40;
    void setupWifiTable();
    void setupWifiMenu();
    void onWifiListReply(const DeviceReply &reply);
    void fillWifiList(int result, const QByteArray &body);
    std::array<QVariantMap, WifiEntrySlots> wifiEntries;    // entry of each filled row, by row
    QMenu *wifiMenu = nullptr;

    // Player and play on device
    void sendPlayerButton(quint32 id);
    void onPlayerButtonReply(const DeviceReply &reply);
    void sendVolume();
    void onVolumeReply(const DeviceReply &reply);
    QString playlistPath() const;
    bool fileUrl(const QString &path, QString &url) const;
    bool writePlaylist(const QString &listPath, QStringList *leftOut);
    bool sendPlaylist(const QString &listPath);
    void sendPlayingList();
    void onPlayListReply(const DeviceReply &reply);
    void onPlayerStopReply(const DeviceReply &reply);
    void startPlayerMonitor();
    void stopPlayerMonitor();
    bool volumeChanged = false;
    // The list the device was told to play, and the server it came from:
    // sent again unchanged when the device has finished it.
    QString playingListCommand;
    PlaylistServer playingListServer;
    QPlayerMonitorObject *playerMonitor = nullptr;
    QThread *playerMonitorThread = nullptr;
    QList<QPlayerMonitorObject *> stoppedMonitors;     // deleted once their last reports are in

    // File server
    bool fileServerRunning() const;
    PlaylistServer playlistServer() const;
    quint16 fileUrlPort() const;
    QString servedFolderProblem(const QString &folder) const;
    void stopFileServer();
    void closeFileListWindow();
    kelvrast::HttpListener *httpListener = nullptr;
    kelvrast::StaticFileController *staticFileController = nullptr;
    QSettings *serverSettings = nullptr;
    QFileListWidget *fileListWindow = nullptr;

    // Firmware update and OTA settings
    void sendOtaSetter(quint32 id);
    void onOtaSetterReply(const DeviceReply &reply);

    // OTA auto test
    void browseAutoTestImage(const QString &caption, const QString &filter, QLineEdit *target, bool save);
    QThread *autoTestThread = nullptr;

    // Manufacture test
    void loadManufactureCommands();
    void setupManufactureTable();
    QStringList manufactureCommands;
    QStringList manufactureDescriptions;

    // MCU and shell commands
    void connectMcuCommandButtons();
    void onShellCommandReply(const DeviceReply &reply);
    void queueMcuLogLine(const QString &line);
    void showMcuLogLines();
    QStringList mcuLogPending;      // not shown yet; at most what the view keeps
    bool mcuLogShowQueued = false;

    // System log
    bool systemLogKeyUsable();
    void onSyslogPrepareReply(const DeviceReply &reply);
    void onSyslogFetchReply(const DeviceReply &reply);
    void reportUnscramble(UnscrambleResult result, const QString &source, const QString &target,
                          const QString &successTitle, const QString &successText);
    QString syslogTarget;                           // the file the user chose
    std::unique_ptr<QTemporaryFile> syslogDownload; // what the device sends, until unscrambled

    // Device recording
    void startDeviceRecording();
    void onRecordStartReply(const DeviceReply &reply);
    void onRecordStopReply(const DeviceReply &reply);
    void onRecordFetchReply(const DeviceReply &reply);
    void endDeviceRecording();
    bool deviceRecordStartedLocal = false;
    QString deviceRecordFile;                            // the recording's name once downloaded
    std::unique_ptr<QTemporaryFile> deviceRecordDownload; // what the device sends, until whole

    // Stream recording
    void startStreamRecording();
    bool isCurrentRecordClient();
    bool appendToRecordFile(const QByteArray &bytes);
    void showRecordFileName(const QString &fileName);
    void reportRecordWriteError();
    void refuseStreamFormat(const QString &message);
    void finishStreamRecording();
    void releaseRecordClient();
    void endStreamRecordingAtExit();
    RecordFormat streamRecordFormat() const;
    QPointer<QRecordClient> recordClient;
    std::unique_ptr<QWavFileWriter> recordFile;
    // Of the last audio_param; 16000/16/2 before any.
    quint32 recordSampleRate = 16000;
    quint32 recordBits = 16;
    quint32 recordChannels = 2;
    quint64 recordedBytes = 0;          // data written by the current recording, all files
    quint64 recordFileLimit = QWavFileWriter::MaxDataBytes;

    // Audio source
    void setAudioSource(int left, int right);
    void sendCxdishValue(int value);
    void setAudioSourceControlsEnabled(bool enabled);
    void onAudioChannelsReply(const DeviceReply &reply);
};

#endif // DEBUGTOOL_H
