#pragma once
// The PDF export: every prepared page, page for page at its own paper size, painted by
// PaintPage onto QPdfWriter, so that texts stay searchable vector text and the chart picture
// stays vectors; Qt embeds subsets of the fonts used. The document information names this
// program as creator, and the XMP metadata as author as well.

#include "report/ExportFile.h"
#include "report/PageWriter.h"
#include "report/Prepared.h"

namespace report {

// The name the exported documents give as their creator and author.
QString exportCreatorName();

// A PDF document that takes the pages as they come: the document is begun at the first page
// and each page is painted as it comes, so that nothing of a page is kept after it.
std::unique_ptr<PageWriter> openPdfWriter(const QString &fileName, const QString &title, const ExportOptions &options = {});

// Pages prepared earlier (the preview), through the same writer.
ExportResult exportPdf(const PreparedReport &report, const QString &fileName, const ExportOptions &options = {});

} // namespace report
