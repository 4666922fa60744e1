#include "report/DataExportWriters.h"

#include "report/ExportFilters.h"
#include "report/ExportOds.h"
#include "report/ExportText.h"
#include "report/ExportXls.h"
#include "report/ReportTemplate.h"

namespace report {

std::unique_ptr<PageWriter> openDataExportWriter(ExportKind kind, const QString &fileName, const ExportOptions &options,
                                                 const PageSource &source)
{
    switch (kind) {
    case ExportKind::Xls:
        return openXlsWriter(fileName, options, source, source.layout ? source.layout->title : QString());
    case ExportKind::Ods:
        return openOdsWriter(fileName, options);
    default:
        return openSemicolonTextWriter(fileName, options, source);
    }
}

} // namespace report
