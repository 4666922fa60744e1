// The export writers on hand-built prepared pages: the data grid, the semicolon text, the
// plain text, the Excel workbook and the OpenDocument spreadsheet, each file read back by
// independent readers (python3-xlrd, Python's zipfile, LibreOffice headless).

#include "app/Fonts.h"
#include "lang/AnsiCodePage.h"
#include "report/DataExportWriters.h"
#include "report/DataGrid.h"
#include "report/ExportCsv.h"
#include "report/ExportOds.h"
#include "report/ExportPdf.h"
#include "report/ExportPlainText.h"
#include "report/ExportText.h"
#include "report/ExportXls.h"
#include "report/ExportFilters.h"
#include "report/ReportData.h"
#include "report/ReportEngine.h"
#include "report/ReportTemplate.h"
#include "support/FileReaders.h"
#include "support/RowsDataset.h"
#include "support/ReportFixture.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>

using namespace report;

namespace {

PreparedObject textAt(const QRectF &r, const QString &t, BandKind band = BandKind::DetailData, const QVariant &raw = {})
{
    PreparedObject o;
    o.band = band;
    o.rectMm = r;
    o.text = t;
    o.raw = raw;
    return o;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// The rows the report shows on its data bands, as texts, in order.
QList<QStringList> expectedRows(const QVector<fixture::Object> &objects)
{
    QList<QStringList> rows;
    for (const auto &o : objects) {
        rows << QStringList{o.name};
        for (const auto &r : o.results)
            rows << QStringList{r.when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), QString::number(double(r.ph), 'f', 2),
                                QString::number(double(r.temperature), 'f', 1), r.note};
    }
    return rows;
}

using fixture::RowsDataset;

// A report laid out by the engine from a template whose data bands are set like the shipped
// ones: an object's name over several columns, a label and value pair whose edges differ from
// the result columns, captions reprinted above continued rows, results in three columns, a
// page header and footer; small pages, so that an object's results continue over pages.
struct EngineReport {
    explicit EngineReport(QList<int> counts)
        : details(std::move(counts)), layout(parseTemplate(QByteArrayLiteral(
              "<report language=\"en\"><page width=\"120\" height=\"90\" margins=\"7\"/>"
              "<band kind=\"PageHeader\" height=\"6\"><text name=\"H\" x=\"0\" width=\"100\" height=\"6\">Head</text></band>"
              "<band kind=\"MasterData\" dataset=\"M\" height=\"12\">"
              "<text name=\"Name\" x=\"0\" y=\"0\" width=\"100\" height=\"6\">[&lt;M.\"NAME\"&gt;]</text>"
              "<text name=\"Label\" x=\"0\" y=\"6\" width=\"25\" height=\"6\">Note:</text>"
              "<text name=\"Note\" x=\"25\" y=\"6\" width=\"75\" height=\"6\">[&lt;M.\"NOTE\"&gt;]</text></band>"
              "<band kind=\"ContinuationHeader\" height=\"6\"><text name=\"C\" x=\"0\" width=\"100\" height=\"6\">"
              "[&lt;M.\"NAME\"&gt;] (continued)</text></band>"
              "<band kind=\"DetailHeader\" height=\"5\" reprint=\"true\">"
              "<text name=\"HN\" x=\"20\" width=\"30\" height=\"5\">No.</text>"
              "<text name=\"HP\" x=\"50\" width=\"25\" height=\"5\">pH</text>"
              "<text name=\"HT\" x=\"75\" width=\"25\" height=\"5\">Time</text></band>"
              "<band kind=\"DetailData\" dataset=\"D\" height=\"5\">"
              "<text name=\"N\" x=\"20\" width=\"30\" height=\"5\">[&lt;D.\"N\"&gt;]</text>"
              "<text name=\"P\" x=\"50\" width=\"25\" height=\"5\" format=\"number:#0.00\">[&lt;D.\"PH\"&gt;]</text>"
              "<text name=\"T\" x=\"75\" width=\"25\" height=\"5\" format=\"date:yyyy-MM-dd HH:mm\">[&lt;D.\"AT\"&gt;]</text></band>"
              "<band kind=\"PageFooter\" height=\"6\"><text name=\"F\" x=\"0\" width=\"100\" height=\"6\">Page [Page#]</text></band>"
              "</report>")))
    {
        report = prepareReport(layout, {&master, &detail});
    }

    QList<int> details;
    RowsDataset master{QStringLiteral("M"), {QStringLiteral("NAME"), QStringLiteral("NOTE")}, [this] {
                           QList<QVariantList> rows;
                           for (int i = 0; i < details.size(); ++i)
                               rows << QVariantList{QStringLiteral("Tank %1").arg(i + 1), QStringLiteral("n;%1").arg(i)};
                           return rows;
                       }};
    RowsDataset detail{QStringLiteral("D"), {QStringLiteral("N"), QStringLiteral("PH"), QStringLiteral("AT")}, [this] {
                           QList<QVariantList> rows;
                           for (int i = 0; i < details.value(master.row()); ++i)
                               rows << QVariantList{i + 1, 7.0 + i / 100.0,
                                                    QDateTime(QDate(2024, 3, 31), QTime(1, 0).addSecs(60 * i), Qt::UTC)};
                           return rows;
                       }};
    ReportTemplate layout;
    PreparedReport report;
};

QString cellsOf(const DataGrid &g)
{
    QStringList out;
    for (const DataGridCell &c : g.cells)
        out << QStringLiteral("%1,%2,%3,%4:%5:%6").arg(c.row).arg(c.column).arg(c.rowSpan).arg(c.columnSpan).arg(int(c.type)).arg(c.text);
    return out.join('|');
}

// The files in a folder, hidden ones (a writer's temporary files) included.
QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden);
}

} // namespace

