#include "app/ReportChoice.h"

#include "store/Connection.h"

namespace arvex::app {

namespace {

// The value of an option at `i`, given as "--name value" or "--name=value"; removes both.
// Null when the option is not at `i`; empty when its value is missing.
std::optional<QString> takeValue(QStringList &arguments, int i, const QString &name)
{
    const QString a = arguments.at(i);
    if (a.startsWith(name + QLatin1Char('='))) {
        arguments.remove(i);
        return a.mid(name.size() + 1);
    }
    if (a != name)
        return std::nullopt;
    const QString value = arguments.value(i + 1);
    if (value.isEmpty() || value.startsWith(QLatin1String("--"))) {
        arguments.remove(i);
        return QString();
    }
    arguments.remove(i, 2);
    return value;
}

} // namespace

std::optional<QDateTime> timeBound(const QString &text, bool until, const QDate &today)
{
    const QString t = text.trimmed();
    QDate day;
    if (t.compare(QLatin1String("today"), Qt::CaseInsensitive) == 0)
        day = today;
    else if (t.compare(QLatin1String("yesterday"), Qt::CaseInsensitive) == 0)
        day = today.addDays(-1);
    else
        day = QDate::fromString(t, QStringLiteral("yyyy-MM-dd"));
    // Times carry no zone: they are the wall clock's, as the meter records them.
    if (day.isValid())
        return QDateTime(until ? day.addDays(1) : day, QTime(0, 0), Qt::UTC);
    for (const char *format : {"yyyy-MM-ddTHH:mm", "yyyy-MM-dd HH:mm"}) {
        const QDateTime m = QDateTime::fromString(t, QLatin1String(format));
        if (m.isValid())
            return QDateTime(m.date(), m.time(), Qt::UTC).addSecs(until ? 60 : 0);
    }
    for (const char *format : {"yyyy-MM-ddTHH:mm:ss", "yyyy-MM-dd HH:mm:ss"}) {
        const QDateTime m = QDateTime::fromString(t, QLatin1String(format));
        if (m.isValid())
            return QDateTime(m.date(), m.time(), Qt::UTC).addSecs(until ? 1 : 0);
    }
    return std::nullopt;
}

bool takeReportChoice(QStringList &arguments, ReportChoice *choice, QString *error, const QDate &today)
{
    auto fail = [error](const QString &message) {
        if (error)
            *error = message;
        return false;
    };
    report::ReportSelection &s = choice->selection;
    for (int i = 1; i < arguments.size();) {
        if (arguments.at(i) == QLatin1String("--all")) {
            s.all = true;
            arguments.remove(i);
            continue;
        }
        bool taken = false;
        for (const char *name : {"--since", "--until"}) {
            const std::optional<QString> v = takeValue(arguments, i, QLatin1String(name));
            if (!v)
                continue;
            taken = true;
            const bool until = qstrcmp(name, "--until") == 0;
            const std::optional<QDateTime> bound = timeBound(*v, until, today);
            if (!bound)
                return fail(QStringLiteral("%1 \"%2\": write a day as 2023-06-30, a time as 2023-06-30T14:30, "
                                           "or today or yesterday.")
                                .arg(QLatin1String(name), *v));
            (until ? s.before : s.since) = *bound;
        }
        if (const std::optional<QString> v = takeValue(arguments, i, QStringLiteral("--object"))) {
            taken = true;
            // "--object 3", "--object 3,7", or the option again.
            const QStringList numbers = v->split(QLatin1Char(','));
            for (const QString &n : numbers) {
                bool ok = false;
                const int number = n.trimmed().toInt(&ok);
                if (!ok || number < 0 || number > 255)
                    return fail(QStringLiteral("--object \"%1\": an object's number in the meter is 0 to 255.").arg(*v));
                if (!s.objectNumbers.contains(number))
                    s.objectNumbers << number;
            }
        } else if (const std::optional<QString> v = takeValue(arguments, i, QStringLiteral("--meter"))) {
            taken = true;
            if (v->trimmed().isEmpty())
                return fail(QStringLiteral("--meter needs the meter's serial number."));
            choice->meterSerial = v->trimmed();
        }
        if (!taken)
            ++i;
    }
    if (s.since.isValid() && s.before.isValid() && s.since >= s.before)
        return fail(QStringLiteral("--since %1 lies after --until %2: no result can lie between.")
                        .arg(s.since.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                             s.before.addSecs(-1).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
    return true;
}

bool resolveMeter(store::Connection &connection, ReportChoice *choice, QString *error)
{
    if (choice->meterSerial.isEmpty()) {
        choice->selection.deviceKey = 0;
        return true;
    }
    const store::Connection::Rows found = connection.select(
        QStringLiteral("select IDDEV from ARVEXDEVICES where SERIAL_NO = ?"), {choice->meterSerial});
    if (found.rowCount() > 0) {
        choice->selection.deviceKey = found.values.at(0).toInt();
        return true;
    }
    const store::Connection::Rows all = connection.select(
        QStringLiteral("select SERIAL_NO from ARVEXDEVICES where SERIAL_NO is not null order by IDDEV"));
    QStringList serials;
    for (const QVariant &v : all.values)
        serials << v.toString();
    if (error)
        *error = QStringLiteral("--meter \"%1\": the database holds no meter with this serial number (%2).")
                     .arg(choice->meterSerial,
                          serials.isEmpty() ? QStringLiteral("it holds no meter yet")
                                            : QStringLiteral("its meters: ") + serials.join(QStringLiteral(", ")));
    return false;
}

QString reportChoiceHelp()
{
    return QStringLiteral(
        "What the report and the export take (without these, the marked objects of every meter\n"
        "and their marked results, as marked in the window):\n"
        "  --all               every object and every result, marked or not\n"
        "  --since WHEN        the results measured from WHEN on, marked or not, and their objects\n"
        "  --until WHEN        the results measured up to WHEN, marked or not, and their objects\n"
        "                      WHEN: a day (2023-06-30: all of it), a time (2023-06-30T14:30),\n"
        "                      today or yesterday\n"
        "  --object N[,N...]   only the objects with these numbers in the meter\n"
        "  --meter SERIAL      only the objects of the meter with this serial number\n");
}

} // namespace arvex::app
