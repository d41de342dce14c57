/*
 * Builds the play list that the device downloads from the tool's file server. pathBelow turns a
 * local file into a path under the served folder, and playlistUrl percent-encodes that path into
 * an http URL on the PC's host and port. isServedPath tells whether the server would hand that
 * path out. playlistText joins the URLs, and writePlaylistFile replaces the file as a whole.
 */
#include "playlist.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include "staticfilecontroller.h"

namespace {
constexpr int DefaultHttpPort = 80;

QString cleanAbsolute(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}
}

std::optional<QString> pathBelow(const QString &folder, const QString &filePath)
{
    if (folder.isEmpty() || filePath.isEmpty())
        return std::nullopt;
    QString prefix = cleanAbsolute(folder);
    if (!prefix.endsWith(QLatin1Char('/')))
        prefix += QLatin1Char('/');
    const QString path = cleanAbsolute(filePath);
    // The prefix ends in '/', so "/x/share2/a" fails against "/x/share/". A path as long as the
    // prefix leaves nothing below the folder.
    if (!path.startsWith(prefix) || path.size() == prefix.size())
        return std::nullopt;
    return path.mid(prefix.size());
}

QByteArray encodeUrlPath(const QString &path)
{
    // Qt keeps exactly the unreserved characters; the slashes stay too.
    return path.toUtf8().toPercentEncoding("/");
}

std::optional<QString> playlistUrl(const PlaylistServer &server, const QString &filePath)
{
    if (server.host.isEmpty())
        return std::nullopt;
    const std::optional<QString> below = pathBelow(server.folder, filePath);
    if (!below)
        return std::nullopt;
    QString url = QLatin1String("http://") + server.host;
    if (server.port != DefaultHttpPort)
        url += QLatin1Char(':') + QString::number(server.port);
    return url + QLatin1Char('/') + QLatin1String(encodeUrlPath(*below));
}

bool isServedPath(const QString &pathBelow)
{
    // The server sees the path decoded from the URL: "/" and its UTF-8.
    return !kelvrast::StaticFileController::isForbiddenPath('/' + pathBelow.toUtf8());
}

QByteArray playlistText(const QStringList &urls)
{
    QByteArray text;
    for (const QString &url : urls)
        text += url.toLatin1() + '\n';
    return text;
}

bool writePlaylistFile(const QString &path, const QByteArray &text, QString *error)
{
    QSaveFile file(path);
    // QSaveFile writes beside the target, and a failure before commit leaves the previous file in
    // place. errorString is read from that same failed object.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}
