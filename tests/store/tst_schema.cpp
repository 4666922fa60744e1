// The schema's version and its upgrade at open: an old database brought up to date holds
// the same schema as a fresh one and keeps its measurements; steps cut short run again; a
// newer database is refused. The device rows of meters, and marking by date per meter.

#include "store/ChangeLog.h"
#include "store/MainStore.h"
#include "store/MeterDevices.h"
#include "store/ObjectResultViews.h"
#include "store/SchemaUpgrade.h"
#include "support/OldDatabase.h"
#include "support/TestDatabase.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSysInfo>
#include <QtTest>
#include <mutex>
#include <thread>

using namespace arvex::store;

namespace {

// The schema as isql extracts it, blanks and line breaks folded, without the file's name.
QStringList metadata(const QString &database)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(ISQL_FB), {QStringLiteral("-x"), QStringLiteral("-user"), QStringLiteral("sysdba"),
                                       QStringLiteral("-password"), QStringLiteral("quillbarn"), database});
    p.waitForFinished(60000);
    QStringList out;
    for (QString line : QString::fromUtf8(p.readAll()).split(QLatin1Char('\n'))) {
        line = line.simplified();
        if (!line.isEmpty() && !line.contains(QLatin1String("CREATE DATABASE")))
            out << line;
    }
    return out;
}

void compareMetadata(const QStringList &upgraded, const QStringList &fresh)
{
    for (int i = 0; i < qMax(upgraded.size(), fresh.size()); ++i)
        QVERIFY2(upgraded.value(i) == fresh.value(i),
                 qPrintable(QStringLiteral("line %1 differs:\nupgraded: %2\nfresh:    %3")
                                .arg(i + 1)
                                .arg(upgraded.value(i), fresh.value(i))));
}

const QString OrphanCount = QStringLiteral(
    "select count(*) from WYNIKI w where not exists (select 1 from OBIEKTY o where o.IDOB = w.IDOB)");

} // namespace

