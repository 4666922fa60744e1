// The report and export commands as a script and a hostile world meet them: broken and hostile
// templates, SIGINT and SIGTERM early and late, names that must come out of the text file as
// stored, a full disk and too little memory. Whatever happens, the command ends within seconds
// with a message that names what and where, and an earlier file of the chosen name is left as
// it was, with nothing beside it.

#include "lang/AnsiCodePage.h"
#include "meter/download/MeterImport.h"
#include "meter/link/MeterProtocol.h"
#include "store/MainStore.h"
#include "support/FileReaders.h"
#include "support/ProgramFolder.h"
#include "support/TestDatabase.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

using namespace arvex;

namespace {

struct Run {
    int code = -1;
    QString out, err;
    qint64 ms = 0;
};

QProcessEnvironment cliEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("FIREBIRD"); // the command finds its own engine folder
    return env;
}

Run runCli(const QString &program, const QStringList &args, const std::function<void()> &childSetup = {})
{
    QProcess p;
    p.setProcessEnvironment(cliEnvironment());
    if (childSetup)
        p.setChildProcessModifier(childSetup);
    QElapsedTimer clock;
    clock.start();
    p.start(program, args);
    if (!p.waitForFinished(120000))
        p.kill();
    // Standard error without Qt's own notes (a missing XDG_RUNTIME_DIR).
    QStringList err = QString::fromUtf8(p.readAllStandardError()).split('\n');
    err.removeIf([](const QString &line) { return line.startsWith("QStandardPaths: "); });
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            err.join('\n'), clock.elapsed()};
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// A program folder with the built templates and languages, and `objects` objects of the meter
// stored through the import, each with `results` results, all of them marked.
struct Folder : ProgramFolder {
    explicit Folder(int objects, int results = 1)
    {
        for (const QString &f : QDir(TestDatabase::appDir()).entryList({"*.fr3"}, QDir::Files))
            QFile::copy(TestDatabase::appDir() + "/" + f, file(f));
        store::MainStore s;
        s.openDatabase(database());
        QList<QByteArray> records;
        std::map<QByteArray, QByteArray> replies;
        for (int n = 0; n < objects; ++n) {
            records << meter::EncodeObject(n, "OBJ " + QByteArray::number(n));
            replies[meter::ResultsCommand(n)] =
                meter::EncodeResult(7, QDateTime(QDate(2024, 3, 30), QTime(8, 0)), quint16(650 + n), meter::temperatureWord(18.5)) + "*";
        }
        meter::MeterImport import(s.FDConnection1, s.FDSP_AddObiektTemp, s.FDSP_AddWynik);
        if (!import.ImportObjects(records, [&](const QByteArray &command, int) { return replies[command]; }).completed)
            qFatal("the import failed");
        // The further results of each object, one a minute after the first.
        if (results > 1)
            isql(QStringLiteral("set term ^;"
                                "execute block as declare i integer; declare o integer; begin "
                                "for select IDOB from OBIEKTY into :o do begin i = 1; "
                                "while (i < %1) do begin "
                                "insert into WYNIKI (IDOB, DATACZAS, DANE1, DANE2, DANE3, DANE4, REZI1) "
                                "values (:o, dateadd(:i minute to timestamp '2024-03-30 08:00:00'), "
                                "6.5 + mod(:i, 100) / 100.0, 18.5, 7, 0, 1); i = i + 1; end end end^"
                                "set term ;^ commit;")
                     .arg(results));
        isql("update OBIEKTY set REZI2 = 1; update WYNIKI set REZI1 = 1; commit;");
    }
    QString templateFile() const { return file("ArvexPHrep_enT.fr3"); }
    // The English template as built with `from` replaced by `to`; "whole" for `from` writes
    // `to` as the whole template, "FIFO" makes the template a named pipe.
    void changeTemplate(const QByteArray &from, const QByteArray &to) const
    {
        QFile::remove(templateFile());
        if (from == "FIFO") {
            if (::mkfifo(QFile::encodeName(templateFile()).constData(), 0600) != 0)
                qFatal("no FIFO");
            return;
        }
        QByteArray t = from == "whole" ? to : readAll(TestDatabase::appDir() + "/ArvexPHrep_enT.fr3");
        if (from != "whole" && !t.contains(from))
            qFatal("the template holds no %s", from.constData());
        if (from != "whole")
            t.replace(from, to);
        writeFile(templateFile(), t);
    }
    Run cli(const QStringList &args, const std::function<void()> &childSetup = {}) const
    {
        return runCli(ProgramFolder::cli(), args, childSetup);
    }
    QStringList filesBeside(const QString &name) const
    {
        return QDir(path()).entryList({QFileInfo(name).fileName() + "*"}, QDir::Files | QDir::Hidden);
    }
};

