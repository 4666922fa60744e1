// The band engine and the expressions without a database: pagination read back from text
// dumps of the prepared pages, and expressions with their display formats per language; the
// pages handed on as they are laid out, and the PDF written from them.

#include "report/ExportFilters.h"
#include "report/ExportPdf.h"
#include "report/Paint.h"
#include "report/WriterThread.h"
#include "report/Report.h"
#include "report/ReportData.h"
#include "report/ReportEngine.h"
#include "report/ReportExpr.h"
#include "report/ReportTemplate.h"

#include "support/FileReaders.h"
#include "support/RowsDataset.h"

#include <QtTest>
#include <QElapsedTimer>
#include <atomic>
#include <csignal>
#include <ctime>
#include <functional>
#include <sys/resource.h>

using namespace report;

namespace {

using fixture::RowsDataset;

// A page 100 x 100 mm with top and bottom margins of 10: with a page header of 10 and a
// footer of 10, data bands have y 20 to 80.
QByteArray pageTemplate(const QString &bands)
{
    return QStringLiteral("<report language=\"en\"><page width=\"100\" height=\"100\" margins=\"10\"/>"
                          "<band kind=\"PageHeader\" height=\"10\"><text name=\"H\" width=\"80\" height=\"10\">H</text></band>"
                          "%1"
                          "<band kind=\"PageFooter\" height=\"10\"><text name=\"F\" width=\"80\" height=\"10\">"
                          "F[Page#]/[TotalPages#]</text></band></report>")
        .arg(bands)
        .toUtf8();
}

QString band(const char *kind, double height, const QString &text, const char *dataset = nullptr)
{
    return QStringLiteral("<band kind=\"%1\" height=\"%2\"%3><text name=\"T\" width=\"80\" height=\"%2\">%4</text></band>")
        .arg(QLatin1String(kind))
        .arg(height)
        .arg(dataset ? QStringLiteral(" dataset=\"%1\"").arg(QLatin1String(dataset)) : QString())
        .arg(text.toHtmlEscaped());
}

// One token per placed band: "<page>:<first text>@<top>", joined by blanks.
QString layoutOf(const PreparedReport &r)
{
    QStringList out;
    for (int p = 0; p < r.pages.size(); ++p) {
        int serial = -1;
        for (const PreparedObject &o : r.pages[p].objects)
            if (o.bandSerial != serial) {
                serial = o.bandSerial;
                out << QStringLiteral("%1:%2@%3").arg(p + 1).arg(o.text).arg(o.rectMm.top());
            }
    }
    return out.join(QLatin1Char(' '));
}

// Masters named A, B, … with the given numbers of details each.
struct Data {
    QList<int> details;
    RowsDataset master{QStringLiteral("M"), {QStringLiteral("NAME")}, [this] {
                           QList<QVariantList> rows;
                           for (int i = 0; i < details.size(); ++i)
                               rows << QVariantList{QString(QChar('A' + i))};
                           return rows;
                       }};
    RowsDataset detail{QStringLiteral("D"), {QStringLiteral("N")}, [this] {
                           QList<QVariantList> rows;
                           for (int i = 0; i < details.value(master.row()); ++i)
                               rows << QVariantList{i + 1};
                           return rows;
                       }};
};

bool isIntegerType(const QVariant &v)
{
    return v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int;
}

void setZone(const QByteArray &tz)
{
    qputenv("TZ", tz);
    tzset();
}

// Objects whose rows go on over continuation pages (with their headers again), one without
// rows, one whose name grows its band, a summary, and "Page N of M" in every page footer.
QByteArray continuedTemplate()
{
    return pageTemplate("<band kind=\"MasterData\" dataset=\"M\" height=\"10\"><text name=\"T\" width=\"80\" "
                        "height=\"10\" stretch=\"true\">[IIF(&lt;M.\"NAME\"&gt; = 'D', '"
                        + QString("long name ").repeated(30) + "', &lt;M.\"NAME\"&gt;)]</text></band>"
                        + "<band kind=\"DetailHeader\" height=\"5\" reprint=\"true\"><text name=\"T\" width=\"80\" "
                          "height=\"5\">DH</text></band>"
                        + band("ContinuationHeader", 5, "[<M.\"NAME\">] cont.") + band("DetailData", 10, "[<D.\"N\">]", "D")
                        + band("DetailFooter", 5, "DF [COUNT(DetailData)]") + band("DetailEmpty", 5, "none")
                        + band("ReportSummary", 10, "S [Page#] of [TotalPages#]"));
}

} // namespace