class TestExportWriters : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        arvex::lang::setAnsiCodePage("CP1250");
        arvex::app::registerTahoma();
    }

    void gridLayout_data()
    {
        QTest::addColumn<QVector<PreparedObject>>("objects");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("columns");
        QTest::addColumn<QString>("cells"); // row,col,rowSpan,colSpan:text | ...

        QTest::newRow("edges closer than 0.5 mm merge")
            << QVector<PreparedObject>{textAt({10, 10, 20, 5}, "a"), textAt({30.4, 10, 20, 5}, "b"),
                                       textAt({10.3, 15.2, 20, 5}, "c"), textAt({30, 15.2, 20.3, 5}, "d")}
            << 2 << 2 << "0,0,1,1:a|0,1,1,1:b|1,0,1,1:c|1,1,1,1:d";
        QTest::newRow("edges 0.5 mm apart stay apart")
            << QVector<PreparedObject>{textAt({10, 10, 20, 5}, "a"), textAt({30.5, 10, 20, 5}, "b")}
            << 1 << 2 << "0,0,1,1:a|0,1,1,1:b";
        QTest::newRow("a wide object spans the columns below it")
            << QVector<PreparedObject>{textAt({10, 10, 90, 6}, "name", BandKind::MasterData), textAt({10, 16, 30, 6}, "x"),
                                       textAt({40, 16, 30, 6}, "y"), textAt({70, 16, 30, 6}, "z")}
            << 2 << 3 << "0,0,1,3:name|1,0,1,1:x|1,1,1,1:y|1,2,1,1:z";
        QTest::newRow("a tall object spans rows")
            << QVector<PreparedObject>{textAt({10, 10, 30, 12}, "tall"), textAt({40, 10, 30, 6}, "p"),
                                       textAt({40, 16, 30, 6}, "q")}
            << 2 << 2 << "0,0,2,1:tall|0,1,1,1:p|1,1,1,1:q";
        QTest::newRow("only data bands; gaps leave no empty row or column")
            << QVector<PreparedObject>{textAt({10, 5, 190, 6}, "header", BandKind::PageHeader),
                                       textAt({10, 20, 30, 6}, "x"), textAt({60, 40, 30, 6}, "y"),
                                       textAt({10, 280, 190, 6}, "footer", BandKind::PageFooter)}
            << 2 << 2 << "0,0,1,1:x|1,1,1,1:y";
        QTest::newRow("two objects in one place keep both texts")
            << QVector<PreparedObject>{textAt({10, 10, 30, 6}, "one"), textAt({10, 10, 30, 6}, "two")}
            << 1 << 1 << "0,0,1,1:one two";
    }

    void gridLayout()
    {
        QFETCH(QVector<PreparedObject>, objects);
        QFETCH(int, rows);
        QFETCH(int, columns);
        QFETCH(QString, cells);
        PreparedPage page;
        page.objects = objects;
        const DataGrid g = buildDataGrid(page);
        QCOMPARE(g.rowCount(), rows);
        QCOMPARE(g.columnCount(), columns);
        QStringList got;
        for (const DataGridCell &c : g.cells)
            got << QStringLiteral("%1,%2,%3,%4:%5").arg(c.row).arg(c.column).arg(c.rowSpan).arg(c.columnSpan).arg(c.text);
        QCOMPARE(got.join('|'), cells);
    }

    void cellValues_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVariant>("raw");
        QTest::addColumn<int>("type");
        QTest::addColumn<double>("number");
        QTest::addColumn<int>("decimals");

        using T = DataGridCell::Type;
        QTest::newRow("a float column reads as its decimal") << "7.05" << QVariant(double(7.05f)) << int(T::Number) << 7.05 << 2;
        QTest::newRow("decimal comma") << "21,3" << QVariant(double(21.3f)) << int(T::Number) << 21.3 << 1;
        QTest::newRow("integer") << "17" << QVariant(17) << int(T::Number) << 17.0 << 0;
        QTest::newRow("a double stays as it is") << "0.1" << QVariant(0.1) << int(T::Number) << 0.1 << 1;
        QTest::newRow("number shown otherwise") << "about 7" << QVariant(7.0) << int(T::Number) << 7.0 << -1;
        QTest::newRow("date-time") << "2024-03-31 02:30" << QVariant(QDateTime(QDate(2024, 3, 31), QTime(2, 30), Qt::UTC))
                                   << int(T::DateTime) << 0.0 << -1;
        QTest::newRow("date") << "2024-03-31" << QVariant(QDate(2024, 3, 31)) << int(T::Date) << 0.0 << -1;
        QTest::newRow("mixed text has no raw value") << "7.05 pH" << QVariant() << int(T::Text) << 0.0 << -1;
        QTest::newRow("null value") << "" << QVariant(QMetaType(QMetaType::Double)) << int(T::Text) << 0.0 << -1;
    }

    void cellValues()
    {
        QFETCH(QString, text);
        QFETCH(QVariant, raw);
        QFETCH(int, type);
        QFETCH(double, number);
        QFETCH(int, decimals);
        DataGridCell c;
        setCellValue(c, text, raw);
        QCOMPARE(int(c.type), type);
        QCOMPARE(c.text, text);
        if (c.type == DataGridCell::Type::Number) {
            QCOMPARE(c.number, number); // exact: 7.05, not 7.050000190734863
            QCOMPARE(c.decimals, decimals);
        }
        if (c.type == DataGridCell::Type::DateTime)
            QCOMPARE(c.dateTime.time(), QTime(2, 30)); // the wall clock as stored
    }

    void semicolonCells_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("number"); // the cell carries a number
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QChar>("decimalPoint");
        const QChar dot('.'), comma(',');
        QTest::newRow("bare") << "7.05" << true << "7.05" << dot;
        QTest::newRow("empty") << "" << false << "" << dot;
        QTest::newRow("semicolon quoted") << "a;b" << false << "\"a;b\"" << dot;
        QTest::newRow("quote doubled") << "say \"hi\"" << false << "\"say \"\"hi\"\"\"" << dot;
        QTest::newRow("trailing line break dropped") << "end\r\n" << false << "end" << dot;
        QTest::newRow("breaks and TABs inside become blanks")
            << "two\r\nlines\nand\ra\ttab\u2028end" << false << "two lines and a tab end" << dot;
        QTest::newRow("other control characters left out") << QString("a\x01" "b\x1f" "c") << false << "abc" << dot;
        QTest::newRow("tags of a value kept") << "<b>bold</b>" << false << "<b>bold</b>" << dot;
        QTest::newRow("comma is no separator") << "1,5" << false << "1,5" << dot;
        QTest::newRow("formula") << "=1+1" << false << "'=1+1" << dot;
        QTest::newRow("DDE formula") << "=cmd|' /C calc'!A0" << false << "'=cmd|' /C calc'!A0" << dot;
        QTest::newRow("formula with a semicolon") << "=SUM(1;2)" << false << "\"'=SUM(1;2)\"" << dot;
        QTest::newRow("at sign") << "@SUM(1)" << false << "'@SUM(1)" << dot;
        QTest::newRow("minus before text") << "-x" << false << "'-x" << dot;
        QTest::newRow("plus before text") << "+x" << false << "'+x" << dot;
        QTest::newRow("a formula after a line break") << "\r\n=1+1" << false << " =1+1" << dot;
        QTest::newRow("negative number") << "-2.5" << false << "-2.5" << dot;
        QTest::newRow("signed number") << "+7" << false << "+7" << dot;
        QTest::newRow("decimal comma where it is the separator") << "-6,50" << false << "-6,50" << comma;
        QTest::newRow("a dot where the comma is the separator") << "-2.5" << false << "'-2.5" << comma;
        QTest::newRow("decimal comma where the dot is the separator") << "-6,50" << false << "'-6,50" << dot;
        QTest::newRow("grouped number of a number cell") << "-1 234,5" << true << "-1 234,5" << comma;
        QTest::newRow("grouped digits of a text") << "-1 234,5" << false << "'-1 234,5" << comma;
        QTest::newRow("negative temperature with its unit") << "-1.5 °C" << false << "'-1.5 °C" << dot;
    }

    void semicolonCells()
    {
        QFETCH(QString, text);
        QFETCH(bool, number);
        QFETCH(QString, cell);
        QFETCH(QChar, decimalPoint);
        QCOMPARE(semicolonCell(text, number, decimalPoint), cell);
    }

    // The tidy CSV's fields: numbers in the shortest digits that read back, with the decimal
    // separator asked for and never an exponent; text as stored, quoted where needed and
    // never taken for a formula; separators that cannot be read back refused.
    void tidyCsvFields()
    {
        QCOMPARE(csvNumber(cleanNumber(double(7.05f)), '.'), "7.05");
        QCOMPARE(csvNumber(6.5, ','), "6,5");
        QCOMPARE(csvNumber(-1.5, '.'), "-1.5");
        QCOMPARE(csvNumber(3, '.'), "3");
        QCOMPARE(csvNumber(1e-7, '.'), "0.0000001");
        QVERIFY(csvNumber(1e300, '.').startsWith("1000") && !csvNumber(1e300, '.').contains('e'));
        QCOMPARE(csvNumber(std::nan(""), '.'), "");
        const struct {
            const char *text, *field;
        } texts[] = {{"Tank 1", "Tank 1"},           {"a,b", "\"a,b\""},       {"say \"hi\"", "\"say \"\"hi\"\"\""},
                     {"two\r\nlines", "\"two\r\nlines\""}, {"=1+1", "'=1+1"},       {"@SUM(1)", "'@SUM(1)"},
                     {"-x", "'-x"},                 {"-5", "-5"},             {"a;b", "a;b"}};
        for (const auto &t : texts)
            QCOMPARE(csvTextField(QString::fromUtf8(t.text), ','), QString::fromUtf8(t.field));
        QCOMPARE(csvTextField("a;b", ';'), "\"a;b\"");
        for (const auto &[separator, decimal, good] : {std::tuple{',', '.', true}, {';', ',', true}, {'\t', '.', true},
                                                        {'|', ',', true}, {',', ',', false}, {'a', '.', false},
                                                        {'.', ',', false}, {'"', '.', false}, {'\n', '.', false},
                                                        {',', ';', false}})
            QVERIFY2(csvOptionsProblem(QLatin1Char(separator), QLatin1Char(decimal)).has_value() != good,
                     qPrintable(QStringLiteral("%1 %2").arg(separator).arg(decimal)));
    }

    // The code page of the interface language when it holds every letter, else UTF-8 behind
    // a byte order mark.
    void semicolonFileBytes()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("data.txt");
        const QByteArray twoLines = QByteArray("2024-03-31 02:31:05;6.50;") +
                                    QString::number(double(19.75f), 'f', 1).toLatin1() + ";two lines\r\n";
        QVERIFY(exportSemicolonText(fixture::makeReport(fixture::tricky()), file, {"pl"}));
        QCOMPARE(readAll(file), QByteArray("\"Zbiornik \xB3\xF3""d\x9F; nr 1\";;;\r\n"
                                           "2024-03-31 02:30:05;7.05;21.3;\"say \"\"hi\"\"\"\r\n") +
                                    twoLines + "Tank 2;;;\r\n2024-04-01 02:30:05;8.00;25.0;\r\n");
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"data.txt"}); // nothing left beside it

        // Code page 1252 has no "ł": the whole file in UTF-8.
        QVERIFY(exportSemicolonText(fixture::makeReport(fixture::tricky()), file, {"en"}));
        const QByteArray utf8 = readAll(file);
        QVERIFY(utf8.startsWith("\xEF\xBB\xBF\"Zbiornik " + QString("łódź").toUtf8() + "; nr 1\";;;\r\n"));
        QVERIFY(utf8.contains(twoLines));
        QCOMPARE(textFileBytes("Grüße °C", "de"), QByteArray("Gr\xFC\xDF" "e \xB0" "C"));
        QCOMPARE(textFileBytes("Щ", "ru"), QByteArray("\xD9"));
        QCOMPARE(textFileBytes("Щ", "de"), QByteArray("\xEF\xBB\xBF\xD0\xA9"));
    }

    void semicolonAcrossPages()
    {
        // Rows of later pages follow on; page headers and footers never appear; the object's
        // line has as many fields as a result's.
        QVector<fixture::Object> objects{{"A", {}}};
        for (int i = 0; i < 7; ++i)
            objects[0].results << fixture::Result{QDateTime(QDate(2024, 1, 1), QTime(8, i), Qt::UTC), 7.0f + i / 10.0f, 20, QString()};
        const PreparedReport rep = fixture::makeReport(objects, 3);
        QCOMPARE(rep.pages.size(), 3);
        const QStringList lines = semicolonText(buildDataGrid(rep.pages)).split("\r\n", Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 8);
        QCOMPARE(lines.first(), "A;;;");
        QCOMPARE(lines.last(), "2024-01-01 08:06:00;7.60;20.0;");
    }

    void plainTextLayout()
    {
        QVector<fixture::Object> objects{{"Tank", {}}};
        for (int i = 0; i < 4; ++i)
            objects[0].results << fixture::Result{QDateTime(QDate(2024, 1, 1), QTime(8, i), Qt::UTC), 7.0f, 20, "n"};
        const QString text = plainText(fixture::makeReport(objects, 2));
        const QStringList pages = text.split('\f');
        QCOMPARE(pages.size(), 2);
        QVERIFY(pages[0].startsWith("pH report\r\nDate / pH / °C / Note\r\nTank\r\n"));
        QVERIFY2(pages[0].contains("2024-01-01 08:00:00 7.00 20.0 n\r\n"), qPrintable(pages[0]));
        QVERIFY(pages[1].contains("Page 2\r\n"));
        QVERIFY(!text.contains("\r\n\r\n")); // no empty lines
    }

    void failuresName_data()
    {
        QTest::addColumn<int>("writer");
        QTest::newRow("txt") << 0;
        QTest::newRow("xls") << 1;
        QTest::newRow("ods") << 2;
    }

    void failuresName()
    {
        QFETCH(int, writer);
        auto write = [&](const QString &file) {
            const PreparedReport rep = fixture::makeReport(fixture::tricky());
            return writer == 0 ? exportSemicolonText(rep, file) : writer == 1 ? exportXls(rep, file) : exportOds(rep, file);
        };
        QTemporaryDir dir;
        // A missing folder.
        const QString missing = dir.filePath("no such folder/out.file");
        ExportResult r = write(missing);
        QVERIFY(!r.ok);
        QVERIFY2(r.error.startsWith(QStringLiteral("Cannot create file \"%1\".").arg(missing)), qPrintable(r.error));

        // A full disk: the file size limit stands in for it. The file that was there stays whole.
        const QString file = dir.filePath("out.file");
        QFile old(file);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("earlier export");
        old.close();
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit small = saved;
        small.rlim_cur = 100;
        setrlimit(RLIMIT_FSIZE, &small);
        r = write(file);
        setrlimit(RLIMIT_FSIZE, &saved);
        QVERIFY(!r.ok);
        QVERIFY2(r.error.contains(file), qPrintable(r.error));
        QVERIFY2(r.error.contains(QString::fromLocal8Bit(std::strerror(EFBIG))), qPrintable(r.error)); // the real reason
        QCOMPARE(readAll(file), QByteArray("earlier export"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"out.file"});
    }

    void xlsReadByXlrd()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("data.xls");
        const auto objects = fixture::tricky();
        QVERIFY(exportXls(fixture::makeReport(objects), file));
        QString why;
        const QJsonDocument doc = readers::xlrdRead(file, &why);
        QVERIFY2(!doc.isNull(), qPrintable(why));
        const QJsonArray sheets = doc["sheets"].toArray();
        QCOMPARE(sheets.size(), 1);
        const QJsonObject sheet = sheets[0].toObject();
        QCOMPARE(sheet["name"].toString(), "Measurements");
        QVERIFY(sheet["gridlines"].toBool());
        const QJsonArray cells = sheet["cells"].toArray();
        const QList<QStringList> rows = expectedRows(objects);
        QCOMPARE(cells.size(), rows.size());
        QCOMPARE(sheet["cols"].toInt(), 4);
        int r = 0;
        QJsonArray merged;
        for (const auto &o : objects) {
            const QJsonObject name = cells[r][0].toObject();
            QCOMPARE(name["t"].toString(), "text");
            QCOMPARE(name["v"].toString(), o.name);
            QVERIFY(name["bold"].toBool());
            merged.append(QJsonArray{r, r + 1, 0, 4});
            ++r;
            for (const auto &res : o.results) {
                const QJsonArray row = cells[r].toArray();
                QCOMPARE(row[0]["t"].toString(), "date");
                QCOMPARE(row[0]["v"].toString(), res.when.toString("yyyy-MM-ddTHH:mm:ss"));
                QCOMPARE(row[1]["t"].toString(), "number");
                QCOMPARE(row[1]["v"].toDouble(), QString::number(res.ph).toDouble());
                QCOMPARE(row[2]["t"].toString(), "number");
                QCOMPARE(row[2]["v"].toDouble(), QString::number(res.temperature).toDouble());
                QCOMPARE(row[3]["t"].toString(), "text");
                QCOMPARE(row[3]["v"].toString(), res.note);
                QCOMPARE(row[1]["border"].toArray(), (QJsonArray{1, 1, 1, 1}));
                ++r;
            }
        }
        QCOMPARE(sheet["merged"].toArray(), merged);
    }

    void xlsManyStrings()
    {
        // Enough distinct texts for the string table to go on in CONTINUE records, some of them
        // split inside a text, in one-byte and two-byte form.
        PreparedPage page;
        for (int i = 0; i < 3000; ++i)
            page.objects << textAt(QRectF(10, 10 + i, 30, 1), (i % 3 ? QStringLiteral("text %1 ") : QStringLiteral("łódź %1 ")).arg(i).repeated(3));
        QTemporaryDir dir;
        const QString file = dir.filePath("many.xls");
        QByteArray bytes = xlsFile(buildDataGrid(page));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        QString why;
        const QJsonDocument doc = readers::xlrdRead(file, &why);
        QVERIFY2(!doc.isNull(), qPrintable(why));
        const QJsonArray cells = doc["sheets"][0]["cells"].toArray();
        QCOMPARE(cells.size(), 3000);
        for (int i = 0; i < 3000; i += 7)
            QCOMPARE(cells[i][0]["v"].toString(), (i % 3 ? QStringLiteral("text %1 ") : QStringLiteral("łódź %1 ")).arg(i).repeated(3));
    }

    void xlsAndOdsReadByLibreOffice_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::newRow("xls") << "xls";
        QTest::newRow("ods") << "ods";
    }

    void xlsAndOdsReadByLibreOffice()
    {
        QFETCH(QString, suffix);
        QTemporaryDir dir;
        const QString file = dir.filePath("data." + suffix);
        QVector<fixture::Object> objects = fixture::tricky();
        // Two pages: the .ods has a sheet for each, the .xls one sheet for all.
        const PreparedReport rep = fixture::makeReport(objects, 2);
        QCOMPARE(rep.pages.size(), 2);
        QVERIFY(suffix == "xls" ? exportXls(rep, file) : exportOds(rep, file));
        QDir(dir.path()).mkdir("csv");
        QString why;
        const QStringList csvs = readers::libreOfficeConvert(file, dir.filePath("csv"), "csv", &why);
        QVERIFY2(!csvs.isEmpty(), qPrintable(why));
        QList<QStringList> rows;
        for (const QString &csv : csvs)
            rows += readers::readCsv(csv).rows;
        QCOMPARE(csvs.size(), suffix == "ods" ? 2 : 1);
        const QList<QStringList> expected = expectedRows(objects);
        QCOMPARE(rows.size(), expected.size());
        int row = 0;
        for (const auto &o : objects) {
            QCOMPARE(rows[row++], (QStringList{o.name, "", "", ""})); // merged over the four columns
            for (const auto &res : o.results) {
                // Values as stored: a pH of 7.05 (not 7.050000190734863), 19.75 °C shown as 19.8.
                const QStringList expect{res.when.toString("yyyy-MM-dd HH:mm:ss"), QString::number(res.ph),
                                         QString::number(res.temperature), QString(res.note).remove('\r').remove('\n')};
                QStringList got = rows[row++];
                while (got.size() < 4)
                    got << QString();
                got[3].remove('\n');
                QCOMPARE(got, expect);
            }
        }

        // The cell types as LibreOffice took them: its own flat OpenDocument of the file.
        QDir(dir.path()).mkdir("fods");
        const QStringList fods = readers::libreOfficeConvert(file, dir.filePath("fods"), "fods", &why);
        QVERIFY2(fods.size() == 1, qPrintable(why));
        static const char *code = R"PY(
import sys, xml.dom.minidom as md
doc = md.parse(sys.argv[1])
for t in doc.getElementsByTagName("table:table"):
    for row in t.getElementsByTagName("table:table-row"):
        out = []
        for c in row.getElementsByTagName("table:table-cell"):
            vt = c.getAttribute("office:value-type")
            if vt:
                out.append(vt + "=" + (c.getAttribute("office:date-value") or c.getAttribute("office:value") or
                                       "".join(n.firstChild.data if n.firstChild else "" for n in c.getElementsByTagName("text:p"))))
        if out:
            print("|".join(out))
)PY";
        const readers::ToolRun types = readers::python(QString::fromUtf8(code), {fods.first()});
        QVERIFY2(types.code == 0, qPrintable(types.err));
        const QStringList lines = types.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), expected.size());
        int r = 0;
        for (const auto &o : objects) {
            QCOMPARE(lines[r++], "string=" + o.name);
            for (const auto &res : o.results) {
                QString line = QStringLiteral("date=%1|float=%2|float=%3")
                                   .arg(res.when.toString("yyyy-MM-ddTHH:mm:ss"), QString::number(res.ph),
                                        QString::number(res.temperature));
                if (!res.note.isEmpty())
                    line += "|string=" + QString(res.note).remove("\r\n");
                QCOMPARE(lines[r++], line);
            }
        }
    }

    void pdfReadByPoppler()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("report.pdf");
        const auto objects = fixture::tricky();
        PreparedReport rep = fixture::makeReport(objects, 2);
        rep.pages[1].sizeMm = QSizeF(297, 210); // a landscape page keeps its own size
        QVERIFY(exportPdf(rep, file));
        const QString info = readers::pdfInfo(file);
        QVERIFY2(info.contains(QRegularExpression("Pages:\\s+2\\n")), qPrintable(info));
        QVERIFY2(info.contains(QRegularExpression("Page size:\\s+595(\\.\\d+)? x (841\\.\\d+|842) pts \\(A4\\)")), qPrintable(info));
        QVERIFY2(info.contains("Creator:         " + exportCreatorName()), qPrintable(info));
        QVERIFY2(info.contains("Title:           Measurements"), qPrintable(info));
        const QString sizes = readers::run("pdfinfo", {"-f", "1", "-l", "2", file}).out;
        QVERIFY2(sizes.contains(QRegularExpression("Page    2 size:\\s+(841\\.\\d+|842) x 595(\\.\\d+)? pts")), qPrintable(sizes));
        const QString meta = readers::run("pdfinfo", {"-meta", file}).out;
        QVERIFY2(meta.contains("<rdf:li>" + exportCreatorName() + "</rdf:li>"), qPrintable(meta));

        // Searchable text, in reading order, the Polish letters included.
        const QString text = readers::pdfText(file);
        QStringList order{"pH report", "Zbiornik łódź; nr 1", "2024-03-31 02:30:05", "7.05", "21.3", "say \"hi\"",
                          "Tank 2", "Page 1", "\f", "2024-04-01 02:30:05", "8.00", "End of report"};
        qsizetype at = 0;
        for (const QString &t : order) {
            const qsizetype next = text.indexOf(t, at);
            QVERIFY2(next >= 0, qPrintable(QStringLiteral("\"%1\" not after %2 in:\n%3").arg(t).arg(at).arg(text)));
            at = next + t.size();
        }
        // The first page as a picture, to look at.
        const QString shots = QStringLiteral(ARVEX_BUILD_DIR "/screenshots");
        QDir().mkpath(shots);
        const readers::ToolRun png = readers::run("pdftoppm", {"-png", "-r", "60", "-f", "1", "-l", "1", "-singlefile", file,
                                                               shots + "/export_writers_pdf_page1"});
        QCOMPARE(png.code, 0);
    }

    void odsPackageLayout()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("data.ods");
        QVERIFY(exportOds(fixture::makeReport(fixture::tricky()), file));
        static const char *code = R"PY(
