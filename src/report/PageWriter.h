#pragma once
// Writers that take a report's pages one by one, as the engine lays them out, so that an
// export holds no more of the report than the writer itself needs (a full meter's report has
// tens of thousands of pages). The same writers serve pages prepared earlier (the preview),
// which are then handed over one by one as well.

#include "report/ExportFile.h"
#include "report/Prepared.h"

#include <QVector>
#include <memory>

namespace report {

class ReportTemplate;
enum class ExportKind;

// What a writer may know before the first page: the template the pages are laid out from,
// or, for pages prepared earlier, all of them. Exactly one of the two is set.
struct PageSource {
    const ReportTemplate *layout = nullptr;
    const QVector<PreparedPage> *pages = nullptr;
};

class PageWriter {
public:
    virtual ~PageWriter() = default;
    // The next page, in order. False when the file cannot be written; finish() then gives the
    // reason, and further pages are not asked for. A stop asked for through the options
    // raises ReportStopped, which leaves an existing file of that name as it was.
    virtual bool addPage(const PreparedPage &page) = 0;
    // After the last page: completes the file under its name, or gives the failure (a
    // data export whose pages placed nothing on their data bands writes no file).
    virtual ExportResult finish() = 0;
};

// The writer of an export kind.
std::unique_ptr<PageWriter> openPageWriter(ExportKind kind, const QString &fileName, const ExportOptions &options,
                                           const PageSource &source);

// Hands prepared pages to a writer one by one, then finishes it.
ExportResult writePages(PageWriter &writer, const QVector<PreparedPage> &pages);

} // namespace report
