// The records a lab keeps: a deletion that downloads keep, a deleted object that does not
// come back with its old results, the change log naming who and where for every client
// (this program and isql), restoring deleted results exactly, and a download's entry that
// counts what was committed.

#include "meter/download/MeterImport.h"
#include "report/MeterRecordDataset.h"
#include "store/ChangeLog.h"
#include "store/MainStore.h"
#include "store/ObjectResultViews.h"
#include "support/TestDatabase.h"

#include <QSysInfo>
#include <QtTest>
#include <map>

using namespace arvex;
using store::LogEntry;

namespace {

QDateTime at(int day, int hour) { return QDateTime(QDate(2024, 3, day), QTime(hour, 15, 30), Qt::UTC); }

// A meter's content as the import asks for it; an object set again replaces its results.
struct Meter {
    QList<QByteArray> objects;
    std::map<QByteArray, QByteArray> replies;
    void add(int number, const QByteArray &name, const QList<QDateTime> &times)
    {
        const QByteArray record = meter::EncodeObject(number, name);
        if (!replies.count(meter::ResultsCommand(number)))
            objects << record;
        QByteArray reply;
        for (int k = 0; k < times.size(); ++k)
            reply += meter::EncodeResult(quint32(number * 100 + k), times[k], quint16(650 + 5 * k),
                                         meter::temperatureWord(21.5));
        replies[meter::ResultsCommand(number)] = reply + "*";
    }
};

// A download of the meter as START stores it: the meter's identity, then its objects.
meter::ImportOutcome download(store::MainStore &s, const Meter &m, const QString &serial = QStringLiteral("PH000001"))
{
    meter::MeterImport import(s.FDConnection1, s.FDSP_AddObiektTemp, s.FDSP_AddWynik);
    import.UseMeter({serial, QStringLiteral("1.07")});
    return import.ImportObjects(m.objects, [&](const QByteArray &command, int) {
        const auto r = m.replies.find(command);
        return r == m.replies.end() ? QByteArray() : r->second;
    });
}

// The measurement times an object number of the meter holds, as isql lists them.
QString timesOf(const TestDatabase &db, int number)
{
    const QString out = db.isql(QStringLiteral("set heading off; select w.DATACZAS from WYNIKI w join OBIEKTY o "
                                               "on o.IDOB = w.IDOB where o.IDO_INDEV = %1 order by w.DATACZAS;")
                                    .arg(number));
    return out.simplified();
}

QString isqlTime(const QDateTime &t) { return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.0000")); }

std::vector<LogEntry> entries(store::MainStore &s, const char *action)
{
    std::vector<LogEntry> out;
    for (const LogEntry &e : store::readLog(s.FDConnection1, {}))
        if (e.action == QLatin1String(action))
            out.push_back(e);
    return out;
}

} // namespace

class TestRecords : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<store::MainStore> s;
    std::unique_ptr<store::ObjectResultViews> views;

    // A fresh database open in the store, with the views of the pH meter's row.
    void open()
    {
        db = std::make_unique<TestDatabase>();
        s = std::make_unique<store::MainStore>();
        s->openDatabase(db->path());
        s->openTables();
        s->locateDevice(store::PhMeterDeviceKey);
        views = std::make_unique<store::ObjectResultViews>(*s);
    }
    // The views re-read (the devices too: a download may have named the meter) on the
    // object of that number.
    void showObject(int number)
    {
        s->reloadDevices();
        views->refreshObjects();
        QVERIFY(s->FDQObiekty.locate(QStringLiteral("IDO_INDEV"), number));
    }
    long long count(const QString &sql) const { return db->isqlValue(sql); }

private slots:
    void initTestCase() { TestDatabase::useBuildEngine(); }
    void cleanup()
    {
        views.reset();
        s.reset();
        db.reset();
    }

