#pragma once
// The tidy CSV of the data export, for programs and statistics: one header row, then one row
// per result, read straight from the report's datasets (not from the laid-out pages):
//
//   Meter serial,Object,Meter name,Own name,Date and time,pH,Temperature (°C)
//
// The header is the same in every interface language, so that a script reads any lab's file;
// the temperature's unit (°C or °F, the scale chosen) is in its header. The date and time is
// ISO 8601 ("2024-03-30T02:30:04", the meter's wall clock, as stored); the object number,
// pH and temperature are plain numbers with the decimal separator asked for and no grouping.
// Text is written as stored: quoted where it holds the separator, a double quote or a line
// break (RFC 4180, quotes doubled); a text a spreadsheet would take for a formula gets a
// leading apostrophe, as in the text export. UTF-8 without a byte order mark, CR LF line ends.
// Memory stays that of one object's results whatever the number of rows.

#include "report/ExportFile.h"

#include <QChar>
#include <QString>
#include <functional>
#include <optional>

namespace report {

class ReportDataset;

struct CsvOptions {
    QChar separator = QLatin1Char(',');
    QChar decimalPoint = QLatin1Char('.');
    bool fahrenheit = false;
    // The meter's serial number of a device key (the objects' IDDEV); empty when unknown.
    std::function<QString(int deviceKey)> meterSerial;
};

// The reason a separator and decimal separator cannot be used together, or nothing when they
// can: a separator is one character other than a letter, digit, "\"", "'", "+", "-", "." or a
// line break; the decimal separator "." or ","; the two differ.
std::optional<QString> csvOptionsProblem(QChar separator, QChar decimalPoint);

// The results of every object of `objects` (the datasets of the report: objects with
// IDDEV, IDO_INDEV, NAZWA_DEV, NAZWA_LONG; results with DATACZAS, DANE1, DANE2 and TempF,
// kept on the current object by their owner). Writes nothing when there is no result (the
// message says so); a stop raises ReportStopped and leaves an earlier file as it was.
ExportResult exportTidyCsv(ReportDataset &objects, ReportDataset &results, const QString &fileName,
                           const CsvOptions &csv, const ExportOptions &options = {});

// One text field as the file holds it (public for tests).
QString csvTextField(const QString &text, QChar separator);
// A number as the file holds it: the shortest digits that read back as the stored value.
QString csvNumber(double value, QChar decimalPoint);

} // namespace report
