#include "report/ExportFile.h"

#include "report/ReportEngine.h"

#include <QDir>
#include <QSaveFile>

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

ExportResult writeExportFile(const QString &fileName,
                             const std::function<bool(QIODevice &device, QString &reason)> &write,
                             const ExportOptions &options)
{
    if (fileName.isEmpty())
        return ExportResult::failure(cannotCreateFileMessage(fileName, QStringLiteral("No file name given.")));
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return ExportResult::failure(cannotCreateFileMessage(fileName, file.errorString()));
    // The device's own reason (a full disk) is taken before cancelling, which would replace it
    // with "Writing canceled by application".
    auto fail = [&](const QString &reason) {
        const QString why = reason.isEmpty() ? writeFailure(file, errno) : reason;
        file.cancelWriting();
        return ExportResult::failure(cannotCreateFileMessage(fileName, why));
    };
    QString reason;
    errno = 0;
    if (!write(file, reason))
        return fail(file.error() != QFileDevice::NoError || reason.isEmpty() ? QString() : reason);
    // The last buffered bytes go out here: QSaveFile's commit does not look at a failed flush
    // (a full disk) and would put a cut file under the chosen name.
    errno = 0;
    if (!file.flush() || file.error() != QFileDevice::NoError)
        return fail(QString());
    // The last moment a stop leaves the earlier file as it was.
    options.checkStop();
    if (!file.commit())
        return ExportResult::failure(cannotCreateFileMessage(fileName, file.errorString()));
    return {};
}

ExportResult nothingToExport(const QString &fileName)
{
    return ExportResult::failure(cannotCreateFileMessage(
        fileName, QStringLiteral("The report places nothing on its data bands, so there is no data to write.")));
}

ExportResult writeExportBytes(const QString &fileName, const QByteArray &bytes, const ExportOptions &options)
{
    return writeExportFile(
        fileName,
        [&](QIODevice &device, QString &) {
            // On after a short write, so that the failing write gives its reason.
            for (qsizetype done = 0; done < bytes.size();) {
                const qint64 n = device.write(bytes.constData() + done, bytes.size() - done);
                if (n <= 0)
                    return false;
                done += n;
            }
            return true;
        },
        options);
}

} // namespace report
