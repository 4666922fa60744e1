#pragma once
// The semicolon-separated text file of the data export: one line per row of the data grid,
// each with one field per column of the grid in which a cell starts (the same number on
// every line, so that a column holds one kind of value), CR LF after every line, ";" between
// cells and none after the last, quoted only when a
// cell holds ";" or a double quote (quotes inside doubled).
//
// Nothing a value holds is lost: a cell keeps its text as the report shows it, without a
// trailing line break; a line break or a TAB inside it becomes a blank (words never run
// together) and other control characters are left out. A cell that a spreadsheet would take
// for a formula (it begins with "=", "+", "-" or "@" and is no number in the interface
// language, whose decimal separator may be a comma) gets a leading apostrophe, which Excel
// reads as "this is text" and hides, and LibreOffice shows; a number stays a number. The file is in the code page of the interface language when that
// holds every character, otherwise in UTF-8 behind a byte order mark.

#include "report/DataGrid.h"
#include "report/ExportFile.h"
#include "report/PageWriter.h"

#include <QByteArray>

namespace report {

// A text that a spreadsheet would take for a formula: it begins with "=", "+", "-" or "@" and
// is no number (`number`: a number cell's text, which may be grouped, "-1 234,5").
bool looksLikeFormula(const QString &text, bool number, QChar decimalPoint);
// One cell's text as the file holds it; `number` for a cell that carries a number, whose
// decimal separator is `decimalPoint`.
QString semicolonCell(const QString &text, bool number = false, QChar decimalPoint = QLatin1Char('.'));
// The whole file's text; a stop is asked for between rows.
QString semicolonText(const DataGrid &grid, const ExportOptions &options = {});

// A text file's bytes: the code page of the language ("pl" 1250, "ru" 1251, others 1252)
// when it holds every character, otherwise UTF-8 with a byte order mark.
QByteArray textFileBytes(const QString &text, const QString &language);

// The file written as pages come; the encoding is decided once the last page is in.
std::unique_ptr<PageWriter> openSemicolonTextWriter(const QString &fileName, const ExportOptions &options,
                                                   const PageSource &source);
// Pages prepared earlier, through the same writer.
ExportResult exportSemicolonText(const PreparedReport &report, const QString &fileName, const ExportOptions &options = {});

} // namespace report