class TestReportEngine : public QObject {
    Q_OBJECT

private slots:
    void pagination_data()
    {
        QTest::addColumn<QList<int>>("details");
        QTest::addColumn<QString>("bands");
        QTest::addColumn<QString>("expected");

        const QString md = band("MasterData", 10, "[<M.\"NAME\">]", "M");
        const QString dd = band("DetailData", 10, "[<D.\"N\">]", "D");
        QTest::newRow("exact fit") << QList<int>{5} << md + dd
                                   << "1:H@10 1:A@20 1:1@30 1:2@40 1:3@50 1:4@60 1:5@70 1:F1/1@80";
        QTest::newRow("one row too many")
            << QList<int>{6} << md + dd
            << "1:H@10 1:A@20 1:1@30 1:2@40 1:3@50 1:4@60 1:5@70 1:F1/2@80 2:H@10 2:6@20 2:F2/2@80";
        QTest::newRow("band taller than a page")
            << QList<int>{0, 0} << band("MasterData", 75, "[<M.\"NAME\">]", "M")
            << "1:H@10 1:A@20 1:F1/2@80 2:H@10 2:B@20 2:F2/2@80";
        QTest::newRow("object header kept with its first row")
            << QList<int>{3, 2} << md + band("DetailHeader", 5, "DH") + dd
            << "1:H@10 1:A@20 1:DH@30 1:1@35 1:2@45 1:3@55 1:F1/2@80 2:H@10 2:B@20 2:DH@30 2:1@35 2:2@45 2:F2/2@80";
        QTest::newRow("master header and footer once")
            << QList<int>{1, 1} << band("MasterHeader", 5, "MH") + md + dd + band("MasterFooter", 5, "MF")
            << "1:H@10 1:MH@20 1:A@25 1:1@35 1:B@45 1:1@55 1:MF@65 1:F1/1@80";
        QTest::newRow("summary against the footer")
            << QList<int>{5} << md + dd + band("ReportSummary", 10, "S")
            << "1:H@10 1:A@20 1:1@30 1:2@40 1:3@50 1:4@60 1:5@70 1:F1/2@80 2:H@10 2:S@20 2:F2/2@80";
        QTest::newRow("empty master")
            << QList<int>{} << band("ReportTitle", 10, "T") + band("MasterHeader", 5, "MH") + md + dd
                   + band("MasterFooter", 5, "MF") + band("ReportSummary", 10, "S")
            << "1:T@10 1:H@20 1:S@30 1:F1/1@80";
        QTest::newRow("empty detail")
            << QList<int>{0, 1} << md + band("DetailHeader", 5, "DH") + dd + band("DetailFooter", 5, "DF")
            << "1:H@10 1:A@20 1:B@30 1:DH@40 1:1@45 1:DF@55 1:F1/1@80";
        QTest::newRow("headers again where the rows continue")
            << QList<int>{6, 1}
            << md + "<band kind=\"DetailHeader\" height=\"5\" reprint=\"true\"><text name=\"T\" width=\"80\" height=\"5\">DH</text></band>"
                   + band("ContinuationHeader", 5, "[<M.\"NAME\">] cont.") + dd + band("DetailFooter", 5, "DF")
            << "1:H@10 1:A@20 1:DH@30 1:1@35 1:2@45 1:3@55 1:4@65 1:F1/3@80 2:H@10 2:A cont.@20 2:DH@25 2:5@30 2:6@40 "
               "2:DF@50 2:F2/3@80 3:H@10 3:B@20 3:DH@30 3:1@35 3:DF@45 3:F3/3@80";
        QTest::newRow("footer kept with the last row")
            << QList<int>{5} << md + dd + band("DetailFooter", 5, "DF")
            << "1:H@10 1:A@20 1:1@30 1:2@40 1:3@50 1:4@60 1:F1/2@80 2:H@10 2:5@20 2:DF@30 2:F2/2@80";
        QTest::newRow("a record without detail rows")
            << QList<int>{0, 1} << md + band("DetailHeader", 5, "DH") + dd + band("DetailEmpty", 5, "none")
            << "1:H@10 1:A@20 1:none@30 1:B@35 1:DH@45 1:1@50 1:F1/1@80";
        QTest::newRow("growing detail rows never split")
            << QList<int>{3}
            << md
                   + "<band kind=\"DetailData\" dataset=\"D\" height=\"10\"><text name=\"T\" width=\"80\" height=\"10\" "
                     "stretch=\"true\">[IIF(&lt;D.\"N\"&gt; = 2, '" + QString("x ").repeated(400) + "', "
                     "&lt;D.\"N\"&gt;)]</text></band>"
            << "";
    }
    void pagination()
    {
        QFETCH(QList<int>, details);
        QFETCH(QString, bands);
        QFETCH(QString, expected);
        Data data;
        data.details = details;
        const ReportTemplate t = parseTemplate(pageTemplate(bands));
        const PreparedReport r = prepareReport(t, {&data.master, &data.detail});
        if (!expected.isEmpty()) {
            QCOMPARE(layoutOf(r), expected);
            return;
        }
        // A stretched row: every row lies wholly above the footer, in order.
        QStringList rows;
        for (const PreparedPage &p : r.pages)
            for (const PreparedObject &o : p.objects)
                if (o.band == BandKind::DetailData) {
                    QVERIFY2(o.rectMm.bottom() <= 80.0001, qPrintable(dumpPreparedReport(r)));
                    rows << o.text.left(1);
                }
        QCOMPARE(rows, QStringList({"1", "x", "3"}));
        QCOMPARE(r.pages.size(), 3); // the tall row and the row after it each begin a page
    }

