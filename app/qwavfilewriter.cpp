#include "qwavfilewriter.h"

#include "wavheader.h"

QWavFileWriter::QWavFileWriter(std::function<QString()> nextName, quint64 maxDataBytes)
    : nextName(std::move(nextName))
    , maxData(qMin(maxDataBytes, MaxDataBytes))
{
}

QWavFileWriter::~QWavFileWriter()
{
    finish();
}

bool QWavFileWriter::open(const QString &fileName, const QByteArray &placeholder)
{
    finish();
    file.setFileName(fileName);
    current = 0;
    // Unbuffered: what write() accepted is on disk, so the count never runs
    // ahead of the file and a failure shows at the write that met it.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        error = file.errorString();
        return false;
    }
    if (writeAll(placeholder.constData(), placeholder.size()) != placeholder.size()) {
        // A file without its header is no recording; the reason is kept.
        error = file.errorString();
        file.close();
        file.remove();
        return false;
    }
    ++files;
    return true;
}

void QWavFileWriter::setFormat(const RecordFormat &newFormat)
{
    format = newFormat;
}

quint64 QWavFileWriter::limit() const
{
    const quint64 frame = format.frameBytes();
    const quint64 whole = maxData / frame * frame;
    return whole > 0 ? whole : maxData;
}

bool QWavFileWriter::append(QByteArrayView bytes)
{
    if (!file.isOpen())
        return false;
    while (!bytes.isEmpty()) {
        const quint64 full = limit();
        if (current >= full) {
            if (!rollOver())
                return false;
            continue;
        }
        const qsizetype chunk = qsizetype(qMin<quint64>(full - current, quint64(bytes.size())));
        const qint64 written = writeAll(bytes.data(), chunk);
        if (written != chunk) {
            fail();
            return false;
        }
        current += quint64(chunk);
        total += quint64(chunk);
        bytes = bytes.sliced(chunk);
    }
    return true;
}

bool QWavFileWriter::finish()
{
    if (!file.isOpen())
        return true;
    const QByteArray header =
        makeWavHeader(format.sampleRate, format.bits, format.channels, quint32(current));
    const bool ok = file.seek(0) && writeAll(header.constData(), header.size()) == header.size();
    if (!ok && error.isEmpty())
        error = file.errorString();
    file.close();
    return ok;
}

qint64 QWavFileWriter::writeAll(const char *data, qint64 size)
{
    // A short write sets no error of its own; the write of the rest either
    // goes in or fails with the system's reason, which the user is shown.
    qint64 done = 0;
    while (done < size) {
        const qint64 written = file.write(data + done, size - done);
        if (written <= 0)
            break;
        done += written;
    }
    return done;
}

bool QWavFileWriter::rollOver()
{
    if (!finish())
        return false;
    const QString name = nextName();
    const QByteArray placeholder =
        makeWavHeader(format.sampleRate, format.bits, format.channels, 0);
    return open(name, placeholder);
}

void QWavFileWriter::fail()
{
    error = file.errorString();
    // Only what reached the file counts, and of that only whole sample
    // frames, as a WAV's data must be: a write may have gone in partly.
    const qint64 onDisk = file.size() - qint64(WavHeaderSize);
    const quint64 frame = format.frameBytes();
    const quint64 kept = onDisk > 0 ? quint64(onDisk) / frame * frame : 0;
    if (onDisk > 0 && quint64(onDisk) != kept)
        file.resize(qint64(WavHeaderSize + kept));
    if (kept > current) {
        total += kept - current;
        current = kept;
    } else {
        total -= current - kept;
        current = kept;
    }
    finish();
}
