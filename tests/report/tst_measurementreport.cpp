// The report use case on a real database, without a window: which objects and results a
// selection takes (the window's marks, every meter, everything, a time span, object numbers),
// laid out through a template by the real engine, the results following their object.

#include "report/MeasurementReport.h"
#include "report/ReportData.h"
#include "store/Dataset.h"
#include "store/MainStore.h"
#include "support/TestDatabase.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace arvex::store;
using report::ReportSelection;

namespace {

const QDateTime T0(QDate(2024, 1, 1), QTime(8, 0), Qt::UTC);

QDateTime day(int d) { return T0.addDays(d - 1); }

int addObject(MainStore &s, int device, int number, const QString &ownName, int mark, int sortKey = 0)
{
    s.FDConnection1.execute(
        "insert into OBIEKTY (IDDEV, IDO_INDEV, NAZWA_DEV, NAZWA_LONG, REZI1, REZI2) values (?, ?, ?, ?, ?, ?)",
        {device, number, ownName.toUpper(), ownName, sortKey, mark});
    return s.FDConnection1.select("select IDOB from OBIEKTY where IDDEV = ? and IDO_INDEV = ?", {device, number})
        .values.at(0)
        .toInt();
}

void addResult(MainStore &s, int object, const QDateTime &when, int mark, double celsius = 20.0)
{
    s.FDConnection1.execute("insert into WYNIKI (IDOB, DATACZAS, DANE1, DANE2, REZI1) values (?, ?, 7.1, ?, ?)",
                            {object, when, celsius, mark});
}

// One line per object: its own name, a colon and the days of its results.
QStringList rowsOf(const report::PreparedReport &r)
{
    QStringList rows;
    for (const report::PreparedPage &p : r.pages)
        for (const report::PreparedObject &o : p.objects) {
            if (o.name == "Object")
                rows << o.text;
            else if (o.name == "Result")
                rows.last() += " " + o.text;
        }
    return rows;
}

} // namespace

class TestMeasurementReport : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString template_;

private slots:
    void initTestCase()
    {
        TestDatabase::useBuildEngine();
        template_ = dir_.filePath("list.fr3");
        QFile f(template_);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(R"(<report language="en"><page width="200" height="2000" margins="0"/>
            <band kind="MasterData" dataset="frxDBObiekty" height="5"><text name="Object" width="100" height="5">[&lt;frxDBObiekty."NAZWA_LONG"&gt;]:</text></band>
            <band kind="DetailData" dataset="frxDBWyniki" height="5"><text name="Result" width="100" height="5" format="date:dd">[&lt;frxDBWyniki."DATACZAS"&gt;]</text></band>
            </report>)");
    }

    void selectionTakesObjectsAndResults_data()
    {
        QTest::addColumn<ReportSelection>("selection");
        QTest::addColumn<QStringList>("expected");
        auto of = [](int device, bool all = false, QDateTime since = {}, QDateTime before = {}, QList<int> numbers = {}) {
            ReportSelection s;
            s.deviceKey = device;
            s.all = all;
            s.since = since;
            s.before = before;
            s.objectNumbers = numbers;
            return s;
        };
        QTest::newRow("the window: marked objects of the meter shown, marked results")
            << ReportSelection::markedOf(17) << QStringList{"omega:", "alpha: 06", "zeta: 01 03"};
        QTest::newRow("marked objects of every meter, meter by meter")
            << of(0) << QStringList{"omega:", "alpha: 06", "zeta: 01 03", "other: 04"};
        QTest::newRow("everything") << of(0, true)
                                    << QStringList{"omega:", "alpha: 06", "gamma: 02", "zeta: 01 02 03", "other: 04"};
        QTest::newRow("since a day, marks left aside")
            << of(0, false, day(2)) << QStringList{"alpha: 06", "gamma: 02", "zeta: 02 03", "other: 04"};
        QTest::newRow("a span of days on one meter")
            << of(17, false, day(2), day(4)) << QStringList{"gamma: 02", "zeta: 02 03"};
        QTest::newRow("object numbers narrow the marked ones")
            << of(0, false, {}, {}, {1}) << QStringList{"zeta: 01 03", "other: 04"};
        QTest::newRow("one meter, everything") << of(99, true) << QStringList{"other: 04"};
    }
    void selectionTakesObjectsAndResults()
    {
        QFETCH(ReportSelection, selection);
        QFETCH(QStringList, expected);
        TestDatabase db;
        MainStore s;
        s.openDatabase(db.path());
        const int zeta = addObject(s, 17, 1, "zeta", 1);
        const int alpha = addObject(s, 17, 2, "alpha", 1);
        const int gamma = addObject(s, 17, 3, "gamma", 0);
        addObject(s, 17, 9, "omega", 1, -1);
        s.FDConnection1.execute("insert into ARVEXDEVICES (IDDEV, DEV_TYPE, NUMER_SER, SERIAL_NO) values (99, 'PH', 0, 'PH000099')");
        const int other = addObject(s, 99, 1, "other", 1);
        addResult(s, zeta, day(3), 1);
        addResult(s, zeta, day(1), 1);
        addResult(s, zeta, day(2), 0);
        addResult(s, alpha, day(6), 1);
        addResult(s, gamma, day(2), 0);
        addResult(s, other, day(4), 1);

        report::MeasurementReport rep(s.FDConnection1);
        rep.load(selection, template_);
        QCOMPARE(rep.nothingSelected(), expected.isEmpty());
        rep.prepare();
        QCOMPARE(rowsOf(rep.prepared()), expected);
        // Prepared again (a page set-up in the preview): the same, each object with its own results.
        rep.prepare();
        QCOMPARE(rowsOf(rep.prepared()), expected);
    }

    void windowSelectionReadsAsItAlwaysHas()
    {
        TestDatabase db;
        MainStore s;
        s.openDatabase(db.path());
        const int a = addObject(s, 17, 1, "A", 1);
        addResult(s, a, day(1), 1, 0.25);
        addResult(s, a, day(2), 1, 25.0);
        report::MeasurementReport rep(s.FDConnection1);
        rep.load(ReportSelection::markedOf(17), template_);
        QCOMPARE(rep.objects().sqlText(), QString("select * from OBIEKTY \nwhere IDDEV = :IDdev and REZI2 = 1\norder by REZI1, NAZWA_LONG"));
        QCOMPARE(rep.results().sqlText(), QString("select * from WYNIKI \nwhere IDOB = :IDobj and REZI1 = 1\norder by DATACZAS"));
        rep.prepare();
        // The results of the last object stay open, with °F computed and no display formats.
        QCOMPARE(rep.results().rowCount(), 2);
        QCOMPARE(rep.results().value(0, "TempF").toDouble(), 32.4);
        QCOMPARE(rep.results().value(1, "TempF").toDouble(), 77.0);
        QCOMPARE(rep.results().displayText(1, rep.results().fieldIndex("DANE1"), QLocale::c()), QString("7.1"));

        // A selection that takes nothing.
        ReportSelection none = ReportSelection::markedOf(17);
        none.objectNumbers = {7};
        rep.load(none, template_);
        QVERIFY(rep.nothingSelected());
    }
};

QTEST_MAIN(TestMeasurementReport)
#include "tst_measurementreport.moc"
