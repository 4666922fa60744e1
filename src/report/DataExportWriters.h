#pragma once
// The page writers of the data exports (.xls, .ods, the semicolon-separated .txt).

#include "report/PageWriter.h"

namespace report {

std::unique_ptr<PageWriter> openDataExportWriter(ExportKind kind, const QString &fileName, const ExportOptions &options,
                                                 const PageSource &source);

} // namespace report
