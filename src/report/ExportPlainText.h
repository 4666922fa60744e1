#pragma once
// The preview's plain-text export: every object of each page laid out as text in columns (the
// grid of DataGrid over all bands), columns as wide as their widest text, empty columns and
// empty lines left out, no frames, a form feed between pages, CR LF line ends, in the code page
// of the interface language when it holds every character, otherwise UTF-8 (textFileBytes).

#include "report/ExportFile.h"
#include "report/Prepared.h"

namespace report {

QString plainText(const PreparedReport &report, const ExportOptions &options = {});
ExportResult exportPlainText(const PreparedReport &report, const QString &fileName, const ExportOptions &options = {});

} // namespace report