class TestSchema : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { TestDatabase::useBuildEngine(); }

    // An old database with measurements, results left without an object by an older
    // version, and objects whose device row is gone: brought up to date at open, it keeps
    // every visible measurement and ends with the schema of a fresh database.
    void oldDatabaseIsUpgradedAtOpen()
    {
        OldDatabase old;
        old.isql("insert into OBIEKTY (IDOB, IDDEV, IDO_INDEV, NAZWA_DEV) values (1, 17, 1, 'Tank');"
                 "insert into OBIEKTY (IDOB, IDDEV, IDO_INDEV, NAZWA_DEV) values (2, 5, 1, 'Lost device');"
                 "insert into WYNIKI (IDOB, DATACZAS, DANE1) values (1, '2023-06-01 10:00', 7.0);"
                 "insert into WYNIKI (IDOB, DATACZAS, DANE1) values (1, '2023-06-01 10:02', 7.1);"
                 "insert into WYNIKI (IDOB, DATACZAS, DANE1) values (2, '2023-06-01 10:00', 6.0);"
                 "insert into WYNIKI (IDOB, DATACZAS, DANE1) values (99, '2023-06-01 10:00', 5.0);"
                 "insert into WYNIKI (IDOB, DATACZAS, DANE1) values (99, '2023-06-01 10:02', 5.0);"
                 "commit;");
        {
            MainStore s;
            s.openDatabase(old.path());
            QCOMPARE(schemaVersion(s.FDConnection1), programSchemaVersion());
        }
        QCOMPARE(old.value("select count(*) from ARVEXSCHEMA"), qint64(programSchemaVersion()));
        QCOMPARE(old.value("select count(*) from WYNIKI"), 3LL);
        QCOMPARE(old.value(OrphanCount), 0LL);
        // The log starts with the upgrade from the version the database had.
        QCOMPARE(old.value("select count(*) from ARVEXLOG where ACTION = 'UPGRADE' and OLD_TEXT = '0'"), 1LL);
        // The objects of the lost device row keep their results under a row made again.
        QCOMPARE(old.value("select count(*) from ARVEXDEVICES where IDDEV = 5 and SERIAL_NO is null"), 1LL);
        QCOMPARE(old.value("select count(*) from WYNIKI where IDOB = 2"), 1LL);

        TestDatabase fresh;
        compareMetadata(metadata(old.path()), metadata(fresh.path()));

        // Opened again, nothing is done twice.
        {
            MainStore s;
            s.openDatabase(old.path());
        }
        QCOMPARE(old.value("select count(*) from ARVEXSCHEMA"), qint64(programSchemaVersion()));
        QCOMPARE(old.value("select count(*) from WYNIKI"), 3LL);
        // And the database itself now refuses a result without its object.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 old.isql("insert into WYNIKI (IDOB, DATACZAS) values (99, '2023-06-01 10:00'); commit;"));
    }

    // A database of the previous version with a meter's measurements: upgraded at open, it
    // keeps every value, starts its change log with the upgrade (who and where), and from
    // then on remembers deletions, also those made through isql.
    void previousVersionKeepsItsDataAndStartsTheLog()
    {
        OldDatabase old(OldDatabase::fixture(3));
        old.isql("update ARVEXDEVICES set SERIAL_NO = 'PH000001', FIRMWARE = '1.07', NAZWAPC = 'LAB-PC1', "
                 "DATA_LASTSYNCHRO = '2024-01-05 09:00' where IDDEV = 17;"
                 "insert into OBIEKTY (IDOB, IDDEV, IDO_INDEV, NAZWA_DEV, NAZWA_LONG, REZI2) "
                 "values (1, 17, 1, 'TANK', 'Tank 1', 1);"
                 "insert into WYNIKI (IDOB, DATACZAS, DANE1, DANE2, DANE3, DANE4, REZI1, REZC) "
                 "values (1, '2024-01-05 08:00', 7.01, 21.5, 3, 1, 1, 'checked');"
                 "insert into WYNIKI (IDOB, DATACZAS, DANE1, DANE2, DANE3, DANE4, REZI1) "
                 "values (1, '2024-01-05 08:30', 6.99, 21.7, 4, 0, 0);"
                 "commit;");
        const QString data = QStringLiteral(
            "set heading off; select d.SERIAL_NO, d.FIRMWARE, d.NAZWAPC, d.DATA_LASTSYNCHRO, o.IDOB, o.NAZWA_LONG, "
            "o.REZI2, w.IDWYN, w.DATACZAS, w.DATA_IMPORT, w.DANE1, w.DANE2, w.DANE3, w.DANE4, w.REZI1, w.REZC "
            "from WYNIKI w join OBIEKTY o on o.IDOB = w.IDOB join ARVEXDEVICES d on d.IDDEV = o.IDDEV "
            "order by w.IDWYN;");
        const QString before = old.isql(data);
        QCOMPARE(old.value("select max(VERSION) from ARVEXSCHEMA"), 3LL);
        {
            MainStore s;
            s.openDatabase(old.path());
        }
        QCOMPARE(old.isql(data), before);
        QCOMPARE(old.value("select max(VERSION) from ARVEXSCHEMA"), qint64(programSchemaVersion()));
        // An entry for each step from version 3 on.
        QCOMPARE(old.value("select count(*) from ARVEXLOG where ACTION = 'UPGRADE'"), qint64(programSchemaVersion() - 3));
        QCOMPARE(old.value(QStringLiteral("select count(*) from ARVEXLOG where ACTION = 'UPGRADE' and OLD_TEXT = '3' "
                                          "and NEW_TEXT = '4' and USER_NAME = '%1' and COMPUTER = '%2'")
                               .arg(operatingSystemUser(), QSysInfo::machineHostName())),
                 1LL);
        TestDatabase fresh;
        compareMetadata(metadata(old.path()), metadata(fresh.path()));

        old.isql("delete from WYNIKI where DANE3 = 4; commit;");
        QCOMPARE(old.value("select count(*) from ARVEXDELETED where IDOB = 1 and DATACZAS = '2024-01-05 08:30'"), 1LL);
        QCOMPARE(old.value("select count(*) from ARVEXLOG where ACTION = 'DELETE_RESULT' and USER_NAME = 'SYSDBA' "
                           "and SERIAL_NO = 'PH000001'"),
                 1LL);
    }

    void freshDatabaseRecordsTheNewestVersion()
    {
        TestDatabase fresh;
        Connection c;
        c.setDatabase(fresh.path());
        c.open();
        QCOMPARE(schemaVersion(c), programSchemaVersion());
    }

    // A step cut short (here: after its first statements, as a crash or a full disk would
    // leave it) runs again from its start at the next open and ends as an uncut one.
    void stepCutShortRunsAgain()
    {
        OldDatabase old;
        old.isql("CREATE TABLE ARVEXSCHEMA (VERSION INTEGER NOT NULL, APPLIED TIMESTAMP DEFAULT CURRENT_TIMESTAMP, "
                 "CONSTRAINT PK_ARVEXSCHEMA PRIMARY KEY (VERSION)); commit;"
                 "insert into ARVEXSCHEMA (VERSION) values (1); commit;"
                 "alter table ARVEXDEVICES add SERIAL_NO varchar(20); commit;");
        {
            MainStore s;
            s.openDatabase(old.path());
        }
        TestDatabase fresh;
        compareMetadata(metadata(old.path()), metadata(fresh.path()));
    }

    // Two programs of the new version opening the old database at the same moment (the
    // window and a scheduled download): both open it, and it is brought up to date once.
    void twoProgramsUpgradingAtOnce()
    {
        for (int round = 0; round < 3; ++round) {
            OldDatabase old;
            old.isql("insert into OBIEKTY (IDOB, IDDEV, IDO_INDEV) values (1, 17, 1);"
                     "insert into WYNIKI (IDOB, DATACZAS) values (1, '2023-06-01 10:00');"
                     "insert into WYNIKI (IDOB, DATACZAS) values (2, '2023-06-01 10:00'); commit;");
            QStringList failures;
            std::mutex guard;
            auto open = [&] {
                try {
                    MainStore s;
                    s.openDatabase(old.path());
                } catch (const DatabaseError &e) {
                    const std::lock_guard<std::mutex> lock(guard);
                    failures << e.text();
                }
            };
            std::thread first(open), second(open);
            first.join();
            second.join();
            QVERIFY2(failures.isEmpty(), qPrintable(failures.join('\n')));
            QCOMPARE(old.value("select max(VERSION) from ARVEXSCHEMA"), qint64(programSchemaVersion()));
            QCOMPARE(old.value("select count(*) from WYNIKI"), 1LL);
        }
    }

    // A step that fails stops the open with an error naming it; the database keeps the
    // version of the steps done, and the next open goes on from there.
    void failedStepIsNamedAndTriedAgain()
    {
        OldDatabase old;
        Connection c;
        c.setDatabase(old.path());
        c.open();
        std::vector<SchemaStep> steps{schemaSteps().at(0)};
        steps.push_back({2, QStringLiteral("a step that fails"), [](SchemaChange &s) {
                             s.run(QStringLiteral("update KONFIGURACJA set LANG = 3"));
                             s.run(QStringLiteral("select no_such_column from KONFIGURACJA"));
                         }});
        try {
            upgradeSchema(c, steps);
            QFAIL("the failing step passed");
        } catch (const DatabaseError &e) {
            QVERIFY2(e.text().contains("step to schema version 2 (a step that fails)")
                         && e.text().contains("keeps version 1") && e.text().contains("OLD.fb"),
                     qPrintable(e.text()));
        }
        QCOMPARE(schemaVersion(c), 1);
        steps.back().apply = [](SchemaChange &s) { s.run(QStringLiteral("update KONFIGURACJA set LANG = 3")); };
        upgradeSchema(c, steps);
        QCOMPARE(schemaVersion(c), 2);
    }

    // A database of a newer version is not opened: this program could store into it what
    // the newer one refuses. Nothing in it is changed.
    void newerDatabaseIsRefused()
    {
        TestDatabase db;
        db.isql(QStringLiteral("insert into ARVEXSCHEMA (VERSION) values (%1); commit;").arg(programSchemaVersion() + 1));
        MainStore s;
        try {
            s.openDatabase(db.path());
            QFAIL("a newer database was opened");
        } catch (const DatabaseError &e) {
            QVERIFY2(e.text().contains("newer version of the program"), qPrintable(e.text()));
        }
        QVERIFY(!s.FDConnection1.isOpen());
        QCOMPARE(db.isqlValue("select max(VERSION) from ARVEXSCHEMA"), qint64(programSchemaVersion() + 1));
    }

    // Meters are told apart by their serial numbers: the first one takes row 17 (also an
    // existing row 17 that has none), each other one a row of its own; the firmware is kept.
    void meterDeviceRows()
    {
        TestDatabase db;
        Connection c;
        c.setDatabase(db.path());
        c.open();
        QCOMPARE(meterDevice(c, "PH000001", "1.07"), PhMeterDeviceKey);
        QCOMPARE(meterDevice(c, "PH000001", "1.07"), PhMeterDeviceKey);
        const int second = meterDevice(c, "PH000002", "2.00");
        QVERIFY(second != PhMeterDeviceKey && second > 0);
        QCOMPARE(meterDevice(c, "PH000001", "1.08"), PhMeterDeviceKey);
        QCOMPARE(meterDevice(c, "PH000002", "2.00"), second);
        QCOMPARE(db.isqlValue("select count(*) from ARVEXDEVICES"), 2LL);
        QCOMPARE(db.isqlValue("select count(*) from ARVEXDEVICES where IDDEV = 17 and SERIAL_NO = 'PH000001' "
                              "and FIRMWARE = '1.08'"),
                 1LL);

        QVERIFY(db.isqlValue("select count(*) from ARVEXDEVICES where DATA_LASTSYNCHRO is not null") == 0);
        recordDownload(c, second);
        QCOMPARE(db.isqlValue(QString("select count(*) from ARVEXDEVICES where IDDEV = %1 and DATA_LASTSYNCHRO is not "
                                      "null and NAZWAPC = '%2'")
                                  .arg(second)
                                  .arg(computerName())),
                 1LL);
        QVERIFY(!computerName().isEmpty());

        // A database whose row 17 is gone: the meter gets a new row.
        TestDatabase other;
        other.isql("delete from ARVEXDEVICES; commit;");
        Connection d;
        d.setDatabase(other.path());
        d.open();
        QVERIFY(meterDevice(d, "PH000001", "1.07") != PhMeterDeviceKey);
    }

    // Marking by date marks and unmarks the results of the meter shown; another meter's
    // marks stay as they were.
    void markingByDateStaysWithTheMeterShown()
    {
        TestDatabase db;
        db.isql("insert into ARVEXDEVICES (IDDEV, DEV_TYPE, NUMER_SER, SERIAL_NO) values (100, 'PH', 0, 'PH000002');"
                "insert into OBIEKTY (IDOB, IDDEV, IDO_INDEV, REZI2) values (1, 17, 1, 0);"
                "insert into OBIEKTY (IDOB, IDDEV, IDO_INDEV, REZI2) values (2, 100, 1, 0);"
                "insert into WYNIKI (IDOB, DATACZAS, REZI1) values (1, '2023-06-01 10:00', 0);"
                "insert into WYNIKI (IDOB, DATACZAS, REZI1) values (1, '2023-07-01 10:00', 1);"
                "insert into WYNIKI (IDOB, DATACZAS, REZI1) values (2, '2023-06-01 10:00', 0);"
                "insert into WYNIKI (IDOB, DATACZAS, REZI1) values (2, '2023-07-01 10:00', 1);"
                "commit;");
        MainStore s;
        s.openDatabase(db.path());
        s.openTables();
        s.locateDevice(PhMeterDeviceKey);
        ObjectResultViews views(s);
        views.markByDate(QDate(2023, 6, 1), QDate(2023, 6, 1));
        QCOMPARE(db.isqlValue("select count(*) from WYNIKI where IDOB = 1 and REZI1 = 1 and DATACZAS < '2023-06-02'"), 1LL);
        QCOMPARE(db.isqlValue("select count(*) from WYNIKI where IDOB = 1 and REZI1 = 1"), 1LL);
        QCOMPARE(db.isqlValue("select REZI2 from OBIEKTY where IDOB = 1"), 1LL);
        // The other meter: as it was.
        QCOMPARE(db.isqlValue("select count(*) from WYNIKI where IDOB = 2 and REZI1 = 1 and DATACZAS > '2023-06-02'"), 1LL);
        QCOMPARE(db.isqlValue("select count(*) from WYNIKI where IDOB = 2 and REZI1 = 1"), 1LL);
        QCOMPARE(db.isqlValue("select REZI2 from OBIEKTY where IDOB = 2"), 0LL);
    }
};

QTEST_GUILESS_MAIN(TestSchema)
#include "tst_schema.moc"
