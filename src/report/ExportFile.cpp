#include "report/ExportFile.h"

#include "report/ReportEngine.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>

namespace report {

namespace {

// The reason a write failed. After a short write (a disk that filled up part way) Qt reports
// "Unknown error" and the reason is only in errno, taken right after the failing call.
QString writeFailure(const QFileDevice &file, int systemError)
{
    static const QString unknown = QFile().errorString();
    const QString qtReason = file.errorString();
    if ((qtReason.isEmpty() || qtReason == unknown) && systemError != 0)
        return QString::fromLocal8Bit(std::strerror(systemError));
    return qtReason;
}

} // namespace

void ExportOptions::checkStop() const
{
    if (stopNow())
        throw ReportStopped();
}

QString cannotCreateFileMessage(const QString &fileName, const QString &reason)
{
    QString text = QStringLiteral("Cannot create file \"%1\".").arg(QDir::toNativeSeparators(fileName));
    if (!reason.isEmpty())
        text += QLatin1Char(' ') + reason;
    return text;
}

ExportFileWriter::ExportFileWriter(QString fileName) : fileName_(std::move(fileName)) {}

ExportFileWriter::~ExportFileWriter() = default; // QSaveFile removes its uncommitted file

ExportResult ExportFileWriter::open()
{
    if (fileName_.isEmpty())
        return ExportResult::failure(cannotCreateFileMessage(fileName_, QStringLiteral("No file name given.")));
    file_ = std::make_unique<QSaveFile>(fileName_);
    if (!file_->open(QIODevice::WriteOnly))
        return ExportResult::failure(cannotCreateFileMessage(fileName_, file_->errorString()));
    errno = 0;
    return {};
}

QIODevice &ExportFileWriter::device() { return *file_; }

bool ExportFileWriter::failed() const { return !file_ || file_->error() != QFileDevice::NoError; }

ExportResult ExportFileWriter::fail(const QString &reason)
{
    // The device's own reason (a full disk) is taken before cancelling, which would replace it
    // with "Writing canceled by application".
    const int systemError = errno;
    QString why = reason;
    if (file_) {
        if (why.isEmpty())
            why = writeFailure(*file_, systemError);
        file_->cancelWriting();
    }
    return ExportResult::failure(cannotCreateFileMessage(fileName_, why));
}

ExportResult ExportFileWriter::commit(const ExportOptions &options)
{
    if (failed())
        return fail();
    // The last buffered bytes go out here: QSaveFile's commit does not look at a failed flush
    // (a full disk) and would put a cut file under the chosen name.
    errno = 0;
    if (!file_->flush() || file_->error() != QFileDevice::NoError)
        return fail();
    // The last moment a stop leaves the earlier file as it was.
    options.checkStop();
    if (!file_->commit())
        return ExportResult::failure(cannotCreateFileMessage(fileName_, file_->errorString()));
    return {};
}

ExportResult writeExportFile(const QString &fileName,
                             const std::function<bool(QIODevice &device, QString &reason)> &write,
                             const ExportOptions &options)
{
    ExportFileWriter file(fileName);
    if (ExportResult opened = file.open(); !opened)
        return opened;
    QString reason;
    if (!write(file.device(), reason))
        return file.fail(file.failed() ? QString() : reason);
    return file.commit(options);
}

ExportResult nothingToExport(const QString &fileName)
{
    return ExportResult::failure(cannotCreateFileMessage(
        fileName, QStringLiteral("The report places nothing on its data bands, so there is no data to write.")));
}

struct ExportTempFile::Impl {
    QTemporaryFile file;
};

ExportTempFile::ExportTempFile(const QString &fileName) : d(new Impl)
{
    const QFileInfo target(fileName);
    d->file.setFileTemplate(target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".XXXXXX.part"));
    if (!d->file.open())
        error_ = d->file.errorString();
}

ExportTempFile::~ExportTempFile() { delete d; }

bool ExportTempFile::write(const QByteArray &bytes)
{
    if (!ok())
        return false;
    errno = 0;
    if (!writeAllBytes(d->file, bytes.constData(), bytes.size())) {
        takeError();
        return false;
    }
    return true;
}

QIODevice &ExportTempFile::device() { return d->file; }

void ExportTempFile::takeError()
{
    if (ok())
        error_ = writeFailure(d->file, errno);
    if (error_.isEmpty())
        error_ = QStringLiteral("The temporary file could not be written.");
}

bool ExportTempFile::flush()
{
    errno = 0;
    if (ok() && (!d->file.flush() || d->file.error() != QFileDevice::NoError))
        takeError();
    return ok();
}

qint64 ExportTempFile::size() const { return d->file.size(); }

QString ExportTempFile::path() const { return d->file.fileName(); }

bool ExportTempFile::copyTo(QIODevice &out, const ExportOptions &options)
{
    if (!flush() || !d->file.seek(0)) {
        takeError();
        return false;
    }
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (;;) {
        options.checkStop();
        const qint64 n = d->file.read(block.data(), block.size());
        if (n < 0) {
            error_ = d->file.errorString();
            return false;
        }
        if (n == 0)
            return true;
        if (!writeAllBytes(out, block.constData(), n))
            return false;
    }
}

bool writeAllBytes(QIODevice &device, const char *data, qint64 size)
{
    for (qint64 done = 0; done < size;) {
        const qint64 n = device.write(data + done, size - done);
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

ExportResult writeExportBytes(const QString &fileName, const QByteArray &bytes, const ExportOptions &options)
{
    return writeExportFile(
        fileName,
        [&](QIODevice &device, QString &) { return writeAllBytes(device, bytes.constData(), bytes.size()); },
        options);
}

} // namespace report