    void grownTextsPushDownWhatLiesBelow()
    {
        // A bar holding a name that wraps to three lines, a label beside the name, and a
        // description below both.
        const QString master =
            "<band kind=\"MasterData\" dataset=\"M\" height=\"20\">"
            "<gradient name=\"Bar\" x=\"0\" y=\"0\" width=\"80\" height=\"7\" stretch=\"true\"/>"
            "<text name=\"Name\" x=\"0\" y=\"1\" width=\"30\" height=\"5\" stretch=\"true\">[&lt;M.\"NAME\"&gt;]</text>"
            "<text name=\"Side\" x=\"40\" y=\"1\" width=\"30\" height=\"5\">side</text>"
            "<text name=\"Below\" x=\"40\" y=\"8\" width=\"30\" height=\"5\">below</text>"
            "<line name=\"Rule\" x=\"0\" y=\"19\" width=\"80\" height=\"0\"/></band>";
        RowsDataset m(QStringLiteral("M"), {"NAME"}, [] { return QList<QVariantList>{{"short"}, {"a name that is long enough to wrap over three lines"}}; });
        const PreparedReport r = prepareReport(parseTemplate(pageTemplate(master)), {&m});
        QHash<QString, QList<QRectF>> at;
        for (const PreparedObject &o : r.pages[0].objects)
            at[o.name] << o.rectMm;
        // The first record as designed.
        QCOMPARE(at["Bar"][0], QRectF(10, 20, 80, 7));
        QCOMPARE(at["Below"][0].top(), 28.0);
        QCOMPARE(at["Rule"][0].top(), 39.0);
        // The second: the name grew by g; the bar grows with it, the text beside it stays, what
        // lies below moves down by g, and so does the next band.
        const double g = at["Name"][1].height() - 5;
        QVERIFY2(g > 5, qPrintable(dumpPreparedReport(r)));
        QCOMPARE(at["Bar"][1].height(), 7 + g);
        QCOMPARE(at["Side"][1].top(), 41.0);
        QCOMPARE(at["Below"][1].top(), 48 + g);
        QCOMPARE(at["Rule"][1].top(), 59 + g);
        QCOMPARE(r.pages.size(), 1);
    }

    void secondRunStartsAgainFromTheFirstRecord()
    {
        Data data;
        data.details = {2, 1};
        const ReportTemplate t = parseTemplate(pageTemplate(band("MasterData", 10, "[<M.\"NAME\">]", "M")
                                                            + band("DetailData", 10, "[<D.\"N\">]", "D")));
        const QString first = layoutOf(prepareReport(t, {&data.master, &data.detail}));
        QCOMPARE(layoutOf(prepareReport(t, {&data.master, &data.detail})), first);
        QCOMPARE(first, QString("1:H@10 1:A@20 1:1@30 1:2@40 1:B@50 1:1@60 1:F1/1@80"));
    }

    void expressions_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("expected");