    // A result deleted in the program and one deleted through isql stay deleted at the next
    // downloads; a result measured later comes in. The download's entry says what it left out.
    void deletedResultsStayDeleted()
    {
        open();
        Meter m;
        m.add(1, "TANK", {at(1, 8), at(1, 9), at(1, 10), at(1, 11)});
        QVERIFY(download(*s, m).completed);

        showObject(1);
        QVERIFY(s->FDQWyniki.locate(QStringLiteral("DATACZAS"), at(1, 8)));
        QVERIFY(views->toggleResultMark());
        QCOMPARE(views->deleteMarkedResults(), 1);
        db->isql(QStringLiteral("delete from WYNIKI where DATACZAS = '%1'; commit;").arg(isqlTime(at(1, 9))));

        QVERIFY(download(*s, m).completed);
        m.add(1, "TANK", {at(1, 8), at(1, 9), at(1, 10), at(1, 11), at(2, 8)});
        QVERIFY(download(*s, m).completed);
        QCOMPARE(timesOf(*db, 1), QStringLiteral("2024-03-01 10:15:30.0000 2024-03-01 11:15:30.0000 "
                                                 "2024-03-02 08:15:30.0000"));

        const std::vector<LogEntry> downloads = entries(*s, store::LogAction::Download);
        QCOMPARE(downloads.size(), size_t(3));
        const LogEntry &last = downloads.back();
        QCOMPARE(last.objects.toInt(), 1);
        QCOMPARE(last.results.toInt(), 3);
        QCOMPARE(last.newResults.toInt(), 1);
        QCOMPARE(last.leftOut.toInt(), 2);
        QVERIFY(last.completed);
    }

    // A deleted object does not come back with its old results: the meter still holds the
    // object, so a download makes its row again, without the user's name and with only the
    // results measured later under its number.
    void deletedObjectKeepsItsOldResultsOut()
    {
        open();
        Meter m;
        m.add(1, "TANK", {at(1, 8)});
        m.add(2, "LAKE", {at(1, 8), at(1, 9)});
        QVERIFY(download(*s, m).completed);
        showObject(2);
        QVERIFY(views->renameObject(QStringLiteral("Lake Garda")));
        QVERIFY(views->deleteObject());
        QCOMPARE(count("select count(*) from OBIEKTY where IDO_INDEV = 2"), 0LL);

        m.add(2, "LAKE", {at(1, 8), at(1, 9), at(3, 12)});
        QVERIFY(download(*s, m).completed);
        QCOMPARE(timesOf(*db, 2), QStringLiteral("2024-03-03 12:15:30.0000"));
        QCOMPARE(count("select count(*) from OBIEKTY where IDO_INDEV = 2 and coalesce(NAZWA_LONG, '') = ''"), 1LL);
        QCOMPARE(timesOf(*db, 1), QStringLiteral("2024-03-01 08:15:30.0000"));
    }

