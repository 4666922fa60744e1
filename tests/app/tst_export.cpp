// The two export buttons on a real database filled through the import: the order of their
// steps, their messages, the files they write (read back by independent readers), the text
// file against a golden file, and the headless report and export while the window is open.

#include "app/ErrorDisplay.h"
#include "app/Forms.h"
#include "app/MainDivIV.h"
#include "app/dialogs/FormStorage.h"
#include "app/dialogs/UnInfo.h"
#include "lang/LangFlagsCombo.h"
#include "lang/LangMan.h"
#include "lang/AnsiCodePage.h"
#include "meter/download/MeterImport.h"
#include "meter/link/MeterProtocol.h"
#include "report/MeasurementReport.h"
#include "store/MainStore.h"
#include "support/FileReaders.h"
#include "support/ProgramFolder.h"
#include "support/TestDatabase.h"

#include <QFileDialog>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <map>
#include <memory>

using namespace arvex;

namespace {

// Objects 0 to 2 of the meter with their results, stored through the import.
void importMeter(const QString &databaseFile)
{
    store::MainStore s;
    s.openDatabase(databaseFile);
    const QList<QByteArray> names{"RIVER", "LAKE", "WELL"};
    std::map<QByteArray, QByteArray> replies;
    QList<QByteArray> objects;
    for (int n = 0; n < names.size(); ++n) {
        objects << meter::EncodeObject(n, names[n]);
        QByteArray reply;
        for (int k = 0; k < 2 + n; ++k)
            reply += meter::EncodeResult(7, QDateTime(QDate(2024, 3, 30).addDays(k), QTime(2, 30 + k, 5)),
                                         quint16(650 + 25 * k + n), meter::temperatureWord(18.5 + k));
        replies[meter::ResultsCommand(n)] = reply + "*";
    }
    meter::MeterImport import(s.FDConnection1, s.FDSP_AddObiektTemp, s.FDSP_AddWynik);
    const meter::ImportOutcome outcome =
        import.ImportObjects(objects, [&](const QByteArray &command, int) { return replies[command]; });
    if (!outcome.completed || outcome.stored != 9)
        qFatal("the import stored %d results", outcome.stored);
}

// Texts that test the text file's rules: a ";", a double quote, two lines, Polish letters; the
// meter's identity and last download as a download leaves them.
const char *const MarkSql =
    "update OBIEKTY set REZI2 = 1, NAZWA_LONG = 'Staw \"Łódź\"; nr 1', "
    "OPIS = 'first line' || ascii_char(13) || ascii_char(10) || 'second line' where NAZWA_DEV = 'RIVER';"
    "update OBIEKTY set REZI2 = 1, NAZWA_LONG = 'Well' where NAZWA_DEV = 'WELL';"
    "update WYNIKI set REZI1 = 1;"
    "update WYNIKI set REZI1 = 0 where DATACZAS > '2024-04-01 00:00:00';"
    "update ARVEXDEVICES set SERIAL_NO = 'PH230118', FIRMWARE = '1.07', DATA_LASTSYNCHRO = '2024-03-31 09:15:00',"
    " NAZWAPC = 'LAB-PC' where IDDEV = 17;"
    "commit;";

void copyProgramFiles(const QString &folder)
{
    const QDir app(TestDatabase::appDir());
    for (const QString &f : app.entryList({"*.fr3", "*.lng"}, QDir::Files)) {
        QFile::remove(folder + "/" + f);
        QFile::copy(app.filePath(f), folder + "/" + f);
    }
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestExport : public QObject {
    Q_OBJECT

    QStringList errors;
    QStringList messages;  // texts of the information window
    QStringList dialogs;   // object names of the save dialogs shown
    std::unique_ptr<TestDatabase> db;
    TMainDivIVForm *w = nullptr;

    void start(bool marked = true)
    {
        db = std::make_unique<TestDatabase>();
        importMeter(db->path());
        if (marked)
            db->isql(MarkSql);
        copyProgramFiles(db->folder());
        arvex::app::createForms();
        w = MainDivIVForm;
        w->setProgramFolderOverride(db->folder());
        w->JvFormStorage1->setFileName(db->folder() + "/Arvex.cfp");
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QVERIFY2(w->startupCompleted(), qPrintable(errors.join('\n')));
    }

    // The user's next choice in a save dialog: a file name (empty: cancel) and a type index.
    void answerSave(const QString &fileName, int type = 1)
    {
        auto *t = new QTimer(this);
        t->setInterval(5);
        connect(t, &QTimer::timeout, this, [this, t, fileName, type] {
            QFileDialog *d = nullptr;
            for (QFileDialog *candidate : {w->dlgSavePDF, w->dlgSaveExport})
                if (candidate && candidate->isVisible())
                    d = candidate;
            if (!d)
                return;
            t->stop();
            t->deleteLater();
            dialogs << d->objectName();
            if (fileName.isEmpty()) {
                d->reject();
                return;
            }
            d->selectNameFilter(d->nameFilters().value(type - 1));
            emit d->filterSelected(d->selectedNameFilter());
            d->setDirectory(QFileInfo(fileName).absolutePath());
            d->selectFile(QFileInfo(fileName).fileName());
            if (auto *edit = d->findChild<QLineEdit *>("fileNameEdit"))
                edit->setText(QFileInfo(fileName).fileName()); // as typed by the user
            QMetaObject::invokeMethod(d, "accept");
        });
        t->start();
    }
    // Closes the information window whenever it shows, as a user would.
    void watchMessages()
    {
        auto *t = new QTimer(this);
        t->setInterval(5);
        connect(t, &QTimer::timeout, this, [this] {
            if (InfoForm && InfoForm->isVisible()) {
                messages << InfoForm->Label2->text();
                InfoForm->BitBtn1->click();
            }
        });
        t->start();
    }
    QString file(const QString &name) const { return db->folder() + "/" + name; }
    void chooseLanguage(const QString &code)
    {
        for (int i = 0; i < w->LangManEngine1->languageCount(); ++i)
            if (w->LangManEngine1->GetISOCode(i).startsWith(code)) {
                w->LangFlagsCombo1->setCurrentIndex(i);
                emit w->LangFlagsCombo1->activated(i);
                return;
            }
        QFAIL("language not found");
    }

private slots:
    void initTestCase()
    {
        TestDatabase::useBuildEngine();
        arvex::app::setErrorHandler([this](QWidget *, const QString &text) { errors << text; });
        arvex::lang::setAnsiCodePage("CP1250");
        watchMessages();
    }
    void init()
    {
        errors.clear();
        messages.clear();
        dialogs.clear();
    }
    void cleanup()
    {
        arvex::app::destroyForms();
        w = nullptr;
        db.reset();
    }

    // What "Export data" does for each type, office flags and marks.
    void exportDataSteps_data()
    {
        QTest::addColumn<bool>("marked");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("excel");
        QTest::addColumn<bool>("calc");
        QTest::addColumn<QString>("message"); // empty: the file is written
        QTest::newRow("text file without office programs") << true << 3 << false << false << "";
        QTest::newRow("workbook with Excel") << true << 1 << true << false << "";
        QTest::newRow("workbook without Excel") << true << 1 << false << true << "Microsoft Office Excel not installed";
        QTest::newRow("spreadsheet with Calc") << true << 2 << false << true << "";
        QTest::newRow("spreadsheet without Calc") << true << 2 << true << false << "Open Office Calc  not installed";
        QTest::newRow("nothing marked, Excel missing: the count first") << false << 1 << false << false << "No objects to report";
        QTest::newRow("nothing marked, text file") << false << 3 << true << true << "No objects to report";
    }
    void exportDataSteps()
    {
        QFETCH(bool, marked);
        QFETCH(int, type);
        QFETCH(bool, excel);
        QFETCH(bool, calc);
        QFETCH(QString, message);
        start(marked);
        w->IsExcelExport = excel;
        w->IsOpenOffExport = calc;
        static const char *const suffix[] = {"xls", "ods", "txt"};
        const QString out = file(QStringLiteral("data.") + suffix[type - 1]);
        answerSave(out, type);
        w->btnExportXLS->click();
        QCOMPARE(dialogs, QStringList{"dlgSaveExport"});
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
        QCOMPARE(messages, message.isEmpty() ? QStringList() : QStringList{message});
        QCOMPARE(QFileInfo::exists(out), message.isEmpty());
        // Only the chosen file: nothing half-written beside it.
        QCOMPARE(QDir(db->folder()).entryList({"data*"}, QDir::Files), message.isEmpty() ? QStringList{QFileInfo(out).fileName()} : QStringList());
    }

    // A typed extension of one of the three types chooses the type, whatever the filter; a
    // name without one gets the filter's type and extension.
    void typedExtensionChoosesTheType_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("filter");
        QTest::addColumn<bool>("calc");
        QTest::addColumn<QString>("written"); // empty: refused with the message below
        QTest::addColumn<QString>("kind");
        QTest::newRow(".ods under the Excel filter") << "data.ods" << 1 << true << "data.ods" << "ods";
        QTest::newRow(".XLS under the Calc filter") << "data.XLS" << 2 << true << "data.XLS" << "xls";
        QTest::newRow(".txt under the Excel filter") << "data.txt" << 1 << true << "data.txt" << "txt";
        QTest::newRow("no extension, Calc filter") << "data" << 2 << true << "data.ods" << "ods";
        QTest::newRow("trailing dot, Excel filter") << "data." << 1 << true << "data.xls" << "xls";
        QTest::newRow("unknown extension, text filter") << "data.2024" << 3 << true << "data.2024.txt" << "txt";
        QTest::newRow(".ods without Calc") << "data.ods" << 1 << false << "" << "Open Office Calc  not installed";
    }
    void typedExtensionChoosesTheType()
    {
        QFETCH(QString, typed);
        QFETCH(int, filter);
        QFETCH(bool, calc);
        QFETCH(QString, written);
        QFETCH(QString, kind);
        start();
        w->IsExcelExport = true;
        w->IsOpenOffExport = calc;
        answerSave(file(typed), filter);
        w->btnExportXLS->click();
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
        const QStringList files = QDir(db->folder()).entryList({"data*"}, QDir::Files);
        if (written.isEmpty()) {
            QCOMPARE(messages, QStringList{kind});
            QVERIFY(files.isEmpty());
            return;
        }
        QVERIFY(messages.isEmpty());
        QCOMPARE(files, QStringList{written});
        const QByteArray content = readAll(file(written));
        const QString found = content.startsWith("\xD0\xCF\x11\xE0")                                              ? "xls"
                              : content.startsWith("PK") && content.contains("application/vnd.oasis.opendocument.spreadsheet") ? "ods"
                              : content.contains("RIVER")                                                           ? "txt"
                                                                                                                      : "?";
        QCOMPARE(found, kind);
        // The dialog offers the name and the type it wrote next time.
        QCOMPARE(w->dlgSaveExport->selectedNameFilter(), w->dlgSaveExport->nameFilters().value(QString("xls ods txt").split(' ').indexOf(kind)));
    }

    void cancelledDialogsTouchNothing()
    {
        start();
        for (QPushButton *b : {w->btnExportPDF, w->btnExportXLS}) {
            answerSave(QString());
            b->click();
        }
        QCOMPARE(dialogs, (QStringList{"dlgSavePDF", "dlgSaveExport"}));
        QVERIFY(!w->measurementReport->objects().isActive()); // the template was never loaded
        QVERIFY(messages.isEmpty() && errors.isEmpty());
    }

    void pdfWithoutMarkedObjects()
    {
        start(false);
        const QString out = file("empty.pdf");
        answerSave(out);
        w->btnExportPDF->click();
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
        QVERIFY(messages.isEmpty());
        QVERIFY2(readers::pdfInfo(out).contains(QRegularExpression("Pages:\\s+1\\n")), qPrintable(readers::pdfInfo(out)));
    }

    void pdfOfMarkedObjects()
    {
        start();
        const QString out = file("report"); // typed without an extension
        answerSave(out);
        w->btnExportPDF->click();
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
        QVERIFY(QFileInfo::exists(out + ".pdf"));
        const QString text = readers::pdfText(out + ".pdf");
        for (const char *t : {"pH measurement report", "RIVER", "Staw \"Łódź\"; nr 1", "2024-03-30", "02:30:04", "6.50", "WELL"})
            QVERIFY2(text.contains(QString::fromUtf8(t)), qPrintable(QString::fromUtf8(t) + " not in\n" + text));
        QVERIFY(!text.contains("LAKE")); // not marked
        QDir().mkpath(ARVEX_BUILD_DIR "/screenshots");
        QCOMPARE(readers::run("pdftoppm", {"-png", "-r", "70", "-f", "1", "-l", "1", "-singlefile", out + ".pdf",
                                           ARVEX_BUILD_DIR "/screenshots/export_pdf_page1"}).code, 0);
    }

    void textFileAgainstGolden()
    {
        start();
        const QString out = file("golden.txt");
        answerSave(out, 3);
        w->btnExportXLS->click();
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
        // English: code page 1252 lacks the "Ł" of a name, so the file is UTF-8 with its mark.
        const QByteArray golden = readAll(ARVEX_SOURCE_DIR "/tests/app/golden/export_en_utf8.txt");
        QVERIFY(!golden.isEmpty());
        QCOMPARE(readAll(out), golden);
    }

    void exportTwiceOverwritesAndFollowsLanguage()
    {
        start();
        const QString out = file("twice.txt");
        answerSave(out, 3);
        w->btnExportXLS->click();
        const QByteArray english = readAll(out);
        QVERIFY(english.contains("Name in meter:"));
        chooseLanguage("pl");
        answerSave(out, 3);
        w->btnExportXLS->click();
        QCOMPARE(dialogs, (QStringList{"dlgSaveExport", "dlgSaveExport"})); // no question in between
        const QByteArray polish = readAll(out);
        QVERIFY(!polish.contains("Name in meter:"));
        QVERIFY(polish != english);
        // Polish: code page 1250 holds every letter.
        QVERIFY(english.startsWith("\xEF\xBB\xBF"));
        QVERIFY2(!polish.startsWith("\xEF\xBB\xBF") && polish.contains("Staw \"\"\xA3\xF3""d\x9F\"\""), polish.constData());
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
        chooseLanguage("en");
    }

    void missingTemplateEndsTheExport()
    {
        start();
        QFile::remove(file("ArvexPHrep_enT.fr3"));
        const QString out = file("none.txt");
        answerSave(out, 3);
        w->btnExportXLS->click();
        answerSave(file("none.pdf"));
        w->btnExportPDF->click();
        QCOMPARE(errors.size(), 2);
        QVERIFY2(errors[0].startsWith(QStringLiteral("Cannot open file \"%1\"").arg(QDir::toNativeSeparators(file("ArvexPHrep_enT.fr3")))),
                 qPrintable(errors[0]));
        QVERIFY(messages.isEmpty());
        QVERIFY(!QFileInfo::exists(out) && !QFileInfo::exists(file("none.pdf")));
        errors.clear();
    }

    void headlessWhileTheWindowIsOpen()
    {
        ProgramFolder pf;
        copyProgramFiles(pf.path());
        importMeter(pf.database());
        arvex::app::createForms();
        w = MainDivIVForm;
        w->setProgramFolderOverride(pf.path());
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QVERIFY(w->startupCompleted());

        auto cli = [&](const QStringList &args) {
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.remove("FIREBIRD");
            env.remove("QT_QPA_PLATFORM");
            p.setProcessEnvironment(env);
            p.start(pf.cli(), args);
            p.waitForFinished(120000);
            return std::make_tuple(p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError()));
        };
        // Nothing marked: the data export refuses, the PDF is written.
        auto [rc1, out1, err1] = cli({"export", pf.file("none.txt")});
        QCOMPARE(rc1, 4);
        // The reason, then Qt's own remarks (shown since the command failed).
        QVERIFY2(err1.split('\n').contains("No objects to report"), qPrintable(err1));
        QVERIFY(!QFileInfo::exists(pf.file("none.txt")));
        auto [rc2, out2, err2] = cli({"report", "--pdf", pf.file("none.pdf")});
        QCOMPARE(rc2, 4);
        QVERIFY(QFileInfo::exists(pf.file("none.pdf")));

        pf.isql(MarkSql);
        for (const char *name : {"data.xls", "data.ods", "data.txt"}) {
            auto [rc, out, err] = cli({"export", pf.file(name)});
            QVERIFY2(rc == 0, qPrintable(err));
            QCOMPARE(out.trimmed(), "Written: " + pf.file(name));
        }
        QString why;
        const QJsonDocument xls = readers::xlrdRead(pf.file("data.xls"), &why);
        QVERIFY2(!xls.isNull(), qPrintable(why));
        // Each object's block says what its columns are, and pH and temperature under those
        // captions are number cells: 6.50 and 18.5 of RIVER's first result, 6.77 of WELL's last.
        {
            const QJsonArray rows = xls["sheets"][0]["cells"].toArray();
            QList<double> ph, temperature;
            int captions = 0, phColumn = -1, temperatureColumn = -1;
            for (const QJsonValue &row : rows) {
                const QJsonArray cells = row.toArray();
                for (int c = 0; c < cells.size(); ++c) {
                    const QJsonObject cell = cells[c].toObject();
                    if (cell["v"] == "pH")
                        phColumn = c, ++captions;
                    else if (cell["v"] == QString::fromUtf8("Temperature (°C)"))
                        temperatureColumn = c;
                    else if (c == phColumn && cell["t"] == "number")
                        ph << cell["v"].toDouble();
                    else if (c == temperatureColumn && cell["t"] == "number")
                        temperature << cell["v"].toDouble();
                }
            }
            QCOMPARE(captions, 2);
            QCOMPARE(ph, (QList<double>{6.50, 6.75, 6.52, 6.77}));
            QCOMPARE(temperature, (QList<double>{18.5, 19.5, 18.5, 19.5}));
        }
        // The text file, read by Python's csv: the same number of fields on every line.
        const readers::ToolRun fields = readers::python(
            "import csv, sys\n"
            "rows = list(csv.reader(open(sys.argv[1], encoding='utf-8-sig', newline=''), delimiter=';'))\n"
            "print(len(rows), sorted({len(r) for r in rows}))\n",
            {pf.file("data.txt")});
        QCOMPARE(fields.out.trimmed(), "20 [6]");
        // The workbook as LibreOffice shows it, to look at: converted to PDF, its first page as PNG.
        QDir(pf.path()).mkdir("lo");
        const QStringList lo = readers::libreOfficeConvert(pf.file("data.xls"), pf.file("lo"), "pdf", &why);
        QVERIFY2(lo.size() == 1, qPrintable(why));
        QDir().mkpath(ARVEX_BUILD_DIR "/screenshots");
        QCOMPARE(readers::run("pdftoppm", {"-png", "-r", "70", "-f", "1", "-l", "1", "-singlefile", lo.first(),
                                           ARVEX_BUILD_DIR "/screenshots/export_xls_libreoffice"}).code, 0);
        auto [rc3, out3, err3] = cli({"report", "--pdf", pf.file("report.pdf")});
        QVERIFY2(rc3 == 0, qPrintable(err3));
        QVERIFY(readers::pdfText(pf.file("report.pdf")).contains("RIVER"));

        // The tidy CSV: one row per result, read by Python's csv with the types a program
        // expects, by default and with a decimal comma; LibreOffice takes the same types.
        pf.isql("update ARVEXDEVICES set SERIAL_NO = 'SN-0042' where IDDEV = 17; commit;");
        static const char *readCsv = R"PY(
import csv, sys, datetime
path, sep, dec = sys.argv[1], sys.argv[2], sys.argv[3]
num = lambda s: float(s.replace(dec, "."))
with open(path, encoding="utf-8", newline="") as f:
    rows = list(csv.reader(f, delimiter=sep))
print("|".join(rows[0]))
for r in rows[1:]:
    print("|".join([r[0], str(int(r[1])), r[2], r[3], datetime.datetime.fromisoformat(r[4]).isoformat(), repr(num(r[5])), repr(num(r[6]))]))
)PY";
        const QString tidyRows = QString::fromUtf8(
            "Meter serial|Object|Meter name|Own name|Date and time|pH|Temperature (°C)\n"
            "SN-0042|0|RIVER|Staw \"Łódź\"; nr 1|2024-03-30T02:30:04|6.5|18.5\n"
            "SN-0042|0|RIVER|Staw \"Łódź\"; nr 1|2024-03-31T02:31:04|6.75|19.5\n"
            "SN-0042|2|WELL|Well|2024-03-30T02:30:04|6.52|18.5\n"
            "SN-0042|2|WELL|Well|2024-03-31T02:31:04|6.77|19.5\n");
        const struct {
            QStringList options;
            const char *separator, *decimal;
        } tidy[] = {{{}, ",", "."}, {{"--decimal", ","}, ";", ","}, {{"--separator=tab"}, "\t", "."}};
        for (const auto &t : tidy) {
            auto [rc, out, err] = cli(QStringList{"export", pf.file("data.csv")} + t.options);
            QVERIFY2(rc == 0, qPrintable(err));
            const readers::ToolRun read = readers::python(readCsv, {pf.file("data.csv"), t.separator, t.decimal});
            QVERIFY2(read.code == 0, qPrintable(read.err));
            QCOMPARE(read.out, tidyRows);
        }
        cli({"export", pf.file("data.csv")});
        QVERIFY(!readAll(pf.file("data.csv")).startsWith("\xEF\xBB\xBF"));
        QDir(pf.path()).mkdir("csv");
        const QStringList fods = readers::libreOfficeConvert(pf.file("data.csv"), pf.file("csv"), "fods", &why,
                                                             "Text - txt - csv (StarCalc):44,34,76,1,,1033,false,true");
        QVERIFY2(fods.size() == 1, qPrintable(why));
        static const char *types = R"PY(
import sys, xml.dom.minidom as md
doc = md.parse(sys.argv[1])
for row in doc.getElementsByTagName("table:table-row"):
    out = [c.getAttribute("office:value-type") for c in row.getElementsByTagName("table:table-cell") if c.getAttribute("office:value-type")]
    if out:
        print(" ".join(out))
)PY";
        const readers::ToolRun calc = readers::python(types, {fods.first()});
        QCOMPARE(calc.out.split('\n', Qt::SkipEmptyParts),
                 QStringList{"string string string string string string string"} +
                     QStringList(4, "string float string string date float float"));
        // Options that cannot be used: for another type, one separator for both, a long one.
        for (const QStringList &bad : {QStringList{"export", pf.file("data.txt"), "--separator", ";"},
                                       QStringList{"export", pf.file("data.csv"), "--separator", ",", "--decimal", ","},
                                       QStringList{"export", pf.file("data.csv"), "--separator", "::"}}) {
            auto [rc, out, err] = cli(bad);
            QCOMPARE(rc, 1);
            QVERIFY(!err.isEmpty());
        }

        // Failures: a type it cannot write, a folder that is missing, a missing template.
        QCOMPARE(std::get<0>(cli({"export", pf.file("data.docx")})), 1);
        auto [rc4, out4, err4] = cli({"export", pf.file("no folder/data.txt")});
        QCOMPARE(rc4, 1);
        QVERIFY2(err4.contains(pf.file("no folder/data.txt")), qPrintable(err4));
        QFile::remove(pf.file("ArvexPHrep_enT.fr3"));
        auto [rc5, out5, err5] = cli({"report", "--pdf", pf.file("x.pdf")});
        QCOMPARE(rc5, 1);
        QVERIFY2(err5.contains("Cannot open file"), qPrintable(err5));
        QVERIFY(cli({"--help"}) != std::make_tuple(0, QString(), QString()));
        QVERIFY(std::get<1>(cli({"--help"})).contains("arvex-ph-cli export FILE"));
        // The window still works on the database.
        w->RefreshObjects();
        QVERIFY(errors.isEmpty());
    }
};

QTEST_MAIN(TestExport)
#include "tst_export.moc"
