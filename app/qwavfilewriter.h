#ifndef QWAVFILEWRITER_H
#define QWAVFILEWRITER_H

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>

#include <functional>

#include "recordformat.h"

// The WAV file(s) of one stream recording. The header written at the open
// is a placeholder; the final header, with the data size actually written,
// goes in on every end: finish(), a failed write, the destructor. A file
// whose data would pass what a WAV header can count is finished and the
// recording goes on in the next file.
class QWavFileWriter
{
public:
    // The largest data size whose RIFF size (data + 36) fits 32 bits.
    static constexpr quint64 MaxDataBytes = 0xFFFFFFFFull - 36;

    // `nextName` names the next file of a rollover.
    explicit QWavFileWriter(std::function<QString()> nextName, quint64 maxDataBytes = MaxDataBytes);
    ~QWavFileWriter();

    // Files
    // Creates (or empties) the file and writes `placeholder` as its header.
    bool open(const QString &fileName, const QByteArray &placeholder);
    // The format of the final headers; also sets where a file is full (whole frames).
    void setFormat(const RecordFormat &format);
    // Appends; false when a write failed, which has finished the file.
    bool append(QByteArrayView bytes);
    // Writes the final header and closes; nothing when no file is open.
    bool finish();

    // State
    bool isOpen() const { return file.isOpen(); }
    QString fileName() const { return file.fileName(); }
    QString errorString() const { return error; }
    quint64 totalBytes() const { return total; }        // data bytes over every file
    quint64 fileBytes() const { return current; }       // data bytes of the current file
    int fileCount() const { return files; }

private:
    quint64 limit() const;
    qint64 writeAll(const char *data, qint64 size);
    bool rollOver();
    void fail();

    std::function<QString()> nextName;
    quint64 maxData;
    RecordFormat format;
    QFile file;
    QString error;
    quint64 total = 0;
    quint64 current = 0;
    int files = 0;
};

#endif // QWAVFILEWRITER_H