    // Every download, rename and deletion is logged with the user and the computer: this
    // program's operating-system user and host name, and isql's database user. The log is
    // kept as written.
    void logHoldsEachChangeWithWhoAndWhere()
    {
        open();
        Meter m;
        m.add(1, "TANK", {at(1, 8), at(1, 9)});
        m.add(2, "LAKE", {at(1, 8)});
        QVERIFY(download(*s, m).completed);
        showObject(1);
        QVERIFY(views->renameObject(QStringLiteral("Tank 1")));
        QVERIFY(s->FDQWyniki.locate(QStringLiteral("DATACZAS"), at(1, 8)));
        QVERIFY(views->toggleResultMark());
        QCOMPARE(views->deleteMarkedResults(), 1);
        db->isql("update OBIEKTY set NAZWA_LONG = 'By isql' where IDO_INDEV = 1; commit;"
                 "delete from WYNIKI where IDOB = (select IDOB from OBIEKTY where IDO_INDEV = 1); commit;");
        showObject(2);
        QVERIFY(views->deleteObject());

        const QString me = store::operatingSystemUser();
        const QString here = QSysInfo::machineHostName();
        QVERIFY(!me.isEmpty() && !here.isEmpty());
        struct Expected {
            const char *action;
            QString user, computer;
            int number;
            QString oldText, newText;
        };
        const QList<Expected> expected{
            {store::LogAction::Download, me, here, -1, {}, {}},
            {store::LogAction::Rename, me, here, 1, QString(), QStringLiteral("Tank 1")},
            {store::LogAction::DeleteResult, me, here, 1, {}, {}},
            {store::LogAction::Rename, "SYSDBA", QString(), 1, QStringLiteral("Tank 1"), QStringLiteral("By isql")},
            {store::LogAction::DeleteResult, "SYSDBA", QString(), 1, {}, {}},
            {store::LogAction::DeleteResult, me, here, 2, {}, {}},
            {store::LogAction::DeleteObject, me, here, 2, {}, {}},
        };
        const std::vector<LogEntry> log = store::readLog(s->FDConnection1, {});
        QCOMPARE(log.size(), size_t(expected.size()));
        for (int i = 0; i < expected.size(); ++i) {
            const LogEntry &e = log[size_t(i)];
            const Expected &x = expected[i];
            QCOMPARE(e.action, QString::fromLatin1(x.action));
            QCOMPARE(e.user, x.user);
            QCOMPARE(e.computer, x.computer);
            QCOMPARE(e.databaseUser, QStringLiteral("SYSDBA"));
            QVERIFY(e.logged.isValid());
            QCOMPARE(e.serial, QStringLiteral("PH000001"));
            if (x.number >= 0)
                QCOMPARE(e.objectNumber.toInt(), x.number);
            QCOMPARE(e.oldText, x.oldText);
            QCOMPARE(e.newText, x.newText);
        }
        // The download names the meter and its firmware; a deletion what the result held.
        QCOMPARE(log[0].firmware, QStringLiteral("1.07"));
        QCOMPARE(log[0].objects.toInt(), 2);
        QCOMPARE(log[0].results.toInt(), 3);
        QCOMPARE(log[2].measured, at(1, 8));
        QCOMPARE(qRound(log[2].ph.toDouble() * 100), 650);
        QCOMPARE(log[2].temperature.toDouble(), 21.5);
        QCOMPARE(log[6].meterName, QStringLiteral("LAKE"));

        // Kept as written, whoever asks.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, db->isql("delete from ARVEXLOG; commit;"));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, db->isql("update ARVEXLOG set USER_NAME = 'nobody'; commit;"));
        QVERIFY_THROWS_EXCEPTION(store::DatabaseError,
                                 s->FDConnection1.execute(QStringLiteral("update ARVEXLOG set COMPLETED = 0")));
        QCOMPARE(count("select count(*) from ARVEXLOG"), qint64(expected.size()));
    }

    // Restoring brings every deleted result back as it was: key, times, values, mark and text;
    // a deleted object's results come back under its row made again, with its own name.
    void restoreBringsDeletedResultsBackExactly()
    {
        open();
        Meter m;
        m.add(1, "TANK", {at(1, 8), at(1, 9), at(1, 10)});
        m.add(2, "LAKE", {at(1, 8), at(1, 9)});
        QVERIFY(download(*s, m).completed);
        db->isql("update WYNIKI set REZI1 = 1, REZC = 'checked' where DATACZAS = '2024-03-01 09:15:30'; commit;"
                 "update OBIEKTY set NAZWA_LONG = 'Lake Garda', OPIS = 'north shore' where IDO_INDEV = 2; commit;");
        const QString everything = QStringLiteral(
            "select w.IDWYN, o.IDO_INDEV, w.DATACZAS, w.DATA_IMPORT, w.DANE1, w.DANE2, w.DANE3, w.DANE4, w.REZI1, "
            "w.REZC from WYNIKI w join OBIEKTY o on o.IDOB = w.IDOB order by w.IDWYN");

        // Object 1 loses three results (two in the program, one through isql); object 2 goes
        // whole and comes back with the next download.
        showObject(1);
        QVERIFY(s->FDQWyniki.locate(QStringLiteral("DATACZAS"), at(1, 8)));
        QVERIFY(views->toggleResultMark()); // marked as it is deleted
        const store::Connection::Rows before = s->FDConnection1.select(everything);
        QCOMPARE(before.rowCount(), 5);
        QCOMPARE(views->deleteMarkedResults(), 2);
        db->isql("delete from WYNIKI where DATACZAS = '2024-03-01 10:15:30'; commit;");
        showObject(2);
        QVERIFY(views->deleteObject());
        QVERIFY(download(*s, m).completed);
        QCOMPARE(count("select count(*) from WYNIKI"), 0LL);

        showObject(1);
        QCOMPARE(views->deletedResultsOfCurrentObject(), 3);
        QCOMPARE(views->restoreDeletedResults(), 3);
        QCOMPARE(s->FDQWyniki.rowCount(), 3); // the view shows them at once
        showObject(2);
        QCOMPARE(views->restoreDeletedResults(), 2);
        QCOMPARE(views->currentObjectName(), QStringLiteral("Lake Garda"));
        QCOMPARE(count("select count(*) from OBIEKTY where OPIS = 'north shore'"), 1LL);

        const store::Connection::Rows after = s->FDConnection1.select(everything);
        QCOMPARE(after.columns, before.columns);
        QCOMPARE(after.values, before.values);
        QCOMPARE(entries(*s, store::LogAction::RestoreResult).size(), size_t(5));
        QCOMPARE(views->deletedResultsOfCurrentObject(), 0);
        QCOMPARE(views->restoreDeletedResults(), 0);

        // Restored results are stored results again: the next download neither doubles nor
        // leaves them out.
        QVERIFY(download(*s, m).completed);
        QCOMPARE(s->FDConnection1.select(everything).values, before.values);
        QCOMPARE(entries(*s, store::LogAction::Download).back().leftOut.toInt(), 0);
    }

