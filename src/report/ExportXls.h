#pragma once
// The Excel workbook of the data export: a BIFF8 workbook (".xls") inside a compound file,
// written by our own code (no library in Debian writes this format; no office program is
// driven). The data grid of all pages goes into one worksheet (a new one after every 65536
// rows) with typed cells (numbers, dates, shared strings), merged cells for spans, the fonts,
// alignment, frames and fills of the objects, column widths and row heights from the layout,
// and grid lines shown.

#include "report/DataGrid.h"
#include "report/ExportFile.h"
#include "report/PageWriter.h"

#include <QByteArray>

namespace report {

// The workbook stream (BIFF8 records), and the whole file; a stop is asked for between blocks
// of rows.
QByteArray xlsWorkbookStream(const DataGrid &grid, const QString &sheetName = QString(), const ExportOptions &options = {});
QByteArray xlsFile(const DataGrid &grid, const QString &sheetName = QString(), const ExportOptions &options = {});

// The workbook written as pages come (its sheets through a temporary file beside it).
std::unique_ptr<PageWriter> openXlsWriter(const QString &fileName, const ExportOptions &options, const PageSource &source,
                                          const QString &sheetName = QString());
// Pages prepared earlier, through the same writer.
ExportResult exportXls(const PreparedReport &report, const QString &fileName, const ExportOptions &options = {});

} // namespace report
