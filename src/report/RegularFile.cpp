#include "report/RegularFile.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace report {

namespace {

QString megabytes(qint64 bytes) { return QString::number(double(bytes) / (1024 * 1024), 'f', 1) + QStringLiteral(" MB"); }

QString tooLarge(qint64 size, qint64 maxBytes)
{
    return QStringLiteral("It holds %1; at most %2 are read.").arg(megabytes(size), megabytes(maxBytes));
}

} // namespace

bool readRegularFile(const QString &path, qint64 maxBytes, QByteArray &content, QString &reason)
{
#ifdef Q_OS_UNIX
    // Opened without waiting (a FIFO would block in open), then looked at through the
    // descriptor, so that what is read is what was looked at.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        reason = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        reason = QStringLiteral("It is not a regular file.");
        return false;
    }
    if (st.st_size > maxBytes) {
        ::close(fd);
        reason = tooLarge(st.st_size, maxBytes);
        return false;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        reason = file.errorString();
        return false;
    }
#else
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
        reason = QStringLiteral("It is not a regular file.");
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        reason = file.errorString();
        return false;
    }
    if (file.size() > maxBytes) {
        reason = tooLarge(file.size(), maxBytes);
        return false;
    }
#endif
    // At most one byte more than allowed: a file that grew meanwhile is refused as well.
    content = file.read(maxBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        reason = file.errorString();
        return false;
    }
    if (content.size() > maxBytes) {
        content.clear();
        reason = tooLarge(maxBytes + 1, maxBytes);
        return false;
    }
    return true;
}

} // namespace report
