// Backup and restore of a database file: a round trip keeps every table, and a restore that
// should not or cannot replace the database leaves it exactly as it was.

#include "store/Backup.h"
#include "store/Connection.h"
#include "support/DatabaseDump.h"
#include "support/TestDatabase.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using arvex::store::BackupError;
using arvex::store::DatabaseBackup;
using arvex::store::DatabaseTarget;

namespace {

DatabaseTarget file(const QString &path) { return DatabaseTarget{QString(), 0, path, QString(), QString()}; }

QString dump(const QString &database)
{
    return dumpDatabase([&](const QString &sql) { return runIsql(database, sql); });
}

// Three objects, one with a name of its own in letters beyond Latin-1, and 250 results with
// marks, one of them at a time that does not exist in zones with daylight saving.
void fill(const TestDatabase &db)
{
    db.isql(QStringLiteral(
        "insert into OBIEKTY (IDDEV, IDO_INDEV, NAZWA_DEV, NAZWA_LONG, REZI2) values (17, 1, 'Tank 1', 'Zbiornik Łódź', 1);\n"
        "insert into OBIEKTY (IDDEV, IDO_INDEV, NAZWA_DEV, REZI2) values (17, 2, 'Tank 2', 0);\n"
        "insert into OBIEKTY (IDDEV, IDO_INDEV, NAZWA_DEV, REZI2) values (17, 3, 'Tank 3', 1);\n"
        "set term ^;\n"
        "execute block as declare i integer = 0; begin\n"
        "  while (i < 250) do begin\n"
        "    insert into WYNIKI (IDOB, DATACZAS, DANE1, DANE2, DANE3, DANE4, REZI1)\n"
        "    select IDOB, dateadd(:i hour to timestamp '2024-03-30 20:30:00'), 4.01 + :i / 100.0, 21.5, :i, mod(:i, 2),\n"
        "           mod(:i, 3) from OBIEKTY where IDO_INDEV = mod(:i, 3) + 1;\n"
        "    i = i + 1;\n"
        "  end\n"
        "end^\n"
        "set term ;^\n"
        "commit;"));
}

} // namespace

class TestBackup : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(!DatabaseBackup().tool().isEmpty(), "gbak is not installed"); }

    void roundTripKeepsEveryTable()
    {
        TestDatabase db;
        fill(db);
        const QString original = dump(db.path());
        const QString backupFile = db.folder() + QStringLiteral("/lab.fbk");
        DatabaseBackup tool;
        tool.backup(file(db.path()), backupFile);
        QCOMPARE(QFile::permissions(backupFile) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());

        const arvex::store::DatabaseContent checked = tool.check(backupFile);
        QCOMPARE(checked.objects, 3);
        QCOMPARE(checked.results, 250);

        // Into a new database, and over one that held other measurements.
        const QString fresh = db.folder() + QStringLiteral("/fresh.fb");
        DatabaseBackup::RestoreResult r = tool.restore(backupFile, file(fresh), false);
        QCOMPARE(r.restored.results, 250);
        QCOMPARE(r.replaced.results, 0);
        QCOMPARE(dump(fresh), original);
        QCOMPARE(QFile::permissions(fresh) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());

        TestDatabase other;
        other.isql("insert into OBIEKTY (IDDEV, IDO_INDEV, NAZWA_DEV) values (17, 9, 'Other'); commit;");
        r = tool.restore(backupFile, file(other.path()), true);
        QCOMPARE(r.replaced.objects, 1);
        QCOMPARE(dump(other.path()), original);
        QCOMPARE(QDir(other.folder()).entryList({"*restoring*"}, QDir::Files | QDir::Hidden), QStringList());
    }

    void aRestoreThatMayNotReplaceLeavesTheDatabase_data()
    {
        QTest::addColumn<QString>("backup"); // "good", "garbage", "foreign"
        QTest::addColumn<bool>("replace");
        QTest::addColumn<bool>("held");
        QTest::addColumn<QString>("reason");
        QTest::newRow("holds measurements") << "good" << false << false << "replaced only when asked to";
        QTest::newRow("not a backup") << "garbage" << true << false << "not a whole backup";
        QTest::newRow("another program's backup") << "foreign" << true << false << "another program's database";
        QTest::newRow("open in another program") << "good" << true << true << "another program has it open";
    }
    void aRestoreThatMayNotReplaceLeavesTheDatabase()
    {
        QFETCH(QString, backup);
        QFETCH(bool, replace);
        QFETCH(bool, held);
        QFETCH(QString, reason);

        TestDatabase source, target;
        fill(source);
        target.isql("insert into OBIEKTY (IDDEV, IDO_INDEV, NAZWA_DEV, NAZWA_LONG) values (17, 5, 'Kept', 'Mine'); commit;");
        const QString before = dump(target.path());
        DatabaseBackup tool;
        const QString backupFile = source.folder() + QStringLiteral("/b.fbk");
        if (backup == "good") {
            tool.backup(file(source.path()), backupFile);
        } else if (backup == "garbage") {
            QFile f(backupFile);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(4096, '\x5a'));
        } else {
            const QString foreign = source.folder() + QStringLiteral("/foreign.fdb");
            runIsql(QString(), QStringLiteral("create database '%1' user 'SYSDBA'; create table FOO (I integer); "
                                              "insert into FOO values (1); commit;")
                                   .arg(foreign));
            tool.backup(file(foreign), backupFile);
        }

        arvex::store::Connection holder;
        if (held) {
            holder.setDatabase(target.path());
            holder.open();
        }
        try {
            tool.restore(backupFile, file(target.path()), replace);
            QFAIL("the database was replaced");
        } catch (const BackupError &e) {
            QVERIFY2(e.text().contains(reason), qPrintable(e.text()));
            QVERIFY2(e.text().contains(target.path()), qPrintable(e.text()));
        }
        holder.close();
        QCOMPARE(dump(target.path()), before);
        QCOMPARE(QDir(target.folder()).entryList({"*restoring*"}, QDir::Files | QDir::Hidden), QStringList());
        // Once nothing stands in the way, the same restore goes through.
        if (backup == "good") {
            tool.restore(backupFile, file(target.path()), true);
            QCOMPARE(dump(target.path()), dump(source.path()));
        }
    }

    void aBackupIsNotWrittenOverItsDatabase()
    {
        TestDatabase db;
        fill(db);
        const QString before = dump(db.path());
        QVERIFY_THROWS_EXCEPTION(BackupError, DatabaseBackup().backup(file(db.path()), db.path()));
        QCOMPARE(dump(db.path()), before);
    }
};

QTEST_GUILESS_MAIN(TestBackup)
#include "tst_backup.moc"
