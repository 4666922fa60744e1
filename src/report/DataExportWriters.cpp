#include "report/DataExportWriters.h"

#include "report/ExportFilters.h"
#include "report/ExportOds.h"
#include "report/ExportText.h"
#include "report/ExportXls.h"

namespace report {

namespace {

// Gathers the pages and writes them whole at the end.
class GatheringWriter : public PageWriter {
public:
    GatheringWriter(ExportKind kind, QString fileName, ExportOptions options)
        : kind_(kind), fileName_(std::move(fileName)), options_(std::move(options))
    {
    }
    bool addPage(const PreparedPage &page) override
    {
        report_.pages << page;
        return true;
    }
    ExportResult finish() override
    {
        switch (kind_) {
        case ExportKind::Xls:
            return exportXls(report_, fileName_, options_);
        case ExportKind::Ods:
            return exportOds(report_, fileName_, options_);
        default:
            return exportSemicolonText(report_, fileName_, options_);
        }
    }

private:
    ExportKind kind_;
    QString fileName_;
    ExportOptions options_;
    PreparedReport report_;
};

} // namespace

std::unique_ptr<PageWriter> openDataExportWriter(ExportKind kind, const QString &fileName, const ExportOptions &options,
                                                 const PageSource &)
{
    return std::make_unique<GatheringWriter>(kind, fileName, options);
}

} // namespace report
