#ifndef DEVICEREQUEST_H
#define DEVICEREQUEST_H

#include <QString>

class QObject;
class QThread;

// The sender's side of a device command, shared by the window, the workers
// and the record client. The scheme follows `KeyUseHttp`, the host `KeyDeviceAddress`.
QString deviceCommandUrl(const QString &command);   // "http(s)://%1/httpapi.asp?command=%2"
QString deviceDataUrl(const QString &fileName);     // "http(s)://%1/data/%2"
QString deviceUrl(const QString &path);             // "http(s)://%1/%2", e.g. "cgi-bin/upload.cgi"
// For a sender with a host and scheme of its own (the record client).
QString deviceCommandUrl(const QString &host, bool https, const QString &command);

class QBrivantoHttpCmd;

// Creates a command object, starts its thread with `receiver` as receiver,
// applies the certificate set of `KeyCertIndex` and sends one GET (to
// `localFile` when not empty). Returns the command object and its running
// thread, or nullptr when the request could not start (the thread has then
// been asked to quit and takes the object with it).
QBrivantoHttpCmd *startDeviceRequest(QObject *receiver, const QString &url, quint32 id, quint32 timeoutMs,
                                     const QString &localFile, QThread **thread);

// The same for senders that keep only the thread.
QThread *sendDeviceRequest(QObject *receiver, const QString &url, quint32 id, quint32 timeoutMs,
                           const QString &localFile = QString());
// The same with a certificate set of the sender's own instead of `KeyCertIndex`. The
// thread also ends by itself once the command has replied (or timed out), so
// a sender that goes away can wait for a command instead of cutting it off;
// its reply slot must then not reach the command through sender().
QThread *sendDeviceRequestWithCertificate(QObject *receiver, const QString &url, quint32 id, quint32 timeoutMs,
                                          int certIndex);
// The same for a multipart upload of `localFile`.
QThread *uploadToDevice(QObject *receiver, const QString &url, const QString &localFile, quint32 id,
                        quint32 timeoutMs);

// "Thread:%08X running" on the debug output.
void logThreadRunning(const QThread *thread);

#endif // DEVICEREQUEST_H