// The signals a process holds blocked and catches, from /proc.
bool signalIn(qint64 pid, const char *field, int signal)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return (line.mid(qstrlen(field)).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1;
    return false;
}

// The largest address space a run of the command took (kB), read from /proc while it runs.
qint64 peakAddressSpaceKb(const QString &program, const QStringList &args)
{
    QProcess p;
    p.setProcessEnvironment(cliEnvironment());
    p.start(program, args);
    p.waitForStarted();
    qint64 peak = 0;
    const QString status = QStringLiteral("/proc/%1/status").arg(p.processId());
    while (!p.waitForFinished(2)) {
        QFile f(status);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : f.readAll().split('\n'))
            if (line.startsWith("VmPeak:"))
                peak = std::max(peak, line.mid(7).trimmed().split(' ').value(0).toLongLong());
    }
    return p.exitCode() == 0 ? peak : -1;
}

// CPU time a running process has used, from /proc (user and system, in ms).
qint64 cpuMs(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toLongLong() + fields.value(12).toLongLong()) * 1000 / ::sysconf(_SC_CLK_TCK);
}

// CPU time of the children that ended so far (ms).
qint64 childrenCpuMs()
{
    rusage u{};
    ::getrusage(RUSAGE_CHILDREN, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000;
}

// Names a lab or a hostile user may give objects, with the cell the text file must hold for
// each, and how LibreOffice opening that file with ";" must show it: a text, or a number.
// Where the decimal separator is a comma, "-2.5" is no number, so it is written as text.
struct Name {
    QString stored;
    QString cell;
    QVariant inCalc; // QString: a text cell; double: a number cell
};
QList<Name> names(bool decimalComma = false)
{
    QList<Name> list{
        {"Łódź Żółć", "Łódź Żółć", "Łódź Żółć"},
        {"Щёлково", "Щёлково", "Щёлково"},
        {"תל אביב", "תל אביב", "תל אביב"},
        {"sample 🧪", "sample 🧪", "sample 🧪"},
        {"<b>x</b>", "<b>x</b>", "<b>x</b>"},
        {"a\tb", "a b", "a b"},
        {"line 1\r\nline 2", "line 1 line 2", "line 1 line 2"},
        {"=1+1", "'=1+1", "'=1+1"},
        {"=cmd|' /C calc'!A0", "'=cmd|' /C calc'!A0", "'=cmd|' /C calc'!A0"},
        {"-2.5", "-2.5", -2.5},
        {"+7", "+7", 7.0},
        {"@SUM(1)", "'@SUM(1)", "'@SUM(1)"},
    };
    if (decimalComma)
        list[9] = {"-2.5", "'-2.5", "'-2.5"};
    return list;
}

// A string as an SQL literal: quotes doubled, control characters through ascii_char.
QString sqlText(const QString &text)
{
    QString out = "'";
    for (QChar c : text) {
        if (c == '\'')
            out += "''";
        else if (c.unicode() < 32)
            out += QStringLiteral("' || ascii_char(%1) || '").arg(c.unicode());
        else
            out += c;
    }
    return out + "'";
}

// The own-name cells of a text export: the fourth cell of each "Name in meter:" row, whose
// second cell is the meter's name "OBJ <n>", as bytes.
QList<QByteArray> ownNameCells(const QByteArray &file)
{
    QList<QByteArray> cells;
    for (const QByteArray &line : file.split('\n')) {
        const QList<QByteArray> row = line.chopped(line.endsWith('\r') ? 1 : 0).split(';');
        // The object's bar "Object 3;OBJ 003;;<own name>;;" (not "Name in meter:;OBJ 003;;;;").
        if (row.size() == 6 && !row[0].endsWith(':') && row[1].startsWith("OBJ "))
            cells << row[3];
    }
    return cells;
}

} // namespace

