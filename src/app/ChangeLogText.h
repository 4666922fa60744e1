#pragma once

// The database's change log (store/ChangeLog.h) as people read it: the window's history of an
// object and `arvex-ph-cli log` show the same words, in the interface language, and the
// command writes the same entries as CSV for other programs.

#include "store/ChangeLog.h"

#include <QLocale>
#include <QString>
#include <QStringList>

namespace arvex::app {

// When, ISO 8601 without a zone ("2024-05-02 10:15:03"): the log's times are the database's
// wall clock, like the measurement times.
QString logTimeText(const QDateTime &time);
// "anna @ LAB-PC1"; the user alone when the computer is not known (isql on the database file).
QString logWhoText(const store::LogEntry &entry);
// The kind of entry: "Download", "Renamed", "Result deleted", ...
QString logActionText(const store::LogEntry &entry);
// What the entry holds: the meter and object (unless the reader knows them already, as in an
// object's history), the result, the names, the counts. Numbers in the given locale.
enum class LogPlace { Named, Known };
QString logDetailsText(const store::LogEntry &entry, const QLocale &locale, LogPlace place = LogPlace::Named);
// Time, who, action and details on one line.
QString logLine(const store::LogEntry &entry, const QLocale &locale);

// CSV (RFC 4180, UTF-8, "," between cells, "." in numbers): the header, and one entry.
// Codes and column names are the log's own, the same in every language.
QString logCsvHeader();
QString logCsvRow(const store::LogEntry &entry);
// A CSV cell of text: quoted where needed, and a text a spreadsheet would take for a formula
// (starting with =, +, -, @) kept as text.
QString csvText(const QString &text);

// Text from the database fit for a terminal: control characters written as escapes, never
// sent raw (a name could carry terminal escape sequences).
QString terminalSafe(const QString &text);

} // namespace arvex::app
