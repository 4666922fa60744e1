#include "app/HeadlessLog.h"

#include "app/ChangeLogText.h"
#include "app/Program.h"
#include "lang/LangMan.h"
#include "store/ChangeLog.h"
#include "store/MainStore.h"

#include <QCoreApplication>
#include <QTextStream>

namespace arvex::app {

namespace {

// The command word: the first argument that is no option, after the options of every command.
QString commandWord(const QStringList &commandLine)
{
    QStringList arguments = commandLine;
    CommonOptions common;
    takeCommonOptions(arguments, &common, nullptr);
    for (int i = 1; i < arguments.size(); ++i)
        if (!arguments.at(i).startsWith(QLatin1Char('-')))
            return arguments.at(i);
    return QString();
}

// "2024-05-02", "2024-05-02T10:15", "2024-05-02 10:15:30": the start of that day or minute.
QDateTime parseSince(const QString &text)
{
    const QString t = text.trimmed();
    const QDate day = QDate::fromString(t, Qt::ISODate);
    if (day.isValid())
        return QDateTime(day, QTime(0, 0), Qt::UTC);
    QString stamp = t;
    stamp.replace(QLatin1Char(' '), QLatin1Char('T'));
    for (const QString &format : {QStringLiteral("yyyy-MM-ddTHH:mm:ss"), QStringLiteral("yyyy-MM-ddTHH:mm")}) {
        const QDateTime when = QDateTime::fromString(stamp, format);
        if (when.isValid())
            return QDateTime(when.date(), when.time(), Qt::UTC);
    }
    return QDateTime();
}

} // namespace

bool isHeadlessLogCommand(const QStringList &commandLine)
{
    return commandWord(commandLine) == QLatin1String("log");
}

bool isHeadlessLogCommand(int argc, char *argv[])
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    return isHeadlessLogCommand(args);
}

int headlessLogMain(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("arvex-ph-cli"));
    QTextStream out(stdout);
    QTextStream err(stderr);
    const int rc = runHeadlessLog(QCoreApplication::arguments(), QCoreApplication::applicationDirPath(), out, err);
    out.flush();
    err.flush();
    return rc;
}

QString headlessLogHelp()
{
    return QStringLiteral(
        "Usage: arvex-ph-cli log [--since DATE] [--meter SERIAL] [--object N] [--csv]\n"
        "\n"
        "Prints the database's change log, oldest entry first: every download (the meter's\n"
        "serial number and firmware, the objects and results stored, the new ones), every\n"
        "rename, deletion and restore, and the upgrades of the database, each with its time,\n"
        "the user and the computer. The database writes the log itself, so it holds what\n"
        "every program did: the window, this command, isql, the other computers of a lab.\n"
        "  --since DATE      entries from that day (2024-05-02) or time (2024-05-02T10:15) on\n"
        "  --meter SERIAL    entries of the meter with that serial number\n"
        "  --object N        entries of the meter's object number N\n"
        "  --csv             CSV for other programs (UTF-8, \",\" between cells, \".\" in\n"
        "                    numbers, ISO 8601 times, a header row) instead of text in the\n"
        "                    interface language\n"
        "\n"
        "Exit status: 0 printed (also when no entry passes), 1 wrong usage, 3 database error.\n");
}

int runHeadlessLog(const QStringList &commandLine, const QString &programFolder, QTextStream &out, QTextStream &err)
{
    QStringList arguments = commandLine;
    CommonOptions common;
    QString optionError;
    if (!takeCommonOptions(arguments, &common, &optionError)) {
        err << optionError << "\n\n" << headlessLogHelp();
        return LogUsage;
    }
    store::LogFilter filter;
    bool csv = false;
    bool sawCommand = false;
    auto usage = [&](const QString &why) {
        err << why << "\n\n" << headlessLogHelp();
        return LogUsage;
    };
    for (int i = 1; i < arguments.size(); ++i) {
        const QString a = arguments.at(i);
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            out << headlessLogHelp() << '\n' << commonOptionsHelp();
            return LogPrinted;
        }
        if (a == QLatin1String("log") && !sawCommand) {
            sawCommand = true;
            continue;
        }
        if (a == QLatin1String("--csv")) {
            csv = true;
            continue;
        }
        // The options with a value: "--since DATE" or "--since=DATE".
        QString name = a, value;
        const bool inlineValue = a.startsWith(QLatin1String("--")) && a.contains(QLatin1Char('='));
        if (inlineValue) {
            name = a.section(QLatin1Char('='), 0, 0);
            value = a.section(QLatin1Char('='), 1);
        }
        if (name != QLatin1String("--since") && name != QLatin1String("--meter") && name != QLatin1String("--object"))
            return usage(QStringLiteral("Unknown command or option: %1").arg(terminalSafe(a)));
        if (!inlineValue) {
            if (i + 1 >= arguments.size())
                return usage(QStringLiteral("%1 needs a value.").arg(name));
            value = arguments.at(++i);
        }
        if (name == QLatin1String("--since")) {
            filter.since = parseSince(value);
            if (!filter.since.isValid())
                return usage(QStringLiteral("--since \"%1\": give a date as 2024-05-02, or a date and time as "
                                            "2024-05-02T10:15.")
                                 .arg(terminalSafe(value)));
        } else if (name == QLatin1String("--meter")) {
            filter.serial = value.trimmed();
            if (filter.serial.isEmpty())
                return usage(QStringLiteral("--meter needs the meter's serial number."));
        } else {
            bool ok = false;
            const int number = value.trimmed().toInt(&ok);
            if (!ok || number < 0)
                return usage(QStringLiteral("--object \"%1\": give the object's number in the meter (0, 1, 2, ...).")
                                 .arg(terminalSafe(value)));
            filter.objectNumber = number;
        }
    }
    if (!sawCommand)
        return usage(QStringLiteral("No command given."));

    ProgramSession session(programFolder, ProgramSettings::load(ProgramSettings::defaultFile()), common.database);
    if (common.verbose)
        err << session.describeDatabase() << Qt::endl;
    store::MainStore store;
    try {
        session.open(store);
    } catch (const SessionError &e) {
        err << e.text() << Qt::endl;
        return LogDatabaseError;
    }
    lang::TLangManEngine engine;
    session.applyStoredLanguage(store, engine);
    const QLocale locale(engine.currentISOCode().section(QLatin1Char(' '), 0, 0));

    int printed = 0;
    try {
        if (csv)
            out << logCsvHeader() << '\n';
        store::forEachLogEntry(store.FDConnection1, filter, [&](const store::LogEntry &e) {
            out << (csv ? logCsvRow(e) : logLine(e, locale)) << '\n';
            ++printed;
        });
    } catch (const store::DatabaseError &e) {
        out.flush();
        err << QStringLiteral("The log of \"%1\" could not be read.\n%2").arg(session.database().location.text(), e.text())
            << Qt::endl;
        return LogDatabaseError;
    }
    out.flush();
    if (printed == 0 && !csv)
        err << "No log entries." << Qt::endl;
    return LogPrinted;
}

} // namespace arvex::app
