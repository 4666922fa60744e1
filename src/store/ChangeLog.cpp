#include "store/ChangeLog.h"

#include "store/Dataset.h"
#include "store/StoredProc.h"

#include <QCoreApplication>
#include <QSysInfo>

#ifdef Q_OS_UNIX
#include <pwd.h>
#include <unistd.h>
#endif

namespace arvex::store {

QString operatingSystemUser()
{
#ifdef Q_OS_UNIX
    // The account the process runs as, whatever the environment says.
    if (const passwd *pw = ::getpwuid(::geteuid()); pw && pw->pw_name && *pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    return qEnvironmentVariable("LOGNAME", qEnvironmentVariable("USER"));
#else
    return qEnvironmentVariable("USERNAME");
#endif
}

ConnectionIdentity thisProgramIdentity()
{
    QString program = QCoreApplication::applicationName();
    if (!QCoreApplication::applicationVersion().isEmpty())
        program += QLatin1Char(' ') + QCoreApplication::applicationVersion();
    return {operatingSystemUser(), QSysInfo::machineHostName(), program};
}

void identifyConnection(Connection &connection, const ConnectionIdentity &who)
{
    // Kept to the widths the log keeps; an empty value is left unset, so that the log
    // falls back on what the database knows.
    auto value = [](const QString &text, int width) {
        const QString t = cutToCharacters(text.trimmed(), width);
        return t.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(t);
    };
    connection.select(QStringLiteral("select rdb$set_context('USER_SESSION', 'ARVEX_USER', ?), "
                                     "rdb$set_context('USER_SESSION', 'ARVEX_COMPUTER', ?), "
                                     "rdb$set_context('USER_SESSION', 'ARVEX_PROGRAM', ?) from rdb$database"),
                      {value(who.user, 63), value(who.computer, 63), value(who.program, 255)});
}

namespace {

const QString LogColumns = QStringLiteral(
    "IDLOG, LOGGED, ACTION, USER_NAME, COMPUTER, DB_USER, CLIENT, IDDEV, SERIAL_NO, FIRMWARE, IDOB, IDO_INDEV, "
    "NAZWA_DEV, NAZWA_LONG, OPIS, IDWYN, DATACZAS, DANE1, DANE2, OLD_TEXT, NEW_TEXT, OBJECTS, RESULTS, NEW_RESULTS, "
    "LEFT_OUT, COMPLETED");

LogEntry entryOf(const Connection::ValueFn &v)
{
    LogEntry e;
    int i = 0;
    e.id = v(i++).toLongLong();
    e.logged = v(i++).toDateTime();
    e.action = v(i++).toString().trimmed();
    e.user = v(i++).toString();
    e.computer = v(i++).toString();
    e.databaseUser = v(i++).toString();
    e.client = v(i++).toString();
    e.deviceKey = v(i++);
    e.serial = v(i++).toString();
    e.firmware = v(i++).toString();
    e.objectKey = v(i++);
    e.objectNumber = v(i++);
    e.meterName = v(i++).toString();
    e.ownName = v(i++).toString();
    e.description = v(i++).toString();
    e.resultKey = v(i++);
    e.measured = v(i++).toDateTime();
    e.ph = v(i++);
    e.temperature = v(i++);
    e.oldText = v(i++).toString();
    e.newText = v(i++).toString();
    e.objects = v(i++);
    e.results = v(i++);
    e.newResults = v(i++);
    e.leftOut = v(i++);
    e.completed = v(i++).toInt() == 1;
    return e;
}

} // namespace

void forEachLogEntry(Connection &connection, const LogFilter &filter, const std::function<void(const LogEntry &)> &each)
{
    QString sql = QStringLiteral("select ") + LogColumns + QStringLiteral(" from ARVEXLOG where 1 = 1");
    QVariantList params;
    if (filter.since.isValid()) {
        sql += QStringLiteral(" and LOGGED >= ?");
        params << wallClock(filter.since);
    }
    if (filter.deviceKey) {
        sql += QStringLiteral(" and IDDEV = ?");
        params << *filter.deviceKey;
    }
    if (!filter.serial.isEmpty()) {
        sql += QStringLiteral(" and SERIAL_NO = ?");
        params << filter.serial;
    }
    if (filter.objectNumber) {
        sql += QStringLiteral(" and IDO_INDEV = ?");
        params << *filter.objectNumber;
    }
    sql += QStringLiteral(" order by IDLOG");
    connection.selectEach(sql, params, [](const QStringList &) {}, [&](const Connection::ValueFn &v) { each(entryOf(v)); });
}

std::vector<LogEntry> readLog(Connection &connection, const LogFilter &filter)
{
    std::vector<LogEntry> entries;
    forEachLogEntry(connection, filter, [&](const LogEntry &e) { entries.push_back(e); });
    return entries;
}

int deletedResultCount(Connection &connection, int objectKey)
{
    const Connection::Rows rows =
        connection.select(QStringLiteral("select count(*) from ARVEXDELETED where IDOB = ?"), {objectKey});
    return rows.rowCount() > 0 ? rows.values.at(0).toInt() : 0;
}

int restoreDeletedResults(Connection &connection, int objectKey)
{
    StoredProc restore(connection, QStringLiteral("P_RESTORE_RESULTS"), 1, true);
    restore.setWrites(QStringLiteral("WYNIKI"));
    restore.setParam(0, objectKey);
    restore.execute();
    return restore.output().toInt();
}

MeterRecord meterRecord(Connection &connection, int deviceKey)
{
    MeterRecord r;
    const Connection::Rows device = connection.select(
        QStringLiteral("select SERIAL_NO, FIRMWARE, DATA_LASTSYNCHRO, NAZWAPC from ARVEXDEVICES where IDDEV = ?"),
        {deviceKey});
    if (device.rowCount() == 0)
        return r;
    r.serial = device.values.at(0).toString();
    r.firmware = device.values.at(1).toString();
    r.lastDownload = device.values.at(2).toDateTime();
    r.lastDownloadComputer = device.values.at(3).toString();
    const Connection::Rows last = connection.select(
        QStringLiteral("select first 1 USER_NAME, COMPUTER from ARVEXLOG "
                       "where ACTION = ? and IDDEV = ? and COMPLETED = 1 order by IDLOG desc"),
        {QString::fromLatin1(LogAction::Download), deviceKey});
    if (last.rowCount() > 0) {
        r.lastDownloadUser = last.values.at(0).toString();
        if (!last.values.at(1).toString().isEmpty())
            r.lastDownloadComputer = last.values.at(1).toString();
    }
    return r;
}

} // namespace arvex::store
