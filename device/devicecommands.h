#ifndef DEVICECOMMANDS_H
#define DEVICECOMMANDS_H

#include <QLatin1String>
#include <QString>

// The texts of the device's command interface, shared by the window and the
// workers. Commands that carry fields are built here, so their encoding is
// written once.
namespace DeviceCommand {

// Information
inline constexpr QLatin1String GetStatus("getStatusEx");
inline constexpr QLatin1String GetDebugInfo("getDebugInfo");

// Firmware update
QString notifyUpgradeType(const QString &imageName);       // "NotifyUpgradeType:<name>"
inline constexpr QLatin1String GetRomBurnProgress("getXoRomBurnPrecent");
inline constexpr QLatin1String GetDishBurnProgress("getCxdishPrecent");

// Over-the-air update
inline constexpr QLatin1String GetUpdateServer("GetUpdateServer");
QString setUpdateServer(const QString &server);            // "SetUpdateServer:<server>"
QString setSilenceUpdateTime(const QString &value);
QString setSilenceUpdateWaitIdle(const QString &value);
QString setSilenceUpdateDelay(const QString &value);
inline constexpr QLatin1String RemoteUpdateStart("getXoRemoteUpdateStart");

// Wi-Fi
inline constexpr QLatin1String WlanGetApList("wlanGetApListEx");
// "wlanConnectApEx:ssid=<ssid>:ch=<channel>:auth=<auth>:encry=<encry>:pwd=<pwdHex>:chext=<extch>"
QString wlanConnectAp(const QString &ssid, const QString &channel, const QString &auth, const QString &encry,
                      const QString &pwdHex, const QString &extch);

// Device shell: the hex word "CustomShell:" and the line's Latin-1 bytes in lower-case hex.
QString customShell(const QString &shellLine);
// System log
inline constexpr QLatin1String GetSysLog("getsyslog");     // makes the log file below
// Player
inline constexpr QLatin1String PlayerPrevious("setPlayerCmd:prev");
inline constexpr QLatin1String PlayerNext("setPlayerCmd:next");
inline constexpr QLatin1String PlayerPlayPause("setPlayerCmd:onepause");
inline constexpr QLatin1String PlayerStop("setPlayerCmd:stop");
QString setPlayerVolume(int volume);                       // "setPlayerCmd:vol:<volume>"
// "setPlayerCmd:hex_playlist:<hex>:0", the hex text being the list's URL
QString playHexPlaylist(const QByteArray &hexUrl);
inline constexpr QLatin1String GetPlayerStatus("getPlayerStatus");
// Record stream server (TCP 7513)
inline constexpr QLatin1String StartRecordServer("startRecordServer:2");
inline constexpr QLatin1String StopRecordServer("stopRecordServer");

// Recording into a file on the device
// "recordFileStart:<path>:<maximum length>:<channel count>", fields as typed
QString recordFileStart(const QString &path, const QString &maxLength, const QString &channelCount);
inline constexpr QLatin1String RecordFileStop("recordFileStop");

// Audio processor: one line of its tool's command words, as upper-case hex
QString factoryCxdish(const QByteArray &hexLine);          // "factory_cxdish:<hex>"

// MCU: words of the MCU simulation port (each one frame's payload, its
// length the word's size), and the MCU command panel's button words, echoed
// to the MCU's serial port through the device shell
inline constexpr QLatin1String McuPlayStatusQuery("MCU+PLY+GET");
inline constexpr QLatin1String McuVolumeQuery("MCU+VOL+GET");
inline constexpr QLatin1String McuMute("AXX+MUT+001");
inline constexpr QLatin1String McuUnmute("AXX+MUT+000");
inline constexpr QLatin1String McuPowerOffShellLine("killall xo_ioguard");     // run as it stands

} // namespace DeviceCommand

// Files the window fetches from the device's /data/ folder.
namespace DeviceFile {
inline constexpr QLatin1String SystemLog("sys.log");
} // namespace DeviceFile

// Paths of the device's web server besides the command interface.
namespace DevicePath {
inline constexpr QLatin1String KillProcess("goform/getXoKillProcess");
inline constexpr QLatin1String Upload("cgi-bin/upload.cgi");
// Where the device records in local mode, and the names it serves the result under.
inline constexpr QLatin1String LocalRecordTarget("/tmp/web/capture.wav");
inline constexpr QLatin1String RecordWavFile("capture.wav");
inline constexpr QLatin1String RecordPcmFile("hobot_pre.pcm");
} // namespace DevicePath

#endif // DEVICECOMMANDS_H
