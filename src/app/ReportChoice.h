#pragma once
// What the report and export commands take: the options --all, --since, --until, --object and
// --meter. Without them the marks decide, as in the window, but over every meter's objects.

#include "report/MeasurementReport.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>

namespace arvex::store {
class Connection;
}

namespace arvex::app {

struct ReportChoice {
    report::ReportSelection selection; // its deviceKey is set once the meter is looked up
    QString meterSerial;               // --meter; empty: every meter
};

// Takes the options out of the arguments (program name first), anywhere on the line, also
// written --name=value. False, with a message naming the option and the value, when a value
// is missing or cannot be used. `today` is the day "today" and "yesterday" count from.
bool takeReportChoice(QStringList &arguments, ReportChoice *choice, QString *error,
                      const QDate &today = QDate::currentDate());

// A moment as --since and --until take it: 2023-06-30, 2023-06-30T14:30, 2023-06-30 14:30:15,
// today, yesterday. A bound takes in all of what was written, at the precision it was written
// in: --since gives the first moment of it, --until the first moment after it (the day, the
// minute or the second written). Nothing for a text that is none of these.
std::optional<QDateTime> timeBound(const QString &text, bool until, const QDate &today);

// Looks up --meter: the device row of the meter with that serial number. False, with a
// message that names the serial number and the meters the database holds, when there is
// none. Database failures raise arvex::store::DatabaseError.
bool resolveMeter(store::Connection &connection, ReportChoice *choice, QString *error);

// What --help says of these options.
QString reportChoiceHelp();

} // namespace arvex::app
