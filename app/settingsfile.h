#ifndef SETTINGSFILE_H
#define SETTINGSFILE_H

// The window's remembered values live in this file of the working folder;
// the window and its file server both open it, under these groups.
inline constexpr char SettingsFile[] = "setting.ini";
inline constexpr char CommonGroup[] = "common";
inline constexpr char ServerGroup[] = "docroot";
inline constexpr char OtaGroup[] = "OTA";
inline constexpr char SslGroup[] = "ssl";
inline constexpr char SyslogGroup[] = "syslog";

#endif // SETTINGSFILE_H
