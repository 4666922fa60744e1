#pragma once
// A compound file (the container of .xls workbooks, version 3 with 512-byte sectors) holding
// one stream under the root storage. Written by our own code: no library in Debian writes it.
// The stream is padded to the 4096-byte cut-off, so it lies in regular sectors and the file
// needs no mini stream.

#include <QByteArray>
#include <QString>

namespace report {

QByteArray compoundFileWithStream(const QString &streamName, QByteArray stream);

// The same file in three parts, for a stream too large to hold: the header sector, then the
// stream's bytes as they are, then the tail (the stream's last sector filled up, the
// directory and the allocation tables).
QByteArray compoundFileHead(qint64 streamSize);
QByteArray compoundFileTail(const QString &streamName, qint64 streamSize);
// Whether a stream of that size fits a version 3 compound file (sizes are 32-bit).
bool compoundFileFits(qint64 streamSize);

} // namespace report
