// The import and other programs on the same database: the object being imported is held
// while its results are stored, so that a delete from another program is refused, and an
// object deleted before its results are stored ends the import naming it. No result is ever
// left without its object.

#include "lang/AnsiCodePage.h"
#include "meter/download/MeterImport.h"
#include "store/MainStore.h"
#include "store/ObjectResultViews.h"
#include "support/TestDatabase.h"

#include <QElapsedTimer>
#include <QtTest>

using namespace arvex;
using namespace arvex::meter;

namespace {

// Objects 1 to 3, object i holding 10 × i results.
struct Meter {
    QList<QByteArray> objects;
    std::map<int, QByteArray> replies;
    Meter()
    {
        for (int i = 1; i <= 3; ++i) {
            objects << EncodeObject(i, "Basin " + QByteArray::number(i));
            QByteArray reply;
            for (int k = 0; k < 10 * i; ++k)
                reply += EncodeResult(quint32(100 * i + k), QDateTime(QDate(2024, 5, i), QTime(8, k)), 650,
                                      temperatureWord(21.0));
            replies[i] = reply + "*";
        }
    }
    // The exchange; `before(n)` runs when object n's results are asked for.
    ExchangeFn exchange(std::function<void(int)> before = {})
    {
        return [this, before](const QByteArray &command, int) {
            const int n = command.size() == 2 ? 13 : quint8(command.at(1));
            if (before)
                before(n);
            return replies.at(n);
        };
    }
};

const char *const Orphans = "select count(*) from WYNIKI w where not exists (select 1 from OBIEKTY o where o.IDOB = w.IDOB)";

struct Fixture {
    TestDatabase db;
    store::MainStore s;
    MeterImport import;
    Fixture() : import(s.FDConnection1, s.FDSP_AddObiektTemp, s.FDSP_AddWynik) { s.openDatabase(db.path()); }
};

// The window of another program, on the same database.
struct OtherWindow {
    store::MainStore s;
    store::ObjectResultViews views{s};
    explicit OtherWindow(const QString &database)
    {
        s.openDatabase(database);
        s.openTables();
        s.locateDevice(store::PhMeterDeviceKey);
        views.refreshObjects();
    }
    bool show(int objectNumber) { return s.FDQObiekty.locate(QStringLiteral("IDO_INDEV"), objectNumber); }
};

} // namespace

class TestImportRows : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { arvex::lang::setAnsiCodePage("CP1252"); }

    // "Delete object" in another program's window while the import stores that object's
    // results: the delete waits for the import, is refused with the lock message and
    // deletes nothing; the import stores every result.
    void deleteDuringTheObjectsResultsIsRefused()
    {
        Fixture f;
        Meter m;
        QString refusal;
        qint64 waited = 0;
        f.import.setBeforeCommit([&](int index) {
            // Inside object 2's transaction, after its results were stored.
            if (!refusal.isEmpty() || index != 1)
                return;
            OtherWindow other(f.db.path());
            if (!other.show(2))
                return;
            QElapsedTimer t;
            t.start();
            try {
                other.views.deleteObject();
                refusal = QStringLiteral("(deleted)");
            } catch (const store::DatabaseError &e) {
                refusal = e.text();
            }
            waited = t.elapsed();
        });
        const ImportOutcome outcome = f.import.ImportObjects(m.objects, m.exchange());
        QVERIFY(outcome.completed);
        QCOMPARE(outcome.stored, 60);
        QVERIFY2(refusal.contains("The table OBIEKTY could not be written: another program"), qPrintable(refusal));
        QVERIFY2(waited >= (store::Connection::LockTimeoutSeconds - 1) * 1000, qPrintable(QString::number(waited)));
        QCOMPARE(f.db.isqlValue("select count(*) from WYNIKI w join OBIEKTY o on o.IDOB = w.IDOB where o.IDO_INDEV = 2"),
                 20LL);
        QCOMPARE(f.db.isqlValue(Orphans), 0LL);
    }

    // Another program deletes the object after it was stored and before its results are:
    // the import ends with a database error naming the object, keeps what came before, and
    // leaves no result without its object. A second download brings the object back whole.
    void objectDeletedBeforeItsResultsEndsTheImport()
    {
        Fixture f;
        Meter m;
        QString error;
        try {
            f.import.ImportObjects(m.objects, m.exchange([&](int n) {
                // Object 2's row is stored as its results are asked for, its results as
                // object 3's are.
                if (n == 3)
                    f.db.isql("delete from OBIEKTY where IDO_INDEV = 2; commit;");
            }));
        } catch (const store::DatabaseError &e) {
            error = e.text();
        }
        QVERIFY2(error.contains("object 2") && error.contains("deleted the object"), qPrintable(error));
        QCOMPARE(f.db.isqlValue(Orphans), 0LL);
        QCOMPARE(f.db.isqlValue("select count(*) from WYNIKI"), 10LL); // object 1's
        // Object 2's results are stored while the meter sends object 3's: object 3 is stored,
        // none of its results.
        QCOMPARE(f.db.isqlValue("select count(*) from WYNIKI w join OBIEKTY o on o.IDOB = w.IDOB "
                                "where o.IDO_INDEV = 3"), 0LL);

        QVERIFY(f.import.ImportObjects(m.objects, m.exchange()).completed);
        QCOMPARE(f.db.isqlValue("select count(*) from WYNIKI"), 60LL);
    }
};

QTEST_GUILESS_MAIN(TestImportRows)
#include "tst_importrows.moc"