    // A download's entry counts what was committed: cut short by a reply that does not end,
    // it stays "not completed" with the objects and results stored until then.
    void downloadEntryCountsWhatWasCommitted()
    {
        open();
        Meter m;
        m.add(1, "A", {at(1, 8), at(1, 9)});
        m.add(2, "B", {at(1, 8)});
        m.add(3, "C", {at(1, 8)});
        m.replies[meter::ResultsCommand(3)].chop(1); // no terminator
        m.add(4, "D", {at(1, 8)});
        const meter::ImportOutcome cut = download(*s, m);
        QVERIFY(!cut.completed);
        QCOMPARE(cut.stored, 3);

        m.add(3, "C", {at(1, 8)});
        QVERIFY(download(*s, m).completed);
        const std::vector<LogEntry> downloads = entries(*s, store::LogAction::Download);
        QCOMPARE(downloads.size(), size_t(2));
        QVERIFY(!downloads[0].completed);
        QCOMPARE(downloads[0].objects.toInt(), 3);
        QCOMPARE(downloads[0].results.toInt(), 3);
        QVERIFY(downloads[1].completed);
        QCOMPARE(downloads[1].objects.toInt(), 4);
        QCOMPARE(downloads[1].results.toInt(), 5);
        QCOMPARE(downloads[1].newResults.toInt(), 2);
    }

    // What a report says of the meter and of itself.
    void reportRecordOfTheMeter()
    {
        open();
        report::MeterRecordDataset record;
        record.read(s->FDConnection1, store::PhMeterDeviceKey);
        QVERIFY(record.value(QStringLiteral("SERIAL_NO")).isNull()); // never downloaded
        QVERIFY(record.value(QStringLiteral("LAST_DOWNLOAD")).isNull());

        Meter m;
        m.add(1, "TANK", {at(1, 8)});
        QVERIFY(download(*s, m, QStringLiteral("PH004711")).completed);
        record.read(s->FDConnection1, store::PhMeterDeviceKey);
        QCOMPARE(record.value(QStringLiteral("SERIAL_NO")).toString(), QStringLiteral("PH004711"));
        QCOMPARE(record.value(QStringLiteral("FIRMWARE")).toString(), QStringLiteral("1.07"));
        QVERIFY(record.value(QStringLiteral("LAST_DOWNLOAD")).toDateTime().isValid());
        QCOMPARE(record.value(QStringLiteral("LAST_DOWNLOAD_USER")).toString(), store::operatingSystemUser());
        QCOMPARE(record.value(QStringLiteral("LAST_DOWNLOAD_COMPUTER")).toString(), QSysInfo::machineHostName());
        QCOMPARE(record.value(QStringLiteral("REPORT_USER")).toString(), store::operatingSystemUser());
        const QDateTime made = record.value(QStringLiteral("REPORT_TIME")).toDateTime();
        const QDateTime now = store::wallClock(QDateTime::currentDateTime());
        QVERIFY(qAbs(made.secsTo(now)) < 60);
        for (const QString &field : record.fieldNames())
            QVERIFY2(record.hasField(field), qPrintable(field));
    }
};

QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