import sys, zipfile, xml.dom.minidom as md
z = zipfile.ZipFile(sys.argv[1])
first = z.infolist()[0]
print(first.filename, first.compress_type, z.read("mimetype").decode())
print(z.testzip())
content = md.parseString(z.read("content.xml"))
print(len(content.getElementsByTagName("table:table")))
types = [c.getAttribute("office:value-type") for c in content.getElementsByTagName("table:table-cell") if c.getAttribute("office:value-type")]
print(" ".join(types))
meta = md.parseString(z.read("meta.xml"))
print(meta.getElementsByTagName("dc:language")[0].firstChild.data)
md.parseString(z.read("styles.xml")); md.parseString(z.read("META-INF/manifest.xml"))
)PY";
        const readers::ToolRun r = readers::python(QString::fromUtf8(code), {file});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        const QStringList lines = r.out.split('\n');
        QCOMPARE(lines[0], "mimetype 0 application/vnd.oasis.opendocument.spreadsheet");
        QCOMPARE(lines[1], "None");
        QCOMPARE(lines[2], "1");
        QCOMPARE(lines[3], "string date float float string date float float string string date float float string");
        QCOMPARE(lines[4], "en");
    }

    // The grid laid out page by page, with its columns taken from the template before the
    // first page, is the grid of all pages at once: the same columns, rows and cells, the
    // captions once per object (not where they are printed again above continued rows), the
    // spans of the name and of the note, on continuation pages too.
    void gridPageByPage()
    {
        EngineReport e({9, 0, 14});
        const QVector<PreparedPage> &pages = e.report.pages;
        QCOMPARE(pages.size(), 3);
        const DataGrid whole = buildDataGrid(pages);
        const QStringList lines = semicolonText(whole).split("\r\n", Qt::SkipEmptyParts);
        // Name and note per object, the captions above an object's results, once.
        QCOMPARE(lines.size(), 3 * 2 + 2 + 9 + 14);
        QCOMPARE(lines.mid(0, 5), (QStringList{"Tank 1;;;;", "Note:;;\"n;0\";;", ";No.;;pH;Time", ";1;;7.00;2024-03-31 01:00",
                                               ";2;;7.01;2024-03-31 01:01"}));
        QCOMPARE(lines.filter("No.").size(), 2);
        QCOMPARE(lines.last(), ";14;;7.13;2024-03-31 01:13");
        QCOMPARE(whole.columnCount(), 5);

        for (const PageSource &source : {PageSource{&e.layout, nullptr}, PageSource{nullptr, &pages}}) {
            DataGridBuilder builder(source);
            QCOMPARE(builder.columnWidthsMm(), whole.columnWidthsMm);
            DataGrid stitched;
            for (const PreparedPage &page : pages) {
                DataGrid part = builder.addPage(page);
                QCOMPARE(part.columnWidthsMm, whole.columnWidthsMm);
                for (DataGridCell &c : part.cells)
                    c.row += stitched.rowCount();
                stitched.rowHeightsMm += part.rowHeightsMm;
                stitched.cells += part.cells;
            }
            QCOMPARE(stitched.rowHeightsMm, whole.rowHeightsMm);
            QCOMPARE(cellsOf(stitched), cellsOf(whole));
            QCOMPARE(builder.startColumns(), (QVector<bool>{true, true, true, true, true}));
        }
    }

    // Each writer given the template and the pages one by one, as the engine lays them out,
    // writes what it writes for all the pages at once, read by the readers of each format.
    void writersTakePagesOneByOne_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("txt") << int(ExportKind::Csv);
        QTest::newRow("xls") << int(ExportKind::Xls);
        QTest::newRow("ods") << int(ExportKind::Ods);
    }

    void writersTakePagesOneByOne()
    {
        QFETCH(int, kind);
        EngineReport e({30, 2, 45});
        QTemporaryDir dir;
        const QString streamed = dir.filePath("streamed.file"), whole = dir.filePath("whole.file");
        const auto k = ExportKind(kind);
        auto writer = openDataExportWriter(k, streamed, {"pl"}, PageSource{&e.layout, nullptr});
        for (const PreparedPage &page : e.report.pages)
            QVERIFY(writer->addPage(page));
        const ExportResult r = writer->finish();
        QVERIFY2(r.ok, qPrintable(r.error));
        QVERIFY(exportReport(e.report, k, whole, {"pl"}));
        QCOMPARE(filesIn(dir.path()), (QStringList{"streamed.file", "whole.file"}));

        // What a reader of the format finds: the rows of the report's data bands, in order.
        QStringList expected;
        for (int o = 0; o < 3; ++o) {
            expected << QStringLiteral("Tank %1").arg(o + 1) << QStringLiteral("Note:|n;%1").arg(o) << "No.|pH|Time";
            for (int i = 0; i < e.details[o]; ++i)
                expected << QStringLiteral("%1|%2").arg(i + 1).arg(
                                k == ExportKind::Csv ? QString::number(7.0 + i / 100.0, 'f', 2) : QString::number(7.0 + i / 100.0));
        }
        QString code;
        if (k == ExportKind::Csv) {
            QCOMPARE(readAll(streamed), readAll(whole));
            code = R"PY(
import sys, csv
rows = list(csv.reader(open(sys.argv[1], encoding="cp1250", newline=""), delimiter=";"))
assert len({len(r) for r in rows}) == 1, rows
for r in rows:
    print("|".join(f for f in r if f)[:80])
)PY";
        } else if (k == ExportKind::Xls) {
            QCOMPARE(readAll(streamed), readAll(whole));
            code = R"PY(
import sys, xlrd
book = xlrd.open_workbook(sys.argv[1])
for sheet in book.sheets():
    for r in range(sheet.nrows):
        out = []
        for c in sheet.row(r):
            if c.ctype == xlrd.XL_CELL_NUMBER:
                out.append("%g" % c.value)
            elif c.ctype == xlrd.XL_CELL_TEXT and c.value:
                out.append(c.value)
        print("|".join(out))
)PY";
        } else {
            code = R"PY(
import sys, zipfile, xml.dom.minidom as md
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
doc = md.parseString(z.read("content.xml"))
for t in doc.getElementsByTagName("table:table"):
    for row in t.getElementsByTagName("table:table-row"):
        out = []
        for c in row.getElementsByTagName("table:table-cell"):
            vt = c.getAttribute("office:value-type")
            if vt == "float":
                v = float(c.getAttribute("office:value"))
                out.append("%g" % v)
            elif vt == "string":
                out.append("".join(n.firstChild.data for n in c.getElementsByTagName("text:p") if n.firstChild))
        if out:
            print("|".join(out))
)PY";
        }
        const readers::ToolRun run = readers::python(code, {streamed});
        QVERIFY2(run.code == 0, qPrintable(run.err));
        QStringList got = run.out.split('\n', Qt::SkipEmptyParts);
        // The date-time column: a date cell in the spreadsheets, a text in the .txt.
        for (QString &line : got)
            line.remove(QRegularExpression("\\|2024-03-31 01:\\d\\d$"));
        QCOMPARE(got, expected);
    }

    // A stop or a failure part way through leaves an earlier file of that name as it was and
    // nothing else, temporary files included; a failure names the file and the system's reason.
    void stopOrFailureInTheMiddle_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("stop");
        for (const auto &[name, kind] : {std::pair{"txt", ExportKind::Csv}, {"xls", ExportKind::Xls}, {"ods", ExportKind::Ods}}) {
            QTest::addRow("%s stopped", name) << int(kind) << true;
            QTest::addRow("%s disk full", name) << int(kind) << false;
        }
    }

    void stopOrFailureInTheMiddle()
    {
        QFETCH(int, kind);
        QFETCH(bool, stop);
        QVector<fixture::Object> objects{{"A", {}}};
        for (int i = 0; i < 4000; ++i)
            objects[0].results << fixture::Result{QDateTime(QDate(2024, 1, 1), QTime(8, 0).addSecs(i), Qt::UTC), 7.0f, 20,
                                                  QStringLiteral("note %1").arg(i)};
        const PreparedReport rep = fixture::makeReport(objects);
        QTemporaryDir dir;
        const QString file = dir.filePath("out.file");
        QFile old(file);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("earlier export");
        old.close();

        int pages = 0;
        ExportOptions options("en", [&] { return stop && pages > 50; });
        auto writer = openDataExportWriter(ExportKind(kind), file, options, PageSource{nullptr, &rep.pages});
        rlimit saved{};
        if (!stop) {
            std::signal(SIGXFSZ, SIG_IGN);
            getrlimit(RLIMIT_FSIZE, &saved);
            rlimit small = saved;
            small.rlim_cur = 32 * 1024;
            setrlimit(RLIMIT_FSIZE, &small);
        }
        bool stopped = false;
        ExportResult r;
        try {
            for (const PreparedPage &page : rep.pages) {
                ++pages;
                if (!writer->addPage(page))
                    break;
            }
            r = writer->finish();
        } catch (const ReportStopped &) {
            stopped = true;
        }
        if (!stop)
            setrlimit(RLIMIT_FSIZE, &saved);
        writer.reset();
        QCOMPARE(stopped, stop);
        if (!stop) {
            QVERIFY(!r.ok);
            QVERIFY2(r.error.startsWith(QStringLiteral("Cannot create file \"%1\".").arg(file)), qPrintable(r.error));
            QVERIFY2(r.error.contains(QString::fromLocal8Bit(std::strerror(EFBIG))), qPrintable(r.error));
        }
        QCOMPARE(readAll(file), QByteArray("earlier export"));
        QCOMPARE(filesIn(dir.path()), QStringList{"out.file"});
    }

    // A workbook goes on in a new worksheet after 65536 rows; a span stays in its sheet.
    void xlsNewSheetAfter65536Rows()
    {
        DataGrid grid;
        grid.columnWidthsMm = {20, 20};
        for (int r = 0; r < 65540; ++r) {
            grid.rowHeightsMm << 5;
            DataGridCell c;
            c.row = r;
            c.type = DataGridCell::Type::Number;
            c.number = r;
            c.rowSpan = r == 65534 ? 4 : 1;
            grid.cells << c;
        }
        QTemporaryDir dir;
        const QString file = dir.filePath("rows.xls");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(xlsFile(grid, "Data"));
        f.close();
        const readers::ToolRun run = readers::python(R"PY(
import sys, xlrd
book = xlrd.open_workbook(sys.argv[1], formatting_info=True)
for s in book.sheets():
    print(s.name, s.nrows, s.cell_value(0, 0), s.cell_value(s.nrows - 1, 0), s.merged_cells)
)PY", {file});
        QVERIFY2(run.code == 0, qPrintable(run.err));
        QCOMPARE(run.out.split('\n', Qt::SkipEmptyParts),
                 (QStringList{"Data 65536 0.0 65535.0 [(65534, 65536, 0, 1)]", "Data 2 4 65536.0 65539.0 []"}));
    }
};

QTEST_MAIN(TestExportWriters)
#include "tst_exportwriters.moc"
