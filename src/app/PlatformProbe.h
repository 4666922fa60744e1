#pragma once

#include <QString>
#include <QStringList>

namespace arvex::app {

// Whether a spreadsheet program is installed. On Windows: whether the class key
// (e.g. "Excel.Application\CurVer") opens for reading under HKEY_CLASSES_ROOT. Elsewhere:
// whether a desktop application under the XDG data folders declares the MIME type, or a
// spreadsheet program is on PATH (an office installed without desktop files, as on servers).
bool isExcelRegistered();    // application/vnd.ms-excel  ("Excel.Application\CurVer")
bool isOpenOfficeRegistered(); // application/vnd.oasis.opendocument.spreadsheet ("soffice.StarCalcDocument\CurVer")

bool desktopApplicationHandles(const QString &mimeType);
// The programs looked for on PATH, and whether one of them is there (and executable).
QStringList spreadsheetPrograms();
bool spreadsheetProgramOnPath();

} // namespace arvex::app
