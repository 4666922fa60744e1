#pragma once
// The OpenDocument spreadsheet of the data export: a zip package (libzip) whose "mimetype"
// entry comes first and is stored uncompressed, one sheet per report page holding that page's
// data grid, typed cells (float with its decimals, date), spans, the objects' fonts, frames,
// fills and alignment as cell styles, pictures as PNG, document language "en".

#include "report/DataGrid.h"
#include "report/ExportFile.h"
#include "report/PageWriter.h"

#include <QByteArray>

namespace report {

// The spreadsheet written as pages come (its body through temporary files beside it).
std::unique_ptr<PageWriter> openOdsWriter(const QString &fileName, const ExportOptions &options);
// Pages prepared earlier, through the same writer.
ExportResult exportOds(const PreparedReport &report, const QString &fileName, const ExportOptions &options = {});

} // namespace report
