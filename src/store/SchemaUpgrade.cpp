#include "store/SchemaUpgrade.h"

#include "store/ChangeLog.h"
#include "store/ChangeLogSchema.h"
#include "store/ResultsBatch.h"

#include <QDir>
#include <QLockFile>
#include <QSqlError>
#include <QSqlQuery>

namespace arvex::store {

bool SchemaChange::exists(const QString &sql, const QVariantList &params)
{
    return c_.select(sql, params).rowCount() > 0;
}

bool SchemaChange::hasTable(const QString &table)
{
    return exists(QStringLiteral("select 1 from RDB$RELATIONS where RDB$RELATION_NAME = ?"), {table});
}

bool SchemaChange::hasColumn(const QString &table, const QString &column)
{
    return exists(QStringLiteral("select 1 from RDB$RELATION_FIELDS where RDB$RELATION_NAME = ? and RDB$FIELD_NAME = ?"),
                  {table, column});
}

bool SchemaChange::hasIndex(const QString &index)
{
    return exists(QStringLiteral("select 1 from RDB$INDICES where RDB$INDEX_NAME = ?"), {index});
}

bool SchemaChange::hasConstraint(const QString &constraint)
{
    return exists(QStringLiteral("select 1 from RDB$RELATION_CONSTRAINTS where RDB$CONSTRAINT_NAME = ?"), {constraint});
}

void SchemaChange::ensure(const std::function<bool()> &done, const QString &ddl)
{
    if (done())
        return;
    try {
        run(ddl);
    } catch (const DatabaseError &) {
        if (!done())
            throw;
    }
}

void SchemaChange::createTable(const QString &table, const QString &ddl)
{
    ensure([&] { return hasTable(table); }, ddl);
}

void SchemaChange::addColumn(const QString &table, const QString &column, const QString &type)
{
    ensure([&] { return hasColumn(table, column); },
           QStringLiteral("alter table %1 add %2 %3").arg(table, column, type));
}

void SchemaChange::addIndex(const QString &index, const QString &ddl)
{
    ensure([&] { return hasIndex(index); }, ddl);
}

void SchemaChange::addConstraint(const QString &constraint, const QString &ddl)
{
    ensure([&] { return hasConstraint(constraint); }, ddl);
}

void SchemaChange::run(const QString &sql)
{
    // Run as it stands, not prepared: the driver would take the ":NAME" of a procedure's
    // variables for parameters of its own.
    BusyScope busy;
    Connection::Statement statement(c_);
    {
        QSqlQuery q(c_.db());
        if (!q.exec(sql))
            raise(q.lastError());
    }
    statement.commit();
}

namespace {

const QString VersionTable = QStringLiteral("ARVEXSCHEMA");

// The procedure texts as each step leaves them. The last step's are those of db/schema.sql,
// so that an upgraded database holds the same procedures as a fresh one (the schema test
// compares them). They are copies rather than read from the script: a later version's text
// may use columns that only a later step adds.
const QString SelectDatesProcedure = QStringLiteral(R"(CREATE OR ALTER PROCEDURE P_SELECTDATES (DATA_OD DATE, DATA_DO DATE, IDDEV INTEGER = NULL)
AS
DECLARE VARIABLE IDOB INTEGER;
BEGIN
  FOR SELECT IDOB FROM OBIEKTY WHERE IDDEV = :IDDEV OR :IDDEV IS NULL INTO :IDOB DO
  BEGIN
    UPDATE WYNIKI SET REZI1 =
      CASE WHEN DATACZAS >= :DATA_OD AND DATACZAS < :DATA_DO THEN 1 ELSE 0 END
     WHERE IDOB = :IDOB;
    IF (EXISTS (SELECT 1 FROM WYNIKI
                 WHERE IDOB = :IDOB AND DATACZAS >= :DATA_OD AND DATACZAS < :DATA_DO)) THEN
      UPDATE OBIEKTY SET REZI2 = 1 WHERE IDOB = :IDOB;
  END
END)");

const QString MeterDeviceProcedure = QStringLiteral(R"(CREATE OR ALTER PROCEDURE P_METER_DEVICE (SERIAL_NO VARCHAR(20), FIRMWARE VARCHAR(20))
RETURNS (IDDEV INTEGER)
AS
BEGIN
  IDDEV = NULL;
  SELECT IDDEV FROM ARVEXDEVICES WHERE SERIAL_NO = :SERIAL_NO INTO :IDDEV;
  IF (IDDEV IS NULL) THEN
  BEGIN
    UPDATE ARVEXDEVICES SET SERIAL_NO = :SERIAL_NO
     WHERE IDDEV = 17 AND COALESCE(SERIAL_NO, '') = '';
    IF (ROW_COUNT > 0) THEN
      IDDEV = 17;
    ELSE
      INSERT INTO ARVEXDEVICES (DEV_TYPE, NUMER_SER, REZIC, KOMENTARZ, SERIAL_NO)
      VALUES ('PH', 0, 'pH meter', 'hand-held pH meter on USB', :SERIAL_NO)
      RETURNING IDDEV INTO :IDDEV;
  END
  UPDATE ARVEXDEVICES SET FIRMWARE = :FIRMWARE WHERE IDDEV = :IDDEV;
END)");

void recordVersions(SchemaChange &s)
{
    s.createTable(VersionTable, QStringLiteral("CREATE TABLE ARVEXSCHEMA (\n"
                                               "  VERSION INTEGER NOT NULL,\n"
                                               "  APPLIED TIMESTAMP DEFAULT CURRENT_TIMESTAMP,\n"
                                               "  CONSTRAINT PK_ARVEXSCHEMA PRIMARY KEY (VERSION)\n"
                                               ")"));
}

void meterPerSerialNumber(SchemaChange &s)
{
    s.addColumn(QStringLiteral("ARVEXDEVICES"), QStringLiteral("SERIAL_NO"), QStringLiteral("VARCHAR(20)"));
    s.addColumn(QStringLiteral("ARVEXDEVICES"), QStringLiteral("FIRMWARE"), QStringLiteral("VARCHAR(20)"));
    s.addIndex(QStringLiteral("UQ_ARVEXDEVICES_SERIAL"),
               QStringLiteral("CREATE UNIQUE INDEX UQ_ARVEXDEVICES_SERIAL ON ARVEXDEVICES (SERIAL_NO)"));
    s.run(SelectDatesProcedure);
    s.run(MeterDeviceProcedure);
}

void noOrphans(SchemaChange &s)
{
    // An object of a device row that is missing keeps its results: the row is made again,
    // so the object can be shown and chosen. A result without its object has been shown by
    // no version of the program and cannot be: it goes.
    s.run(QStringLiteral("INSERT INTO ARVEXDEVICES (IDDEV, DEV_TYPE, NUMER_SER, REZIC, KOMENTARZ) "
                         "SELECT DISTINCT O.IDDEV, 'PH', 0, 'pH meter', 'hand-held pH meter on USB' FROM OBIEKTY O "
                         "WHERE NOT EXISTS (SELECT 1 FROM ARVEXDEVICES D WHERE D.IDDEV = O.IDDEV)"));
    s.addConstraint(QStringLiteral("FK_OBIEKTY_DEVICES"),
                    QStringLiteral("ALTER TABLE OBIEKTY ADD CONSTRAINT FK_OBIEKTY_DEVICES "
                                   "FOREIGN KEY (IDDEV) REFERENCES ARVEXDEVICES (IDDEV)"));
    s.run(QStringLiteral("DELETE FROM WYNIKI W WHERE NOT EXISTS (SELECT 1 FROM OBIEKTY O WHERE O.IDOB = W.IDOB)"));
    s.addConstraint(QStringLiteral("FK_WYNIKI_OBIEKTY"),
                    QStringLiteral("ALTER TABLE WYNIKI ADD CONSTRAINT FK_WYNIKI_OBIEKTY "
                                   "FOREIGN KEY (IDOB) REFERENCES OBIEKTY (IDOB)"));
}

// The lab role and every right granted, as db/schema.sql grants them.
const char *const LabRights[] = {
    "GRANT SELECT, UPDATE (DATA_LASTSYNCHRO, NAZWAPC) ON ARVEXDEVICES TO ROLE ARVEX_LAB",
    "GRANT SELECT, DELETE, UPDATE (NAZWA_LONG, REZI2) ON OBIEKTY TO ROLE ARVEX_LAB",
    "GRANT SELECT, DELETE, UPDATE (REZI1) ON WYNIKI TO ROLE ARVEX_LAB",
    "GRANT SELECT, UPDATE (LANG) ON KONFIGURACJA TO ROLE ARVEX_LAB",
    "GRANT SELECT ON ARVEXSCHEMA TO ROLE ARVEX_LAB",
    "GRANT EXECUTE ON PROCEDURE P_UPDATEOBIEKT_TEMP TO ROLE ARVEX_LAB",
    "GRANT EXECUTE ON PROCEDURE P_WYNIKI_UI TO ROLE ARVEX_LAB",
    "GRANT EXECUTE ON PROCEDURE P_SELECT_OBJECTS TO ROLE ARVEX_LAB",
    "GRANT EXECUTE ON PROCEDURE P_SELECT_WYNIKI TO ROLE ARVEX_LAB",
    "GRANT EXECUTE ON PROCEDURE P_SELECTDATES TO ROLE ARVEX_LAB",
    "GRANT EXECUTE ON PROCEDURE P_METER_DEVICE TO ROLE ARVEX_LAB",
    "GRANT SELECT ON ARVEXLOG TO ROLE ARVEX_LAB",
    "GRANT SELECT ON ARVEXDELETED TO ROLE ARVEX_LAB",
    "GRANT EXECUTE ON PROCEDURE P_RESTORE_RESULTS TO ROLE ARVEX_LAB",
    "GRANT SELECT, INSERT, UPDATE ON OBIEKTY TO PROCEDURE P_UPDATEOBIEKT_TEMP",
    "GRANT SELECT, INSERT, UPDATE ON WYNIKI TO PROCEDURE P_WYNIKI_UI",
    "GRANT SELECT, UPDATE ON OBIEKTY TO PROCEDURE P_SELECT_OBJECTS",
    "GRANT SELECT, UPDATE ON WYNIKI TO PROCEDURE P_SELECT_WYNIKI",
    "GRANT SELECT, UPDATE ON WYNIKI TO PROCEDURE P_SELECTDATES",
    "GRANT SELECT, UPDATE ON OBIEKTY TO PROCEDURE P_SELECTDATES",
    "GRANT SELECT, INSERT, UPDATE ON ARVEXDEVICES TO PROCEDURE P_METER_DEVICE",
    "GRANT SELECT ON ARVEXDELETED TO PROCEDURE P_WYNIKI_UI",
    "GRANT INSERT ON ARVEXLOG TO PROCEDURE P_METER_DEVICE",
    "GRANT SELECT, UPDATE ON ARVEXLOG TO PROCEDURE P_LOG_DOWNLOAD_COUNTS",
    "GRANT SELECT, INSERT ON WYNIKI TO PROCEDURE P_RESTORE_RESULTS",
    "GRANT SELECT, UPDATE ON OBIEKTY TO PROCEDURE P_RESTORE_RESULTS",
    "GRANT SELECT ON ARVEXDEVICES TO PROCEDURE P_RESTORE_RESULTS",
    "GRANT SELECT, DELETE ON ARVEXDELETED TO PROCEDURE P_RESTORE_RESULTS",
    "GRANT SELECT, INSERT ON ARVEXLOG TO PROCEDURE P_RESTORE_RESULTS",
    "GRANT EXECUTE ON PROCEDURE P_LOG_DOWNLOAD_COUNTS TO TRIGGER ARVEXLOG_DOWNLOAD_COUNTS",
    "GRANT EXECUTE ON PROCEDURE P_LOG_DOWNLOAD_COUNTS TO TRIGGER ARVEXDEVICES_DOWNLOADED",
    "GRANT SELECT, UPDATE ON ARVEXLOG TO TRIGGER ARVEXDEVICES_DOWNLOADED",
    "GRANT SELECT, UPDATE ON ARVEXDELETED TO TRIGGER OBIEKTY_ADDED",
    "GRANT SELECT ON ARVEXDEVICES TO TRIGGER OBIEKTY_RENAMED",
    "GRANT INSERT ON ARVEXLOG TO TRIGGER OBIEKTY_RENAMED",
    "GRANT SELECT ON ARVEXDEVICES TO TRIGGER OBIEKTY_DELETED",
    "GRANT INSERT ON ARVEXLOG TO TRIGGER OBIEKTY_DELETED",
    "GRANT SELECT ON OBIEKTY TO TRIGGER WYNIKI_DELETED",
    "GRANT SELECT ON ARVEXDEVICES TO TRIGGER WYNIKI_DELETED",
    "GRANT INSERT ON ARVEXDELETED TO TRIGGER WYNIKI_DELETED",
    "GRANT INSERT ON ARVEXLOG TO TRIGGER WYNIKI_DELETED",
    "GRANT USAGE ON EXCEPTION ARVEX_LOG_KEPT TO TRIGGER ARVEXLOG_KEPT",
};

void labRole(SchemaChange &s)
{
    s.ensure([&] { return s.connection().select(QStringLiteral("select 1 from RDB$ROLES where RDB$ROLE_NAME = "
                                                                "'ARVEX_LAB'")).rowCount() > 0; },
             QStringLiteral("CREATE ROLE ARVEX_LAB"));
    for (const char *grant : LabRights)
        s.run(QString::fromLatin1(grant)); // granted again, a right stays one right
}

// A download's results stored a batch per call: the procedure, and the rights to call it
// and for it to call the procedure that stores one result.
void resultsInBatches(SchemaChange &s)
{
    s.run(resultsBatchProcedure(true));
    s.run(QStringLiteral("GRANT EXECUTE ON PROCEDURE P_WYNIKI_UI TO PROCEDURE P_WYNIKI_BATCH"));
    s.run(QStringLiteral("GRANT EXECUTE ON PROCEDURE P_WYNIKI_BATCH TO ROLE ARVEX_LAB"));
}

QString stepFailure(const Connection &c, const SchemaStep &step, int from, const DatabaseError &e)
{
    QString text = QStringLiteral("The database \"%1\" could not be brought up to date for this version of the program: "
                                  "the step to schema version %2 (%3) failed. The database keeps version %4 and nothing "
                                  "stored in it was lost; the step is tried again at the next start.")
                       .arg(QDir::toNativeSeparators(c.database()))
                       .arg(step.version)
                       .arg(step.purpose)
                       .arg(from);
    const QString engine = e.text();
    if (engine.contains(QLatin1String("in use"), Qt::CaseInsensitive) || e.lockConflict())
        text += QStringLiteral(" Another program has the database open (the window of an older version, isql, a "
                               "scheduled download): close it and start again.");
    else if (c.onServer()
             && (engine.contains(QLatin1String("no permission"), Qt::CaseInsensitive)
                 || engine.contains(QLatin1String("no privilege"), Qt::CaseInsensitive)))
        text += QStringLiteral(" A database on a server is brought up to date by its owner or the server's "
                               "administrator: start the program once with their login (--credentials FILE).");
    return text + QStringLiteral("\n") + engine;
}

} // namespace

const std::vector<SchemaStep> &schemaSteps()
{
    static const std::vector<SchemaStep> steps{
        {1, QStringLiteral("the schema's version recorded"), recordVersions},
        {2, QStringLiteral("each meter its own device row, found by its serial number"), meterPerSerialNumber},
        {3, QStringLiteral("no result without its object, no object without its device"), noOrphans},
        {4, QStringLiteral("the change log, and deletions that downloads keep"), keepRecordsStep},
        {5, QStringLiteral("the lab role: what the users of a database on a server may do"), labRole},
        {6, QStringLiteral("a download's results stored a batch at a time"), resultsInBatches},
    };
    return steps;
}

int programSchemaVersion() { return schemaSteps().back().version; }

int schemaVersion(Connection &connection)
{
    SchemaChange s(connection);
    if (!s.hasTable(VersionTable))
        return 0;
    const Connection::Rows rows = connection.select(QStringLiteral("select max(VERSION) from ARVEXSCHEMA"));
    return rows.rowCount() > 0 ? rows.values.at(0).toInt() : 0;
}

void upgradeSchema(Connection &connection, const std::vector<SchemaStep> &steps)
{
    const int known = steps.empty() ? 0 : steps.back().version;
    const int version = schemaVersion(connection);
    if (version > known)
        throw DatabaseError(
            QStringLiteral("The database \"%1\" has schema version %2, made by a newer version of the program; this "
                           "version knows schema versions up to %3 and does not open it, so that it stores nothing "
                           "the newer version would refuse. Use the newer version of the program.")
                .arg(QDir::toNativeSeparators(connection.database()))
                .arg(version)
                .arg(known));
    if (version == known)
        return;
    // One program at a time brings a database up to date: a second one opening it at the same
    // moment (the window and a scheduled download of a new version) waits, then goes on from
    // the version the first one reached. The lock file lies beside the database; where none
    // can be made (a folder that is not writable) there is no second writer to wait for. A
    // database on a server lies on another computer: there the steps, each of which skips
    // what is done, meet in the server's own locks.
    QLockFile lock(QDir::cleanPath(connection.database()) + QStringLiteral(".upgrading"));
    lock.setStaleLockTime(0); // held as long as the upgrade takes; a dead holder's is stale
    constexpr int LongestWaitMs = 180000;
    if (!connection.onServer() && !lock.tryLock(LongestWaitMs) && lock.error() == QLockFile::LockFailedError)
        throw DatabaseError(QStringLiteral("The database \"%1\" could not be brought up to date for this version of "
                                           "the program: another program has been doing it for %2 s. Nothing stored "
                                           "in it was lost; try again when that program has finished.")
                                .arg(QDir::toNativeSeparators(connection.database()))
                                .arg(LongestWaitMs / 1000));
    int reached = schemaVersion(connection);
    // The version the log names as the one upgraded from: the database's when this program
    // began, until a step is logged.
    int loggedFrom = reached;
    SchemaChange change(connection);
    for (const SchemaStep &step : steps) {
        if (step.version <= reached)
            continue;
        try {
            step.apply(change);
            // The version and its log entry (once the database keeps a log) are one change.
            const bool logged = change.hasTable(QStringLiteral("ARVEXLOG"));
            Connection::Transaction t(connection);
            connection.execute(
                QStringLiteral("update or insert into ARVEXSCHEMA (VERSION) values (?) matching (VERSION)"),
                {step.version});
            if (logged)
                connection.execute(QStringLiteral("insert into ARVEXLOG (ACTION, OLD_TEXT, NEW_TEXT) values (?, ?, ?)"),
                                   {QString::fromLatin1(LogAction::Upgrade), QString::number(loggedFrom),
                                    QString::number(step.version)});
            t.commit();
            if (logged)
                loggedFrom = step.version;
        } catch (const DatabaseError &e) {
            throw DatabaseError(stepFailure(connection, step, reached, e), e.sqlCode());
        }
        reached = step.version;
    }
}

} // namespace arvex::store
