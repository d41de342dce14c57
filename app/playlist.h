#ifndef PLAYLIST_H
#define PLAYLIST_H

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// The play list the device fetches from the tool's own file server, and the
// URLs of its entries.

// Where the device finds the files: the PC's address on the device's
// network, the port the file server listens on, the folder it serves.
struct PlaylistServer
{
    QString host;
    quint16 port = 80;
    QString folder;

    friend bool operator==(const PlaylistServer &a, const PlaylistServer &b)
    {
        return a.host == b.host && a.port == b.port && a.folder == b.folder;
    }
};

// The path of `filePath` below `folder`, compared as cleaned absolute paths
// (so "share2" is not inside "share"); nullopt when it is not inside, or is
// the folder itself.
std::optional<QString> pathBelow(const QString &folder, const QString &filePath);

// UTF-8, percent-encoded except A-Z a-z 0-9 - . _ ~ and "/".
QByteArray encodeUrlPath(const QString &path);

// "http://<host>[:<port> unless 80]/<encoded path below the folder>";
// nullopt without a host or for a file outside the folder.
std::optional<QString> playlistUrl(const PlaylistServer &server, const QString &filePath);

// Whether the tool's own file server hands out the file at `pathBelow` (a
// path below its folder, as pathBelow gives it): it refuses control
// characters, "\" and a part starting with "..".
bool isServedPath(const QString &pathBelow);

// One URL per line, each ended by "\n", no header line.
QByteArray playlistText(const QStringList &urls);

// Replaces the file as a whole: on failure the previous file stays and
// `error` says why.
bool writePlaylistFile(const QString &path, const QByteArray &text, QString *error);

#endif // PLAYLIST_H
