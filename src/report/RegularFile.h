#pragma once
// Reading a whole file that a template names (the template itself, a picture) without being
// held up by it: only a regular file of a bounded size is read, so that a FIFO, a device or a
// huge file gives a message instead of blocking or filling memory.

#include <QByteArray>
#include <QString>

namespace report {

// The content of `path` when it is a regular file of at most maxBytes; otherwise false, with
// the reason ("It is not a regular file.", "It holds 200.0 MB; at most 4.0 MB are read.", or
// the system's reason, such as "No such file or directory").
bool readRegularFile(const QString &path, qint64 maxBytes, QByteArray &content, QString &reason);

} // namespace report
