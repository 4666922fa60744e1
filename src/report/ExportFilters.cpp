/*
 * Picks a writer for each export kind and gives two ways to drive it: the whole report at once, or
 * page by page through a PageWriter. exportReport is the single dispatch. openPageWriter hands the
 * data kinds and PDF to writers that take pages as they come, and wraps the as-printed text in a
 * writer that keeps every page until finish(). previewExportFilters turns the kinds into the
 * preview's filter entries, which raise ReportError when an export fails.
 */
#include "report/ExportFilters.h"

#include "report/DataExportWriters.h"

#include "report/ExportOds.h"
#include "report/ExportPdf.h"
#include "report/ExportPlainText.h"
#include "report/ExportText.h"
#include "report/ExportXls.h"
#include "report/Report.h"
#include "report/ReportEngine.h"
#include "report/ReportTemplate.h"

#include <QFileInfo>

namespace report {

ExportResult exportReport(const PreparedReport &report, ExportKind kind, const QString &fileName,
                          const ExportOptions &options)
{
    // Every enumerator returns from its case, so the result is always that writer's own; Csv means
    // the semicolon-separated data text, not the as-printed text.
    switch (kind) {
    case ExportKind::Pdf:
        return exportPdf(report, fileName, options);
    case ExportKind::Xls:
        return exportXls(report, fileName, options);
    case ExportKind::Ods:
        return exportOds(report, fileName, options);
    case ExportKind::Csv:
        return exportSemicolonText(report, fileName, options);
    case ExportKind::SimpleText:
        return exportPlainText(report, fileName, options);
    }
    // Reached only by a value outside the enumerators; the message then carries an empty reason.
    return ExportResult::failure(cannotCreateFileMessage(fileName, QString()));
}

void exportReportOrRaise(const PreparedReport &report, ExportKind kind, const QString &fileName,
                         const ExportOptions &options)
{
    // Only a result with ok false becomes ReportError here; a ReportStopped raised inside a writer
    // is not caught and passes straight to the caller.
    const ExportResult r = exportReport(report, kind, fileName, options);
    if (!r)
        throw ReportError(r.error);
}

namespace {

// Gathers the pages and writes them whole at the end (the text as printed).
class WholeReportWriter : public PageWriter {
public:
    WholeReportWriter(ExportKind kind, QString fileName, ExportOptions options)
        : kind_(kind), fileName_(std::move(fileName)), options_(std::move(options))
    {
    }
    // Never refuses a page, and nothing reaches the disk until finish().
    bool addPage(const PreparedPage &page) override
    {
        report_.pages << page;
        return true;
    }
    // Only the pages of report_ are filled, so the writer for the kind sees a report whose other
    // fields keep their defaults.
    ExportResult finish() override { return exportReport(report_, kind_, fileName_, options_); }

private:
    ExportKind kind_;
    QString fileName_;
    ExportOptions options_;
    PreparedReport report_;
};

} // namespace

std::unique_ptr<PageWriter> openPageWriter(ExportKind kind, const QString &fileName, const ExportOptions &options,
                                           const PageSource &source)
{
    // The data kinds also get the page source. PDF gets the layout's title, or an empty title when
    // there is no layout. SimpleText falls through to the gathering writer.
    switch (kind) {
    case ExportKind::Xls:
    case ExportKind::Ods:
    case ExportKind::Csv:
        return openDataExportWriter(kind, fileName, options, source);
    case ExportKind::Pdf:
        return openPdfWriter(fileName, source.layout ? source.layout->title : QString(), options);
    case ExportKind::SimpleText:
        break;
    }
    return std::make_unique<WholeReportWriter>(kind, fileName, options);
}

bool needsPageTotal(ExportKind kind, const ReportTemplate &tpl)
{
    switch (kind) {
    case ExportKind::Xls:
    case ExportKind::Ods:
    case ExportKind::Csv:
        // A data export keeps only the data bands and the detail header, so only those bands
        // decide. A page footer using [TotalPages#] needs a count for PDF but not for Xls.
        return usesTotalPages(tpl, [](BandKind band) { return isDataBand(band) || band == BandKind::DetailHeader; });
    case ExportKind::Pdf:
    case ExportKind::SimpleText:
        break;
    }
    return usesTotalPages(tpl, [](BandKind) { return true; });
}

ExportResult writePages(PageWriter &writer, const QVector<PreparedPage> &pages)
{
    // Stops feeding pages at the first refusal, but finish() is still called, and it reports why
    // the writer gave up.
    for (const PreparedPage &page : pages)
        if (!writer.addPage(page))
            break;
    return writer.finish();
}

std::optional<ExportKind> dataExportKindForFile(const QString &fileName)
{
    // The suffix is compared in lower case, so "Report.XLS" maps to Xls. A name without a suffix
    // gives nullopt.
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == QLatin1String("xls"))
        return ExportKind::Xls;
    if (suffix == QLatin1String("ods"))
        return ExportKind::Ods;
    // .txt maps to the semicolon data export, never to the as-printed text.
    if (suffix == QLatin1String("txt"))
        return ExportKind::Csv;
    return std::nullopt;
}

QList<ExportFilter> previewExportFilters(const std::function<QString()> &language)
{
    // Each entry's export lambda keeps its own copy of `language` and calls it only when an export
    // runs, so the language current at that moment is used.
    auto filter = [language](const char *name, const char *pattern, ExportKind kind) {
        return ExportFilter{QString::fromUtf8(name), QString::fromUtf8(pattern),
                            [kind, language](const PreparedReport &r, const QString &file) {
                                ExportOptions options;
                                // With no language function the options keep their "en" default.
                                if (language)
                                    options.language = language();
                                exportReportOrRaise(r, kind, file, options);
                            }};
    };
    // Names and file types are design texts: the preview shows them in the interface language.
    return {filter("PDF document", "PDF document (*.pdf)", ExportKind::Pdf),
            filter("Excel 97–2003 workbook (data)", "Excel 97–2003 workbook (*.xls)", ExportKind::Xls),
            filter("OpenDocument spreadsheet (data)", "OpenDocument spreadsheet (*.ods)", ExportKind::Ods),
            filter("Text file (data)", "Text file (*.txt)", ExportKind::Csv),
            filter("Text file (as printed)", "Text file (*.txt)", ExportKind::SimpleText)};
}

} // namespace report