class TestReportCli : public QObject {
    Q_OBJECT

    std::unique_ptr<Folder> small;
    std::unique_ptr<Folder> large; // 40,000 marked results, made when first needed
    std::unique_ptr<Folder> named; // objects with the names of names()
    std::map<QString, qint64> fullRunCpuMs; // each command's run without a signal

    Folder &largeFolder()
    {
        if (!large)
            large = std::make_unique<Folder>(8, 5000);
        return *large;
    }

private slots:
    void initTestCase()
    {
        TestDatabase::useBuildEngine();
        small = std::make_unique<Folder>(2);
    }
    // Each test begins with the templates as built.
    void init()
    {
        QFile::remove(small->templateFile());
        QFile::copy(TestDatabase::appDir() + "/ArvexPHrep_enT.fr3", small->templateFile());
    }
    void cleanupTestCase()
    {
        small.reset();
        large.reset();
        named.reset();
    }

    // Templates built to crash, hang or mislead: each ends within seconds, exit 1, a message
    // naming the template file and what is wrong, the earlier export untouched.
    void hostileTemplates_data()
    {
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");
        QTest::addColumn<QString>("message");
        const QByteArray ph = "[&lt;frxDBWyniki.\"DANE1\"&gt;]";
        QTest::newRow("10,000 nested brackets")
            << ph << "[" + QByteArray("(").repeated(10000) + "1" + QByteArray(")").repeated(10000) + "]"
            << "object \"ResultPH\": Expression [((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((\u2026]: "
               "the expression is 20001 characters long; at most 4096 are allowed";
        QTest::newRow("a sum of 1,000 terms") << ph << "[" + QByteArray("1+").repeated(999) + "1]"
                                             << "nested deeper than 128 levels";
        QTest::newRow("a text of 20 MB") << QByteArray("End of report") << QByteArray("x").repeated(20 << 20)
                                         << "It holds 20.0 MB; at most 4.0 MB are read.";
        QTest::newRow("a text of 100,000 characters")
            << QByteArray("End of report") << QByteArray("x").repeated(100000)
            << "object \"SummaryText\": its text is 100000 characters long; at most 32767 are allowed";
        QTest::newRow("a date format of 400,000 characters")
            << QByteArray("format=\"date:yyyy-MM-dd\"") << "format=\"date:" + QByteArray("yyyy").repeated(100000) + "\""
            << "object \"HeaderDate\": its format is 400005 characters long; at most 256 are allowed";
        QTest::newRow("a picture that is a FIFO")
            << QByteArray("<text name=\"TitleText\"")
            << QByteArray("<picture name=\"Logo\" x=\"0\" y=\"0\" width=\"20\" height=\"10\" file=\"logo.png\"/><text name=\"TitleText\"")
            << "object \"Logo\": its picture \"" + small->file("logo.png") + "\" cannot be read. It is not a regular file.";
        QTest::newRow("no bands") << QByteArray("whole") << QByteArray("<report title=\"Empty\">\n<page/>\n</report>\n")
                                  << "line 3: the template has no bands, so its report would be empty";
        QTest::newRow("a template that is a FIFO") << QByteArray("FIFO") << QByteArray() << "It is not a regular file.";
        QTest::newRow("a byte that is not UTF-8") << QByteArray("End of report") << QByteArray("Koniec \xB3")
                                                  << "the text is not UTF-8; save the template in UTF-8";
    }
    void hostileTemplates()
    {
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        QFETCH(QString, message);
        const Folder &pf = *small;
        pf.changeTemplate(from, to);
        QFile::remove(pf.file("logo.png"));
        QCOMPARE(::mkfifo(QFile::encodeName(pf.file("logo.png")).constData(), 0600), 0);
        for (const QStringList &args : {QStringList{"export", pf.file("data.txt")}, QStringList{"report", "--pdf", pf.file("data.pdf")}}) {
            const QString out = args.last();
            writeFile(out, "earlier export");
            const Run r = pf.cli(args);
            QCOMPARE(r.code, 1);
            QVERIFY2(r.ms < 10000, qPrintable(QString::number(r.ms)));
            QVERIFY2(r.err.startsWith("Template \"" + pf.templateFile() + "\"") ||
                         r.err.startsWith("Cannot open file \"" + pf.templateFile() + "\""),
                     qPrintable(r.err.left(500)));
            QVERIFY2(r.err.contains(message), qPrintable(r.err.left(500)));
            QVERIFY(r.out.isEmpty());
            QCOMPARE(readAll(out), QByteArray("earlier export"));
            QCOMPARE(pf.filesBeside(out), QStringList{QFileInfo(out).fileName()});
        }
    }

