#pragma once
// The export filters by kind, for the main window's buttons, the preview's export list and
// the headless command: one entry point over the writers.

#include "report/ExportFile.h"
#include "report/PageWriter.h"
#include "report/Prepared.h"

#include <QList>
#include <functional>
#include <optional>

namespace report {

struct ExportFilter;

enum class ExportKind {
    Pdf,        // the whole report, page for page
    Xls,        // data only: Excel workbook
    Ods,        // data only: OpenDocument spreadsheet
    Csv,        // data only: semicolon-separated text
    SimpleText, // every object, laid out as text
};

// Writes the report; a stop asked for through the options raises ReportStopped.
ExportResult exportReport(const PreparedReport &report, ExportKind kind, const QString &fileName,
                          const ExportOptions &options = {});
// The same, raising ReportError with the message when the file cannot be written.
void exportReportOrRaise(const PreparedReport &report, ExportKind kind, const QString &fileName,
                         const ExportOptions &options = {});

// Whether the pages of an export of this kind show a text that uses [TotalPages#], so that
// the pages must be counted before they are laid out for it (the data exports keep only the
// data bands and the captions above them).
bool needsPageTotal(ExportKind kind, const ReportTemplate &tpl);

// The data export's kind from a file name's extension (.xls, .ods, .txt, any letter case).
std::optional<ExportKind> dataExportKindForFile(const QString &fileName);

// The filters the preview's export button lists beside the JPEG pictures; `language` gives
// the interface language at the moment of an export.
QList<ExportFilter> previewExportFilters(const std::function<QString()> &language = {});

} // namespace report
