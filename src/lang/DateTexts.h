#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace arvex::lang {

// The locale's short date format with the year written in four digits, in the locale's own
// order of day, month and year: "M/d/yy" gives "M/d/yyyy", "dd.MM.yy" gives "dd.MM.yyyy".
// Quoted literal text is kept as it stands.
QString fullYearDateFormat(const QLocale &locale);

// A stored date and time as the grids show it: the date in fullYearDateFormat, then the time
// as "HH:mm:ss". The fields are taken as they stand (no conversion between time zones).
QString dateTimeText(const QDateTime &when, const QLocale &locale);

// A date as a user types it for a numeric date format: the day, month and year in the
// format's order, as numbers of any length that fits (5.3.2024, 05.03.2024), between any
// characters that are not digits ("5/3/2024", "5-3-2024", "5 3 2024"). A two-digit year means
// 2000 onwards; without a year the date falls in `defaultYear`. A four-digit number first is
// read as year, month, day (2024-03-05) whatever the format. Gives an invalid date for text
// that does not make a date.
QDate parseTypedDate(const QString &text, const QString &format, int defaultYear);

} // namespace arvex::lang