    // Names in every script, markup, control characters, formulas and signed numbers come out
    // of the text file as stored: in English, Polish and Russian, read back byte for byte, and
    // opened by LibreOffice with ";" without any formula, each value as stored and the pH a
    // number. A file whose letters all fit the language's code page is written in it.
    void namesComeOutAsStored_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("position");   // in the language box: English, then de es fr it pl ru
        QTest::addColumn<QByteArray>("codePage");
        QTest::addColumn<int>("ownLetters"); // the name only the code page of the language holds
        QTest::addColumn<int>("calcLanguage");
        QTest::newRow("English") << "en" << 0 << QByteArray("CP1252") << -1 << 1033;
        QTest::newRow("Polish") << "pl" << 5 << QByteArray("CP1250") << 0 << 1045;
        QTest::newRow("Russian") << "ru" << 6 << QByteArray("CP1251") << 1 << 1049;
    }
    void namesComeOutAsStored()
    {
        QFETCH(QString, language);
        QFETCH(int, position);
        QFETCH(QByteArray, codePage);
        QFETCH(int, ownLetters);
        QFETCH(int, calcLanguage);
        if (!named) {
            named = std::make_unique<Folder>(int(names().size()));
            QString sql;
            for (int i = 0; i < names().size(); ++i)
                sql += QStringLiteral("update OBIEKTY set NAZWA_LONG = %1 where IDO_INDEV = %2;").arg(sqlText(names()[i].stored)).arg(i);
            named->isql(sql + "commit;");
        }
        const Folder &pf = *named;
        pf.isql(QStringLiteral("update KONFIGURACJA set LANG = %1; update OBIEKTY set REZI2 = 1; commit;").arg(position));
        const QString out = pf.file("names-" + language + ".txt");

        // Every name: the file is UTF-8 behind its mark, each name's cell byte for byte.
        Run r = pf.cli({"export", out});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QByteArray bytes = readAll(out);
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        QVERIFY(QByteArrayView(bytes).isValidUtf8());
        const QList<Name> named = names(language != "en");
        QList<QByteArray> expected;
        for (const Name &n : named)
            expected << n.cell.toUtf8();
        QList<QByteArray> got = ownNameCells(bytes);
        std::sort(expected.begin(), expected.end());
        std::sort(got.begin(), got.end());
        QCOMPARE(got, expected);

        // LibreOffice opens the file with ";" as a user of that language would.
        QTemporaryDir calc;
        QString why;
        const QStringList fods = readers::libreOfficeConvert(out, calc.path(), "fods", &why,
                                                             QStringLiteral("Text - txt - csv (StarCalc):59,34,76,1,,%1").arg(calcLanguage));
        QVERIFY2(fods.size() == 1, qPrintable(why));
        static const char *code = R"PY(
import sys, xml.dom.minidom as md
doc = md.parse(sys.argv[1])
for row in doc.getElementsByTagName("table:table-row"):
    out = []
    for c in row.getElementsByTagName("table:table-cell"):
        n = int(c.getAttribute("table:number-columns-repeated") or "1")
        if n > 50:
            continue
        f = "F" if c.getAttribute("table:formula") else ""
        text = "\n".join("".join(t.data for t in p.childNodes if t.nodeType == t.TEXT_NODE) for p in c.getElementsByTagName("text:p"))
        v = c.getAttribute("office:value") if c.getAttribute("office:value-type") == "float" else text
        out += [f + (c.getAttribute("office:value-type") or "empty") + "=" + v] * n
    if out:
        print("\t".join(out))
)PY";
        const readers::ToolRun cells = readers::python(QString::fromUtf8(code), {fods.first()});
        QVERIFY2(cells.code == 0, qPrintable(cells.err));
        QVERIFY2(!cells.out.contains(QRegularExpression("(^|[\t\n])F")), qPrintable(cells.out)); // no formula at all
        QStringList calcNames, phs;
        for (const QString &line : cells.out.split('\n', Qt::SkipEmptyParts)) {
            QStringList row = line.split('\t');
            while (!row.isEmpty() && row.last() == "empty=")
                row.removeLast();
            if (row.size() == 4 && row[1].startsWith("string=OBJ "))
                calcNames << row[3];
            if (row.size() >= 4 && row[0] == "empty=" && row[1].startsWith("date=")) // a result: date, time, pH, temperature
                phs << row[3].section('=', 0, 0);
        }
        QStringList expectedInCalc;
        for (const Name &n : named)
            expectedInCalc << (n.inCalc.typeId() == QMetaType::Double ? "float=" + QString::number(n.inCalc.toDouble())
                                                                       : "string=" + n.inCalc.toString());
        calcNames.sort();
        expectedInCalc.sort();
        QCOMPARE(calcNames, expectedInCalc);
        QCOMPARE(phs, QStringList(names().size(), "float"));

        // Only names the language's code page holds: the file is in that code page.
        pf.isql(QStringLiteral("update OBIEKTY set REZI2 = 0 where IDO_INDEV < 4 and IDO_INDEV <> %1; commit;").arg(ownLetters));
        r = pf.cli({"export", out});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        bytes = readAll(out);
        QVERIFY(!bytes.startsWith("\xEF\xBB\xBF"));
        QStringDecoder decode(codePage.constData());
        expected.clear();
        for (int i = 0; i < names().size(); ++i)
            if (i >= 4 || i == ownLetters)
                expected << arvex::lang::toCodePageExactly(named[i].cell, codePage).value();
        got = ownNameCells(bytes);
        std::sort(expected.begin(), expected.end());
        std::sort(got.begin(), got.end());
        QCOMPARE(got, expected);
    }

    // A disk that fills up while the file of 40,000 rows is written: the message gives the
    // system's reason, the earlier file stays, nothing is left beside it. The disk is a tmpfs
    // of 64 kB, mounted in a mount namespace of the command's own (unshare, no privileges).
    void fullDiskSaysSo_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("txt") << "data.txt";
        QTest::newRow("xls") << "data.xls";
        QTest::newRow("ods") << "data.ods";
    }
    // A label that wraps in the spreadsheet's font shows whole in the .ods: LibreOffice
    // gives its row the height of two lines (the Polish "Nazwa w mierniku:" was cut after
    // "Nazwa w").
    // A text that wraps in its cell (a long description) gets a row tall enough for its lines
    // when LibreOffice opens the .ods, instead of a fixed one-line row that cuts it.
    void odsRowsFitWrappedLabels()
    {
        const Folder &pf = *small;
        const QString description = QStringLiteral("Zbiornik retencyjny przy północnej ścianie hali, "
                                                   "próbki pobierane co tydzień przez laboratorium");
        pf.isql("update KONFIGURACJA set LANG = 5; update OBIEKTY set OPIS = '" + description + "'; commit;"); // Polish
        const Run r = pf.cli({"export", pf.file("pl.ods")});
        pf.isql("update KONFIGURACJA set LANG = 0; update OBIEKTY set OPIS = null; commit;");
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QTemporaryDir calc;
        QString why;
        const QStringList fods = readers::libreOfficeConvert(pf.file("pl.ods"), calc.path(), "fods", &why);
        QVERIFY2(fods.size() == 1, qPrintable(why));
        static const char *code = R"PY(
import sys, xml.dom.minidom as md
doc = md.parse(sys.argv[1])
heights = {}
for st in doc.getElementsByTagName("style:style"):
    for p in st.getElementsByTagName("style:table-row-properties"):
        h = p.getAttribute("style:row-height")
        heights[st.getAttribute("style:name")] = float(h[:-2]) * (25.4 if h.endswith("in") else 10 if h.endswith("cm") else 1)
for row in doc.getElementsByTagName("table:table-row"):
    texts = ["".join(t.data for t in p.childNodes if t.nodeType == t.TEXT_NODE) for p in row.getElementsByTagName("text:p")]
    if any(t.startswith(sys.argv[2][:20]) for t in texts):
        print("%.1f" % heights[row.getAttribute("table:style-name")])
        break
)PY";
        const readers::ToolRun height = readers::python(QString::fromUtf8(code), {fods.first(), description});
        QVERIFY2(height.code == 0 && !height.out.isEmpty(), qPrintable(height.err + height.out));
        QVERIFY2(height.out.trimmed().toDouble() > 7.0, qPrintable(height.out)); // two lines, not the 5 mm of one
    }

    void fullDiskSaysSo()
    {
        QFETCH(QString, name);
        const Folder &pf = largeFolder();
        QTemporaryDir disk;
        const QString out = disk.filePath(name);
        const QStringList command{"export", out};
        const QString script = QStringLiteral(
            "d=\"$1\"; o=\"$2\"; shift 2; mount -t tmpfs -o size=64k tmpfs \"$d\" || exit 99; "
            "printf 'earlier export' > \"$o\"; \"$@\"; echo \"exit $?\"; cat \"$o\"; echo; ls -A \"$d\"");
        QProcess p;
        // A lock folder of its own: in the namespace, the shared one's owner is nobody.
        QTemporaryDir lock;
        QProcessEnvironment env = cliEnvironment();
        env.insert("FIREBIRD_LOCK", lock.path());
        p.setProcessEnvironment(env);
        p.start("unshare", QStringList{"-rm", "sh", "-c", script, "sh", disk.path(), out, pf.ProgramFolder::cli()} + command);
        QVERIFY(p.waitForFinished(60000));
        if (p.exitCode() == 99 || p.exitStatus() != QProcess::NormalExit)
            QSKIP(qPrintable("no tmpfs of our own: " + QString::fromUtf8(p.readAllStandardError())));
        const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(lines.value(0) == "exit 1", qPrintable(lines.join('\n') + err));
        QVERIFY2(err.contains("Cannot create file \"" + out + "\". " + QString::fromLocal8Bit(std::strerror(ENOSPC))), qPrintable(err));
        QCOMPARE(lines.value(1), "earlier export");
        QCOMPARE(lines.mid(2), QStringList{name});
    }

    // Too little memory for the workbook of 40,000 rows (the address space a report of two rows
    // takes, and a little of what the larger one takes beyond it): a message and exit 1 instead of an abort, the earlier file
    // left as it was and nothing beside it.
    void tooLittleMemory()
    {
        // One malloc arena per process: otherwise each thread may reserve an arena of 64 MB of
        // address space, and the two runs' figures would differ by what the machine's load made
        // of the threads' timing rather than by what the exports need.
        const QByteArray arenasBefore = qgetenv("MALLOC_ARENA_MAX");
        qputenv("MALLOC_ARENA_MAX", "1");
        const auto restoreArenas = qScopeGuard([&] {
            if (arenasBefore.isNull())
                qunsetenv("MALLOC_ARENA_MAX");
            else
                qputenv("MALLOC_ARENA_MAX", arenasBefore);
        });
        const qint64 smallKb = peakAddressSpaceKb(small->ProgramFolder::cli(), {"export", small->file("small.xls")});
        QVERIFY(smallKb > 0);
        const Folder &pf = largeFolder();
        // The workbook is written a page at a time, so 40,000 rows take only some megabytes more
        // than two: the limit lies a third of the way between the two.
        const qint64 largeKb = peakAddressSpaceKb(pf.ProgramFolder::cli(), {"export", pf.file("unlimited.xls")});
        QVERIFY2(largeKb > smallKb + 3 * 1024, qPrintable(QStringLiteral("%1 kB, %2 kB").arg(smallKb).arg(largeKb)));
        QFile::remove(pf.file("unlimited.xls"));
        const rlim_t limit = rlim_t(smallKb + std::min<qint64>(4 * 1024, (largeKb - smallKb) / 3)) * 1024;
        const QString out = pf.file("data.xls");
        writeFile(out, "earlier export");
        const Run r = pf.cli({"export", out}, [limit] {
            const rlimit l{limit, limit};
            ::setrlimit(RLIMIT_AS, &l);
        });
        QVERIFY2(r.code == 1, qPrintable(QString::number(r.code) + r.err));
        QCOMPARE(r.err.trimmed(), "Cannot create file \"" + out + "\". There is not enough memory to prepare and write "
                                  "the report; an earlier file of that name is left as it was.");
        QCOMPARE(readAll(out), QByteArray("earlier export"));
        QCOMPARE(pf.filesBeside(out), QStringList{QFileInfo(out).fileName()});
    }

    // The report and the data export of 40,000 rows, stopped by SIGINT or SIGTERM early (the
    // moment the command runs its own code, before the database is open) and late (once it has
    // used half the processor time of a whole run, well into preparing or writing): each stops
    // within 2 s with 130 or 143 and says so; the earlier file stays and no temporary file is
    // left.
    void stopSignals_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("early");
        for (const char *command : {"export", "report"})
            for (int signal : {SIGINT, SIGTERM})
                for (bool early : {true, false})
                    QTest::newRow(qPrintable(QStringLiteral("%1, %2, %3").arg(command, signal == SIGINT ? "SIGINT" : "SIGTERM",
                                                                             early ? "early" : "late")))
                        << command << signal << early;
    }
    void stopSignals()
    {
        QFETCH(QString, command);
        QFETCH(int, signal);
        QFETCH(bool, early);
        const Folder &pf = largeFolder();
        const QString out = pf.file(command == "export" ? "data.txt" : "report.pdf");
        const QStringList args = command == "export" ? QStringList{"export", out} : QStringList{"report", "--pdf", out};
        if (!fullRunCpuMs.count(command)) {
            const qint64 before = childrenCpuMs();
            const Run r = pf.cli(args);
            QVERIFY2(r.code == 0, qPrintable(r.err));
            fullRunCpuMs[command] = childrenCpuMs() - before;
            qInfo("%s of 40,000 rows: %lld ms, %lld ms of processor time", qPrintable(command), r.ms, fullRunCpuMs[command]);
        }
        writeFile(out, "earlier export");

        QProcess p;
        p.setProcessEnvironment(cliEnvironment());
        p.start(pf.ProgramFolder::cli(), args);
        QVERIFY(p.waitForStarted());
        const qint64 pid = p.processId();
        // The command's own code runs once it holds the signals blocked or catches them.
        QTRY_VERIFY_WITH_TIMEOUT(signalIn(pid, "SigBlk:", signal) || signalIn(pid, "SigCgt:", signal), 10000);
        if (!early)
            QTRY_VERIFY_WITH_TIMEOUT(cpuMs(pid) >= fullRunCpuMs[command] / 2 || p.state() != QProcess::Running, 60000);
        QVERIFY2(p.state() == QProcess::Running, "the command ended before the signal");
        QElapsedTimer clock;
        clock.start();
        ::kill(pid_t(pid), signal);
        QVERIFY(p.waitForFinished(20000));
        const qint64 stopMs = clock.elapsed();
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 128 + signal);
        QVERIFY2(stopMs < 2000, qPrintable(QString::number(stopMs)));
        QVERIFY2(err.contains(QStringLiteral("Interrupted by %1: \"%2\" was not written")
                                  .arg(signal == SIGINT ? "SIGINT" : "SIGTERM", out)),
                 qPrintable(err));
        QVERIFY2(!err.contains("invalid database handle"), qPrintable(err));
        QCOMPARE(readAll(out), QByteArray("earlier export"));
        QCOMPARE(pf.filesBeside(out), QStringList{QFileInfo(out).fileName()});
    }
};

QTEST_MAIN(TestReportCli)
#include "tst_reportcli.moc"