        QTest::newRow("field as stored") << "en" << "[<R.\"DANE1\">]" << "" << "7.12";
        QTest::newRow("bracket field") << "en" << "pH [R.\"DANE1\"]!" << "" << "pH 7.12!";
        QTest::newRow("number format en") << "en" << "[<R.\"DANE1\">]" << "number:#0.000' pH'" << "7.120 pH";
        QTest::newRow("number format de") << "de" << "[<R.\"DANE1\">]" << "number:#0.00" << "7,12";
        QTest::newRow("number format ru") << "ru" << "[<R.\"DANE2\">]" << "number:#0.0" << "-17,5";
        QTest::newRow("float rounds as written") << "en" << "[<R.\"DANE3\">]" << "number:#0.00" << "0.13";
        QTest::newRow("IIF celsius") << "en" << "[IIF(<U.\"TempFF\"> = 1, <R.\"TempF\">, <R.\"DANE2\">)]" << "" << "-17.5";
        QTest::newRow("IIF text") << "en" << "[IIF(<U.\"TempFF\"> <> 0, 'F', 'C')]" << "" << "C";
        QTest::newRow("arithmetic") << "en" << "[(<R.\"DANE1\"> + 1) * 2 - 10 / 4]" << "" << "13.74";
        QTest::newRow("integer arithmetic") << "en" << "[<R.\"N\"> * 2 + 1]" << "" << "85";
        QTest::newRow("comparison and not") << "en" << "[not (<R.\"N\"> >= 42) or 1 < 2]" << "" << "True";
        QTest::newRow("text joined") << "en" << "['No. ' + <R.\"NAME\">]" << "" << "No. It's";
        QTest::newRow("null field") << "en" << "[<R.\"EMPTY\">]" << "number:#0.00" << "";
        QTest::newRow("date fields") << "de" << "[<R.\"WHEN\">]" << "date:dd.MM.yyyy HH:mm:ss" << "26.03.2023 02:30:00";
        QTest::newRow("default date has four-digit year en") << "en" << "[<R.\"WHEN\">]" << "" << "3/26/2023 2:30:00 AM";
        QTest::newRow("default date has four-digit year pl") << "pl" << "[<R.\"WHEN\">]" << "" << "26.03.2023 02:30:00";
        QTest::newRow("month names") << "pl" << "[<R.\"WHEN\">]" << "date:d MMMM yyyy" << "26 marca 2023";
        QTest::newRow("system values") << "en" << "[Date] [Time] [Page#]" << "date:yyyy-MM-dd|HH:mm"
                                       << "2024-02-29 13:05 1";
        QTest::newRow("brackets in quotes") << "en" << "[IIF(1 = 1, '[x]', 'y')]" << "" << "[x]";
    }
    void expressions()
    {
        QFETCH(QString, language);
        QFETCH(QString, text);
        QFETCH(QString, format);
        QFETCH(QString, expected);
        // A time that does not exist in Central Europe (the spring gap) shows as recorded,
        // whatever the zone the program runs in.
        for (const QByteArray &zone : {QByteArray("UTC"), QByteArray("Europe/Warsaw")}) {
            setZone(zone);
            RowsDataset r(QStringLiteral("R"),
                          {"DANE1", "DANE2", "DANE3", "TempF", "N", "NAME", "EMPTY", "WHEN"}, [] {
                              return QList<QVariantList>{{QVariant(7.12f), QVariant(-17.5f), QVariant(0.125f), 0.5, 42,
                                                          QString("It's"), QVariant(),
                                                          QDateTime(QDate(2023, 3, 26), QTime(2, 30), Qt::UTC)}};
                          });
            UserReportDataset u(QStringLiteral("U"), {QStringLiteral("TempFF")});
            u.onGetValue = [](const QString &, QVariant &v) { v = 0; };
            r.first();
            ExprContext ctx;
            ctx.dataset = [&](const QString &n) -> const ReportDataset * {
                return n == "R" ? static_cast<ReportDataset *>(&r) : n == "U" ? &u : nullptr;
            };
            ctx.now = QDateTime(QDate(2024, 2, 29), QTime(13, 5, 7));
            const CompiledText ct = CompiledText::compile(text);
            QString out;
            for (const CompiledText::Part &p : ct.parts()) {
                if (p.expr < 0) {
                    out += p.literal;
                    continue;
                }
                const QString f = format.section('|', 0, 0);
                const QVariant v = ct.expressions()[p.expr].evaluate(ctx);
                out += formatValue(v, v.typeId() == QMetaType::QTime ? "date:" + format.section('|', 1) : f,
                                   QLocale(language));
            }
            QCOMPARE(out, expected);
        }
        setZone("UTC");
    }

    void badExpressionsAreNamed_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        // The template file, the line and the object come first.
        QTest::newRow("missing field") << "[<R.\"DANE9\">]" << "Expression [<R.\"DANE9\">]: the dataset \"R\" has no field \"DANE9\"";
        QTest::newRow("missing dataset") << "[<Q.\"A\">]" << "Expression [<Q.\"A\">]: unknown dataset \"Q\"";
        QTest::newRow("unclosed bracket") << "pH [<R.\"DANE1\">" << "Text \"pH [<R.\"DANE1\">\": a \"[\" is not closed by \"]\"";
        QTest::newRow("IIF of two") << "[IIF(1, 2)]" << "Expression [IIF(1, 2)]: IIF takes three arguments";
        QTest::newRow("text minus") << "[-'a']" << "Expression [-'a']: minus before a value that is no number";
        QTest::newRow("division by zero") << "[1 / 0]" << "Expression [1 / 0]: division by zero";
        QTest::newRow("sum of a text") << "[SUM('a', MasterData)]" << "Expression [SUM('a', MasterData)]: SUM of a value that is no number";
        QTest::newRow("aggregate of an aggregate") << "[MAX(AVG(1, DetailData), DetailData)]"
                                                   << "Expression [MAX(AVG(1, DetailData), DetailData)]: AVG inside another aggregate";
        QTest::newRow("unknown band") << "[AVG(1, Footer)]" << "Expression [AVG(1, Footer)]: AVG runs over DetailData or MasterData, not \"Footer\"";
        QTest::newRow("aggregate without band") << "[MIN(<R.\"DANE1\">)]"
                                                << "Expression [MIN(<R.\"DANE1\">)]: MIN takes a value and a band: MIN(<frxDBWyniki.\"DANE1\">, DetailData)";
    }
    void badExpressionsAreNamed()
    {
        QFETCH(QString, text);
        QFETCH(QString, message);
        RowsDataset r(QStringLiteral("R"), {"DANE1"}, [] { return QList<QVariantList>{{1.0}}; });
        const QByteArray xml = pageTemplate(band("MasterData", 10, text, "R"));
        try {
            prepareReport(parseTemplate(xml, "t.fr3"), {&r});
            QFAIL("no error");
        } catch (const ReportError &e) {
            QCOMPARE(e.text(), "Template \"t.fr3\", line 1, object \"T\": " + message);
        }
    }

    // Each aggregate over a list of values, written as a footer prints it.
    void aggregates_data()
    {
        QTest::addColumn<QVariantList>("values");
        QTest::addColumn<QString>("expected"); // count|sum|avg|stdev|min|max
        QTest::newRow("no rows") << QVariantList{} << "0|0||||";
        QTest::newRow("one row") << QVariantList{7.0} << "1|7.000|7.000||7.000|7.000";
        QTest::newRow("known mean and SD") << QVariantList{2, 4, 4, 4, 5, 5, 7, 9} << "8|40|5.000|2.138|2|9";
        QTest::newRow("pH as stored") << QVariantList{7.12f, 7.14f, 7.16f} << "3|21.420|7.140|0.020|7.120|7.160";
        QTest::newRow("empty values left out") << QVariantList{4.0, QVariant(), 6.0} << "2|10.000|5.000|1.414|4.000|6.000";
        QTest::newRow("large values keep their spread") << QVariantList{1e9 + 4, 1e9 + 7, 1e9 + 13, 1e9 + 16}
                                                        << "4|4000000040.000|1000000010.000|5.477|1000000004.000|1000000016.000";
        QTest::newRow("integer sum beyond 64 bits") << QVariantList{Q_INT64_C(9223372036854775807), 1}
                                                    << "2|9223372036854775808.000|4611686018427387904.000|6521908912666391552.000|1|9223372036854775807";
    }
    void aggregates()
    {
        QFETCH(QVariantList, values);
        QFETCH(QString, expected);
        RowsDataset r(QStringLiteral("R"), {"V"}, [&] {
            QList<QVariantList> rows;
            for (const QVariant &v : values)
                rows << QVariantList{v};
            return rows;
        });
        ExprContext ctx;
        ctx.dataset = [&](const QString &) -> const ReportDataset * { return &r; };
        QStringList out;
        for (const char *f : {"COUNT", "SUM", "AVG", "STDEV", "MIN", "MAX"}) {
            const Expression e = Expression::parse(QStringLiteral("%1(<R.\"V\">, DetailData)").arg(QLatin1String(f)));
            QCOMPARE(e.aggregates().size(), size_t(1));
            AggregateValue a(e.aggregates()[0]);
            for (r.first(); !r.eof(); r.next())
                a.add(ctx);
            ctx.aggregate = [&](const void *call) { return call == e.aggregates()[0].key() ? a.result() : QVariant(); };
            const QVariant v = e.evaluate(ctx);
            out << formatValue(v, isIntegerType(v) ? QString() : QStringLiteral("number:#0.000"), QLocale::c());
        }
        QCOMPARE(out.join('|'), expected);
    }

    // Footers print each master record's own aggregates; COUNT(DetailData) counts the rows,
    // a summary aggregates over the master records.
    void aggregatesResetForEachMasterRecord()
    {
        Data data;
        data.details = {3, 0, 2};
        const ReportTemplate t = parseTemplate(pageTemplate(
            band("MasterData", 5, "[<M.\"NAME\">]", "M") + band("DetailData", 5, "[<D.\"N\">]", "D")
            + band("DetailFooter", 5, "n=[COUNT(DetailData)] sum=[SUM(<D.\"N\">, DetailData)] max=[MAX(<D.\"N\">, DetailData)]")
            + band("ReportSummary", 5, "[COUNT(MasterData)] objects, last [MIN(<M.\"NAME\">, MasterData)]..[MAX(<M.\"NAME\">, MasterData)]")));
        QCOMPARE(layoutOf(prepareReport(t, {&data.master, &data.detail})),
                 QString("1:H@10 1:A@20 1:1@25 1:2@30 1:3@35 1:n=3 sum=6 max=3@40 1:B@45 1:C@50 1:1@55 1:2@60 "
                         "1:n=2 sum=3 max=2@65 1:3 objects, last A..C@70 1:F1/1@80"));
    }

    void badTemplatesAreNamed_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("message");
        QTest::newRow("not xml") << QByteArray("hello") << "Template \"t.fr3\", line 1: the file is no report template (its root element must be <report>)";
        QTest::newRow("comma number") << QByteArray("<report><page width=\"2,5\"/></report>")
                                      << "Template \"t.fr3\", line 1: attribute width=\"2,5\" is no number (write numbers with a dot)";
        QTest::newRow("unknown band") << QByteArray("<report>\n<band kind=\"Footer\"/></report>")
                                      << "Template \"t.fr3\", line 2: unknown band kind \"Footer\"";
        QTest::newRow("data band without dataset") << QByteArray("<report><band kind=\"MasterData\"/></report>")
                                                   << "Template \"t.fr3\", line 1: the MasterData band names no dataset";
        QTest::newRow("unknown style") << QByteArray("<report><band kind=\"PageHeader\"><text name=\"a\" style=\"x\"/></band></report>")
                                       << "Template \"t.fr3\", line 1: object \"a\" names the unknown style \"x\"";
        QTest::newRow("no bands") << QByteArray("<report>\n<page/>\n</report>")
                                  << "Template \"t.fr3\", line 3: the template has no bands, so its report would be empty";
        QTest::newRow("a byte that is not UTF-8") << QByteArray("<report>\n<band kind=\"ReportTitle\"><text name=\"a\">\xB3\xF3" "d\x9F</text></band></report>")
                                                  << "Template \"t.fr3\", line 2: the text is not UTF-8; save the template in UTF-8";
        QTest::newRow("a size beyond the limit") << QByteArray("<report><page width=\"1e300\"/></report>")
                                                 << "Template \"t.fr3\", line 1: attribute width=\"1e300\" is beyond the limit of 2000";
        QTest::newRow("not a finite number") << QByteArray("<report><band kind=\"ReportTitle\" height=\"nan\"/></report>")
                                             << "Template \"t.fr3\", line 1: attribute height=\"nan\" is no number (write numbers with a dot)";
        QTest::newRow("a broken expression names its object")
            << QByteArray("<report>\n<band kind=\"ReportTitle\">\n<text name=\"Total\">[1 +]</text></band></report>")
            << "Template \"t.fr3\", line 3, object \"Total\": Expression [1 +]: the expression ends too early";
    }
    void badTemplatesAreNamed()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QString, message);
        try {
            parseTemplate(xml, "t.fr3");
            QFAIL("no error");
        } catch (const ReportError &e) {
            QCOMPARE(e.text(), message);
        }
    }

    // Expressions built to exhaust the stack or the time are refused when the template is
    // read, naming the object and the limit; one just inside the limits still works.
    void expressionLimits_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QString>("message"); // empty: evaluates to 1
        const QString deep = QStringLiteral("nested deeper than 128 levels");
        const QString longer = QStringLiteral("Expression [((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((\u2026]: "
                                              "the expression is 20001 characters long; at most 4096 are allowed");
        const QString huge = QStringLiteral("its text is %1 characters long; at most 32767 are allowed");
        auto iif = [](int n) {
            QString e = QStringLiteral("1");
            for (int i = 0; i < n; ++i)
                e = QStringLiteral("IIF(1, %1, 0)").arg(e);
            return e;
        };
        QTest::newRow("100 brackets") << QString("(").repeated(100) + "1" + QString(")").repeated(100) << "";
        QTest::newRow("1000 brackets") << QString("(").repeated(1000) + "1" + QString(")").repeated(1000) << deep;
        QTest::newRow("a sum of 300 terms") << QString("1+").repeated(299) + "1" << deep;
        QTest::newRow("1000 minus signs") << QString("-").repeated(1000) + "1" << deep;
        QTest::newRow("500 nots") << QString("not ").repeated(500) + "1" << deep;
        QTest::newRow("200 nested IIF") << iif(200) << deep;
        QTest::newRow("10,000 brackets") << QString("(").repeated(10000) + "1" + QString(")").repeated(10000) << longer;
        QTest::newRow("a sum of 50,000 terms") << QString("1+").repeated(49999) + "1" << huge.arg(100001);
        QTest::newRow("200,000 minus signs") << QString("-").repeated(200000) + "1" << huge.arg(200003);
        QTest::newRow("20,000 nested IIF") << iif(20000) << huge.arg(220003);
    }
    void expressionLimits()
    {
        QFETCH(QString, expression);
        QFETCH(QString, message);
        const QString text = "[" + expression + "]";
        const QByteArray xml = "<report><band kind=\"ReportTitle\" height=\"10\"><text name=\"Deep\">" +
                               text.toHtmlEscaped().toUtf8() + "</text></band></report>";
        QElapsedTimer clock;
        clock.start();
        try {
            const PreparedReport r = prepareReport(parseTemplate(xml, "t.fr3"), {});
            QVERIFY2(message.isEmpty(), "no error");
            QCOMPARE(r.pages.value(0).objects.value(0).text, "1");
        } catch (const ReportError &e) {
            QVERIFY2(!message.isEmpty(), qPrintable(e.text()));
            QVERIFY2(e.text().startsWith("Template \"t.fr3\", line 1, object \"Deep\": "), qPrintable(e.text()));
            QVERIFY2(e.text().contains(message), qPrintable(e.text()));
            QVERIFY(e.text().size() < 300); // the expression is cut short in the message
        }
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    }

    // A text object's content, its format and its printed text are bounded; tags in the
    // template's own text are left out, a value's are kept.
    void textsAreBoundedAndValuesKept()
    {
        auto prepared = [](const QString &text, const QString &format, const QVariant &value) {
            RowsDataset r(QStringLiteral("R"), {"V"}, [value] { return QList<QVariantList>{{value}}; });
            const QByteArray xml = "<report><band kind=\"MasterData\" dataset=\"R\" height=\"10\"><text name=\"T\" format=\"" +
                                   format.toHtmlEscaped().toUtf8() + "\">" + text.toHtmlEscaped().toUtf8() +
                                   "</text></band></report>";
            return prepareReport(parseTemplate(xml, "t.fr3"), {&r}).pages.value(0).objects.value(0);
        };
        const PreparedObject o = prepared("<b>Name:</b> [<R.\"V\">]", "", QString("<b>x</b>\tand\r\ny"));
        QCOMPARE(o.text, QString("Name: <b>x</b>\tand\r\ny"));
        QCOMPARE(prepared("<b>[<R.\"V\">]</b>", "", 7.5).raw, QVariant(7.5)); // still one typed value

        const QStringList refused = {
            QStringLiteral("object \"T\": its text is 40000 characters long; at most 32767 are allowed"),
            QStringLiteral("object \"T\": its format is 400005 characters long; at most 256 are allowed"),
            QStringLiteral("object \"T\": its text grows to 40006 characters; at most 32767 are allowed"),
        };
        const std::function<void()> attempts[] = {
            [&] { prepared(QString("x").repeated(40000), "", 1); },
            [&] { prepared("[<R.\"V\">]", "date:" + QString("yyyy").repeated(100000), QDateTime::currentDateTime()); },
            [&] { prepared("[<R.\"V\"> + <R.\"V\">]", "", QString("y").repeated(20000) + "abc"); },
        };
        for (int i = 0; i < 3; ++i) {
            QElapsedTimer clock;
            clock.start();
            try {
                attempts[i]();
                QFAIL("no error");
            } catch (const ReportError &e) {
                QVERIFY2(e.text().startsWith("Template \"t.fr3\", line 1, ") && e.text().endsWith(refused[i]), qPrintable(e.text()));
            }
            QVERIFY(clock.elapsed() < 2000);
        }
    }

    // With a page sink no page is kept, and the pages handed on are those prepared whole,
    // once the total is counted by a pass that only lays the pages out.
    void pagesHandedOnAsTheyAreLaidOut()
    {
        Data data;
        data.details = {6, 0, 14, 1, 3};
        const ReportTemplate t = parseTemplate(continuedTemplate());
        const PreparedReport whole = prepareReport(t, {&data.master, &data.detail});
        QVERIFY(whole.pages.size() >= 5);

        PrepareOptions count;
        count.layoutOnly = true;
        count.pageSink = [&](PreparedPage &) { ++count.totalPages; };
        QVERIFY(prepareReport(t, {&data.master, &data.detail}, count).pages.isEmpty());
        QCOMPARE(count.totalPages, whole.pages.size());

        PreparedReport streamed;
        PrepareOptions options;
        options.totalPages = count.totalPages;
        options.pageSink = [&](PreparedPage &page) { streamed.pages << page; };
        QVERIFY(prepareReport(t, {&data.master, &data.detail}, options).pages.isEmpty());
        QCOMPARE(dumpPreparedReport(streamed), dumpPreparedReport(whole));
        QVERIFY(dumpPreparedReport(streamed).contains(QStringLiteral("\"F2/%1\"").arg(whole.pages.size())));

        // Without the total, a text that needs it is laid out without it.
        PreparedReport unknown;
        options.totalPages = 0;
        options.pageSink = [&](PreparedPage &page) { unknown.pages << page; };
        prepareReport(t, {&data.master, &data.detail}, options);
        QVERIFY(dumpPreparedReport(unknown).contains(QStringLiteral("\"F2/\"")));
    }

    // The PDF written page by page as the report is laid out reads as the one written from
    // the prepared pages: the same pages and texts, "Page N of M" right, fonts embedded.
    void streamedPdfReadsAsThePreparedOne()
    {
        Data data;
        data.details = {6, 0, 14, 1, 3};
        Report rep;
        rep.reportTemplate() = parseTemplate(continuedTemplate());
        rep.reportTemplate().title = QStringLiteral("Streamed");
        rep.setDatasets({&data.master, &data.detail});
        QTemporaryDir dir;
        const QString prepared = dir.filePath("prepared.pdf"), streamed = dir.filePath("streamed.pdf");
        rep.prepareReport();
        const int pages = int(rep.preparedReport().pages.size());
        QVERIFY(exportPdf(rep.preparedReport(), prepared));
        const ExportResult r = rep.exportTo(ExportKind::Pdf, streamed);
        QVERIFY2(r, qPrintable(r.error));
        QVERIFY(rep.preparedReport().pages.isEmpty());

        const QString text = readers::pdfText(streamed);
        QCOMPARE(text, readers::pdfText(prepared));
        QVERIFY2(text.contains(QStringLiteral("F1/%1").arg(pages)) && text.contains(QStringLiteral("F%1/%1").arg(pages))
                     && text.contains(QStringLiteral("S %1 of %1").arg(pages)) && text.contains("C cont."),
                 qPrintable(text));
        const QString info = readers::pdfInfo(streamed);
        QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Pages: +%1\n").arg(pages))), qPrintable(info));
        QVERIFY2(info.contains(QRegularExpression("Title: +Streamed\n")), qPrintable(info));
        QProcess fonts;
        fonts.start("pdffonts", {streamed});
        QVERIFY(fonts.waitForFinished());
        const QStringList lines = QString::fromUtf8(fonts.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        QVERIFY2(lines.size() > 2, qPrintable(lines.join('\n'))); // a header of two lines, then the fonts
        for (const QString &line : lines.mid(2))
            QVERIFY2(line.contains(QRegularExpression(" yes +(yes|no) +(yes|no) +\\d+ +\\d+$")), qPrintable(line)); // embedded
    }

    // A stop, a file that cannot be written part way, or data that changed between counting
    // the pages and writing them leaves no file, and an earlier file of that name as it was.
    void streamedExportLeavesTheEarlierFile_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::newRow("stop after some pages") << "stop";
        QTest::newRow("file too large for the disk") << "limit";
        QTest::newRow("folder missing") << "folder";
        QTest::newRow("data changed after the pages were counted") << "changed";
    }
    void streamedExportLeavesTheEarlierFile()
    {
        QFETCH(QString, failure);
        Data data;
        data.details = {400};
        Report rep;
        rep.reportTemplate() = parseTemplate(continuedTemplate());
        rep.setDatasets({&data.master, &data.detail});
        QTemporaryDir dir;
        const QString file = failure == "folder" ? dir.filePath("gone/r.pdf") : dir.filePath("r.pdf");
        if (failure != "folder") {
            QFile earlier(file);
            QVERIFY(earlier.open(QIODevice::WriteOnly));
            earlier.write("earlier export");
        }
        // A stop half way through the pages written (after the pass that counts them).
        std::atomic<int> bands = 0; // asked by the writer's thread as well
        PrepareOptions counting;
        counting.stopRequested = [&] { return ++bands < 0; };
        prepareReport(rep.reportTemplate(), rep.datasets(), counting);
        const int stopAt = bands * 3 / 2;
        bands = 0;
        ExportOptions options;
        options.stopRequested = [&] { return failure == "stop" && ++bands > stopAt; };
        int passes = 0;
        if (failure == "changed")
            rep.onBeforePrepare = [&] {
                if (++passes == 2)
                    data.details << 30;
            };
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        if (failure == "limit") {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit small = saved;
            small.rlim_cur = 20000;
            setrlimit(RLIMIT_FSIZE, &small);
        }
        ExportResult r;
        bool stopped = false;
        try {
            r = rep.exportTo(ExportKind::Pdf, file, options);
        } catch (const ReportStopped &) {
            stopped = true;
        }
        setrlimit(RLIMIT_FSIZE, &saved);
        QCOMPARE(stopped, failure == "stop");
        if (!stopped) {
            QVERIFY(!r.ok);
            QVERIFY2(r.error.startsWith(QStringLiteral("Cannot create file \"%1\".").arg(file)), qPrintable(r.error));
        }
        if (failure == "limit")
            QVERIFY2(r.error.contains(QString::fromLocal8Bit(std::strerror(EFBIG))), qPrintable(r.error));
        if (failure == "changed")
            QVERIFY2(r.error.contains("The measurements changed while the report was written"), qPrintable(r.error));
        if (failure == "folder") {
            QVERIFY(!QFileInfo::exists(file));
            return;
        }
        QFile earlier(file);
        QVERIFY(earlier.open(QIODevice::ReadOnly));
        QCOMPARE(earlier.readAll(), QByteArray("earlier export"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"r.pdf"});
    }

    // A writer in a thread of its own takes the pages in order; what it raises, and its
    // refusal of a page with its reason, come back to the caller.
    void writerInAThreadOfItsOwn()
    {
        struct Writer : PageWriter {
            QStringList *taken;
            int refuseAt, raiseAt;
            Writer(QStringList *t, int refuse, int raise) : taken(t), refuseAt(refuse), raiseAt(raise) {}
            bool addPage(const PreparedPage &page) override
            {
                const QString text = page.objects.value(0).text;
                if (text == QString::number(raiseAt))
                    throw ReportStopped();
                if (text == QString::number(refuseAt))
                    return false;
                *taken << text;
                return true;
            }
            ExportResult finish() override
            {
                return taken->size() == 50 ? ExportResult{} : ExportResult::failure(QStringLiteral("refused"));
            }
        };
        auto page = [](int i) {
            PreparedPage p;
            p.objects.resize(1);
            p.objects[0].text = QString::number(i);
            return p;
        };
        QStringList taken, all;
        for (int i = 0; i < 50; ++i)
            all << QString::number(i);
        auto writer = inWriterThread(std::make_unique<Writer>(&taken, -1, -1));
        for (int i = 0; i < 50; ++i)
            QVERIFY(writer->addPage(page(i)));
        QVERIFY(writer->finish());
        QCOMPARE(taken, all);

        taken.clear();
        writer = inWriterThread(std::make_unique<Writer>(&taken, 20, -1));
        int given = 0;
        while (given < 50 && writer->addPage(page(given)))
            ++given;
        QVERIFY(given < 50);
        QCOMPARE(writer->finish().error, QStringLiteral("refused"));
        QCOMPARE(taken, all.mid(0, 20));

        taken.clear();
        writer = inWriterThread(std::make_unique<Writer>(&taken, -1, 20));
        QVERIFY_THROWS_EXCEPTION(ReportStopped, {
            for (int i = 0; i < 50; ++i)
                writer->addPage(page(i));
            writer->finish();
        });
        writer.reset(); // ends the thread
    }

    void preparedReportSurvivesSaveAndOpen()
    {
        Data data;
        data.details = {30};
        ReportTemplate t = parseTemplate(pageTemplate(band("MasterData", 10, "[<M.\"NAME\">]", "M")
                                                      + band("DetailData", 10, "[<D.\"N\">]", "D")));
        PreparedReport r = prepareReport(t, {&data.master, &data.detail});
        QPicture pic;
        QPainter p(&pic);
        p.drawLine(0, 0, 10, 10);
        p.end();
        r.pages[0].objects[0].picture = pic;
        QTemporaryDir dir;
        const QString file = dir.filePath("r.arvexrep");
        savePreparedReport(r, file);
        const PreparedReport back = loadPreparedReport(file);
        QCOMPARE(dumpPreparedReport(back), dumpPreparedReport(r));
        QCOMPARE(back.pages[0].objects[0].picture.size(), pic.size());
        QCOMPARE(back.pages[0].objects[1].raw, QVariant(QString("A")));

        // A cut file is refused with a message, not read as a shorter report.
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadWrite));
        f.resize(f.size() / 2);
        f.close();
        QVERIFY_THROWS_EXCEPTION(ReportError, loadPreparedReport(file));
    }
};

QTEST_MAIN(TestReportEngine)
#include "tst_reportengine.moc"
