#pragma once
// Writing an export file so that no half-written file is ever left under the chosen name:
// the content goes to a temporary file beside it (QSaveFile), which replaces the chosen name
// only once everything is written. A failure or a stop leaves an existing file of that name
// as it was and removes the temporary file.

#include <QString>
#include <functional>
#include <memory>

class QIODevice;
class QSaveFile;

namespace report {

struct ExportResult {
    bool ok = true;
    QString error; // names the file and the reason when !ok
    explicit operator bool() const { return ok; }
    static ExportResult failure(const QString &text) { return ExportResult{false, text}; }
};

// What every writer is given besides the report and the file name.
struct ExportOptions {
    ExportOptions(QString language = QStringLiteral("en"), std::function<bool()> stop = {})
        : language(std::move(language)), stopRequested(std::move(stop))
    {
    }
    // The interface language ("pl"): the code page of text files follows it.
    QString language;
    // Asked between pages and rows; true stops the writer, which raises ReportStopped
    // (ReportEngine.h) and leaves the file as it was. A writer may ask it from a thread of
    // its own (WriterThread.h).
    std::function<bool()> stopRequested;

    bool stopNow() const { return stopRequested && stopRequested(); }
    // Raises ReportStopped when a stop was asked for.
    void checkStop() const;
};

// "Cannot create file "<name>". <reason>": the message of every export that cannot be written.
QString cannotCreateFileMessage(const QString &fileName, const QString &reason);

// An export file written piece by piece (a writer that takes pages as they come): open() makes
// the temporary file beside the chosen name, device() takes the content, commit() puts it
// under the chosen name. Destroyed without a commit (a failure, a stop, an exception on the
// way), it removes the temporary file and leaves an existing file of that name as it was.
class ExportFileWriter {
public:
    explicit ExportFileWriter(QString fileName);
    ~ExportFileWriter();
    ExportFileWriter(const ExportFileWriter &) = delete;
    ExportFileWriter &operator=(const ExportFileWriter &) = delete;

    ExportResult open();
    QIODevice &device();
    // The device has failed (a full disk): nothing more is worth writing.
    bool failed() const;
    // Gives up: the message names the file and `reason`, or the device's own reason (read
    // right after the failing write) when `reason` is empty.
    ExportResult fail(const QString &reason = QString());
    // Writes the last buffered bytes, asks for a stop a last time (ReportStopped), and
    // renames the file to its name.
    ExportResult commit(const ExportOptions &options);

private:
    QString fileName_;
    std::unique_ptr<QSaveFile> file_;
};

// Opens a file beside fileName, lets write() fill it, and renames it to fileName. write()
// returns false with a reason to give up; a device error (a full disk) is caught as well and
// reported with the system's reason. A stop asked for before the rename raises ReportStopped.
ExportResult writeExportFile(const QString &fileName,
                             const std::function<bool(QIODevice &device, QString &reason)> &write,
                             const ExportOptions &options = {});

// The failure of a data export whose report places nothing on its data bands: no file is
// written, so that an earlier export is not replaced by an empty one.
ExportResult nothingToExport(const QString &fileName);

// A temporary file for the part of an export too large to hold in memory while pages come (a
// workbook's sheets, a spreadsheet's body). It lies in the folder of the file being written,
// on the same disk (a full disk there is named as for the file itself, and /tmp may be
// memory), and is removed whatever happens.
class ExportTempFile {
public:
    explicit ExportTempFile(const QString &fileName);
    ~ExportTempFile();
    ExportTempFile(const ExportTempFile &) = delete;
    ExportTempFile &operator=(const ExportTempFile &) = delete;

    // False with the system's reason in error() when it cannot be created or written.
    bool ok() const { return error_.isEmpty(); }
    const QString &error() const { return error_; }
    bool write(const QByteArray &bytes);
    QIODevice &device();
    // After the last write: everything on disk (for a reader of the file's path).
    bool flush();
    qint64 size() const;
    QString path() const;
    // Copies the whole file to `out`; a stop is asked for between blocks.
    bool copyTo(QIODevice &out, const ExportOptions &options);
    // Takes the device's error after a failed write to device().
    void takeError();

private:
    struct Impl;
    Impl *d;
    QString error_;
};

// Writes all of `bytes` to `device` (on after a short write, so that a failing write gives
// its reason).
bool writeAllBytes(QIODevice &device, const char *data, qint64 size);

// The whole of `bytes` as the file's content.
ExportResult writeExportBytes(const QString &fileName, const QByteArray &bytes, const ExportOptions &options = {});

} // namespace report
