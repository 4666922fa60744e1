#include "app/ChangeLogText.h"

#include "lang/LangMan.h"

namespace arvex::app {

using store::LogEntry;
namespace LogAction = store::LogAction;

namespace {

QString inLanguage(const char *designText) { return lang::TLangManClient::translated(QString::fromUtf8(designText)); }

bool is(const LogEntry &e, const char *action) { return e.action == QLatin1String(action); }

QString quoted(const QString &text) { return QStringLiteral("“%1”").arg(text); }

// "meter PH000001", with the firmware where the entry keeps it.
QString meterText(const LogEntry &e)
{
    if (e.serial.isEmpty())
        return QString();
    if (e.firmware.isEmpty())
        return inLanguage("meter %1").arg(e.serial);
    return inLanguage("meter %1, firmware %2").arg(e.serial, e.firmware);
}

// "object 3 “BUF7” (“Tank 3”)": the number, the meter's name and the user's own name.
QString objectText(const LogEntry &e)
{
    if (e.objectNumber.isNull())
        return QString();
    QString text = inLanguage("object %1").arg(e.objectNumber.toInt());
    if (!e.meterName.isEmpty())
        text += QLatin1Char(' ') + quoted(e.meterName);
    if (!e.ownName.isEmpty() && !is(e, LogAction::Rename))
        text += QStringLiteral(" (%1)").arg(quoted(e.ownName));
    return text;
}

QString joined(const QStringList &parts, const QString &separator)
{
    QStringList kept;
    for (const QString &p : parts)
        if (!p.isEmpty())
            kept << p;
    return kept.join(separator);
}

} // namespace

QString logTimeText(const QDateTime &time)
{
    return time.isValid() ? time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
}

QString logWhoText(const LogEntry &e)
{
    return e.computer.isEmpty() ? e.user : QStringLiteral("%1 @ %2").arg(e.user, e.computer);
}

QString logActionText(const LogEntry &e)
{
    static const struct {
        const char *action;
        const char *text;
    } names[] = {
        {LogAction::Download, "Download"},
        {LogAction::Rename, "Renamed"},
        {LogAction::MeterRename, "Renamed in the meter"},
        {LogAction::DeleteResult, "Result deleted"},
        {LogAction::DeleteObject, "Object deleted"},
        {LogAction::RestoreResult, "Result restored"},
        {LogAction::Upgrade, "Database upgraded"},
    };
    for (const auto &n : names)
        if (is(e, n.action))
            return inLanguage(n.text);
    return e.action; // an entry of a newer program: its code
}

QString logDetailsText(const LogEntry &e, const QLocale &locale, LogPlace place)
{
    const QString where =
        place == LogPlace::Known ? QString() : joined({meterText(e), objectText(e)}, QStringLiteral(", "));
    if (is(e, LogAction::Download)) {
        QString counts = inLanguage("objects: %1, results: %2, new: %3")
                             .arg(e.objects.toInt())
                             .arg(e.results.toInt())
                             .arg(e.newResults.toInt());
        if (e.leftOut.toInt() > 0)
            counts += QStringLiteral(", ") + inLanguage("deleted, left out: %1").arg(e.leftOut.toInt());
        if (!e.completed)
            counts += QStringLiteral("; ") + inLanguage("not completed");
        return joined({where, counts}, QStringLiteral("; "));
    }
    if (is(e, LogAction::Rename) || is(e, LogAction::MeterRename))
        return joined({where, QStringLiteral("%1 → %2").arg(quoted(e.oldText), quoted(e.newText))},
                      QStringLiteral(": "));
    if (is(e, LogAction::DeleteResult) || is(e, LogAction::RestoreResult)) {
        QStringList result{logTimeText(e.measured)};
        if (!e.ph.isNull())
            result << QStringLiteral("pH %1").arg(locale.toString(e.ph.toDouble(), 'f', 2));
        if (!e.temperature.isNull())
            result << QStringLiteral("%1 °C").arg(locale.toString(e.temperature.toDouble(), 'f', 1));
        return joined({where, joined(result, QStringLiteral(", "))}, QStringLiteral(": "));
    }
    if (is(e, LogAction::DeleteObject))
        // The names it had, also where the object is known: its row made again has others.
        return joined({place == LogPlace::Known ? objectText(e) : where,
                       e.description.isEmpty() ? QString() : quoted(e.description)},
                      QStringLiteral(": "));
    if (is(e, LogAction::Upgrade))
        return inLanguage("schema version %1 → %2").arg(e.oldText, e.newText);
    return where;
}

QString logLine(const LogEntry &e, const QLocale &locale)
{
    return terminalSafe(QStringLiteral("%1  %2  %3: %4")
                            .arg(logTimeText(e.logged), logWhoText(e), logActionText(e), logDetailsText(e, locale)));
}

QString csvText(const QString &text)
{
    QString t = text;
    // A text a spreadsheet would read as a formula stays text; a number stays a number.
    if (!t.isEmpty() && QStringLiteral("=+-@").contains(t.front())) {
        bool number = false;
        t.toDouble(&number);
        if (!number)
            t.prepend(QLatin1Char('\''));
    }
    if (t.contains(QLatin1Char(',')) || t.contains(QLatin1Char('"')) || t.contains(QLatin1Char('\n'))
        || t.contains(QLatin1Char('\r')) || t.startsWith(QLatin1Char(' ')) || t.endsWith(QLatin1Char(' ')))
        t = QLatin1Char('"') + t.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
    return t;
}

QString logCsvHeader()
{
    return QStringLiteral("logged,action,user,computer,database_user,program,meter_serial,firmware,object_number,"
                          "meter_name,own_name,description,result_key,measured,ph,temperature_c,old,new,objects,"
                          "results,new_results,left_out,completed");
}

QString logCsvRow(const LogEntry &e)
{
    auto time = [](const QDateTime &t) { return t.isValid() ? t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) : QString(); };
    auto integer = [](const QVariant &v) { return v.isNull() ? QString() : QString::number(v.toLongLong()); };
    // The stored 32-bit value in its shortest decimal form (the meter's own digits).
    auto real = [](const QVariant &v) { return v.isNull() ? QString() : QString::number(double(v.toFloat()), 'g', 7); };
    const bool download = is(e, LogAction::Download);
    const QStringList cells{
        time(e.logged),
        csvText(e.action),
        csvText(e.user),
        csvText(e.computer),
        csvText(e.databaseUser),
        csvText(e.client),
        csvText(e.serial),
        csvText(e.firmware),
        integer(e.objectNumber),
        csvText(e.meterName),
        csvText(e.ownName),
        csvText(e.description),
        integer(e.resultKey),
        time(e.measured),
        real(e.ph),
        real(e.temperature),
        csvText(e.oldText),
        csvText(e.newText),
        integer(e.objects),
        integer(e.results),
        integer(e.newResults),
        integer(e.leftOut),
        download ? QString::number(e.completed ? 1 : 0) : QString(),
    };
    return cells.join(QLatin1Char(','));
}

QString terminalSafe(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool control = u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0) || u == 0x2028 || u == 0x2029;
        out += control ? QStringLiteral("\\x%1").arg(int(u), 2, 16, QLatin1Char('0')) : QString(c);
    }
    return out;
}

} // namespace arvex::app
