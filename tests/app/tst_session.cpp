// The program's session: which database the window and the command use (portable program
// folder, installed program folder with each user's own database, --database, the setting),
// how a database that cannot be used is reported, the engine's lock folder of each user, and
// --version and --help without a window.

#include "app/Program.h"
#include "app/Settings.h"
#include "support/ProgramFolder.h"
#include "support/TestDatabase.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>
#include <unistd.h>

using arvex::app::DatabaseLocation;
using arvex::app::DatabaseOrigin;
using arvex::app::ProgramSession;
using arvex::app::ProgramSettings;

namespace {

struct Run {
    int code = -1;
    QString out, err;
};

// A program of the folder run with HOME and the XDG folders in `home`, and no lock folder
// named: as a user would run it. Root runs it as `asUser` when one is given.
Run run(const QString &program, const QStringList &args, const QString &home, const QString &asUser = {},
        const QList<std::pair<QString, QString>> &more = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *v : {"FIREBIRD", "FIREBIRD_LOCK", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
                          "XDG_RUNTIME_DIR", "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(v);
    env.insert("HOME", home);
    for (const auto &[name, value] : more)
        env.insert(name, value);
    QProcess p;
    p.setProcessEnvironment(env);
    if (asUser.isEmpty()) {
        p.start(program, args);
    } else {
        QStringList all{"-u", asUser, "--", "env", "HOME=" + home, program};
        p.start("runuser", all + args);
    }
    if (!p.waitForFinished(120000))
        p.kill();
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// The folder an installation makes: the program folder without a database of its own, with
// the empty database each user's own starts from.
void makeInstalled(const ProgramFolder &pf)
{
    QVERIFY(QFile::remove(pf.database()));
    QVERIFY(QFile::copy(ARVEX_DB_TEMPLATE, pf.file(ProgramSession::EmptyDatabaseFileName)));
}

// Lets another user into a test's program folder: they are made for their owner alone, and
// the engine folder links into the build tree, which another user may not reach. The engine
// folder becomes a copy of the configuration beside the links to the system's engine.
void openToAll(const ProgramFolder &pf)
{
    const QString engine = pf.file("firebird"), built = TestDatabase::appDir() + "/firebird";
    QVERIFY(QFile::remove(engine));
    QVERIFY(QDir().mkpath(engine));
    for (const QString &name : QDir(built).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)) {
        const QFileInfo item(built + "/" + name);
        QVERIFY(item.isSymLink() ? QFile::link(item.symLinkTarget(), engine + "/" + name)
                                 : QFile::copy(item.filePath(), engine + "/" + name));
    }
    QFile::setPermissions(pf.path(), QFile::permissions(pf.path()) | QFile::ReadOther | QFile::ExeOther);
}

bool root() { return ::geteuid() == 0; }

} // namespace

class TestSession : public QObject {
    Q_OBJECT

private slots:
    void namesAreParsed_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("path"); // "" when the name is refused
        QTest::newRow("absolute") << "/data/lab.fb" << "" << 0 << "/data/lab.fb";
        QTest::newRow("relative to the base") << "sub/../lab.fb" << "" << 0 << "/base/lab.fb";
        QTest::newRow("home") << "~/lab.fb" << "" << 0 << QDir::homePath() + "/lab.fb";
        QTest::newRow("server") << "labpc:/srv/lab.fdb" << "labpc" << 0 << "/srv/lab.fdb";
        QTest::newRow("server, port, alias") << "10.0.0.5/3051:lab" << "10.0.0.5" << 3051 << "lab";
        QTest::newRow("IPv6 server") << "[::1]/3050:/srv/lab.fdb" << "[::1]" << 3050 << "/srv/lab.fdb";
        QTest::newRow("drive letter") << "C:/lab.fb" << "" << 0 << "C:/lab.fb";
        QTest::newRow("port out of range") << "labpc/70000:/lab.fdb" << "" << 0 << "";
        QTest::newRow("empty") << "  " << "" << 0 << "";
    }
    void namesAreParsed()
    {
        QFETCH(QString, text);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, path);
        QString error;
        const auto location = DatabaseLocation::parse(text, "/base", &error);
        if (path.isEmpty()) {
            QVERIFY(!location);
            QVERIFY(!error.isEmpty());
            return;
        }
        QVERIFY2(location, qPrintable(error));
        QCOMPARE(location->host, host);
        QCOMPARE(location->port, port);
        if (host.isEmpty() && text.startsWith("C:"))
            return; // a drive on Windows; only its being a file matters here
        QCOMPARE(location->path, path);
    }

    // The option before the setting, the setting before the program folder's database.
    void theDatabaseChosen()
    {
        ProgramFolder pf;
        ProgramSettings settings;
        QCOMPARE(ProgramSession(pf.path(), settings).chooseDatabase().origin, DatabaseOrigin::ProgramFolder);
        QCOMPARE(ProgramSession(pf.path(), settings).chooseDatabase().location.path, pf.database());
        settings.database = "/elsewhere/set.fb";
        QCOMPARE(ProgramSession(pf.path(), settings).chooseDatabase().location.path, QString("/elsewhere/set.fb"));
        QCOMPARE(ProgramSession(pf.path(), settings).chooseDatabase().origin, DatabaseOrigin::Setting);
        const auto given = ProgramSession(pf.path(), settings, "/given.fb").chooseDatabase();
        QCOMPARE(given.location.path, QString("/given.fb"));
        QCOMPARE(given.origin, DatabaseOrigin::Option);
        // An installed program folder holds no database: the user's own.
        makeInstalled(pf);
        QTemporaryDir data;
        qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
        const auto own = ProgramSession(pf.path(), ProgramSettings()).chooseDatabase();
        QCOMPARE(own.origin, DatabaseOrigin::UserData);
        QCOMPARE(own.location.path, data.filePath("arvex-ph/ARVEXBASE.fb"));
        QVERIFY(!QFile::exists(own.location.path)); // choosing makes nothing
    }

    // The settings the command reads, typed; what cannot be used keeps its design value.
    void settingsAreTyped()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("Arvex.cfp");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[MainDivIVForm]\nRGjednostkaT_ItemIndex=1\ndtpDataOd_Date=00000000000016B00E40\n"
                "dtpDataDo_Date=XYZ\n[Program]\nDatabase= /lab/ARVEX.fb \nLanguage=many\n");
        f.close();
        QStringList problems;
        const ProgramSettings s = ProgramSettings::load(file, &problems);
        QCOMPARE(s.temperatureScale, ProgramSettings::TemperatureScale::Fahrenheit);
        QCOMPARE(s.markFrom, QDate(2023, 6, 1));
        QCOMPARE(s.markTo, QDate(2023, 6, 1));
        QCOMPARE(s.database, QString("/lab/ARVEX.fb"));
        QVERIFY(!s.language);
        QCOMPARE(problems, QStringList({"MainDivIVForm/dtpDataDo_Date", "Program/Language"}));
        const ProgramSettings none = ProgramSettings::load(dir.filePath("missing.cfp"));
        QCOMPARE(none.temperatureScale, ProgramSettings::TemperatureScale::Celsius);
        QVERIFY(none.database.isEmpty());
    }

    // Installed: the first command makes the user's own database from the empty one and keeps
    // the engine's lock files in the user's own folder; the next command finds what the first
    // stored; the installed folder gains nothing.
    void anInstalledProgramKeepsEachUsersOwnDatabase()
    {
        ProgramFolder pf;
        makeInstalled(pf);
        QTemporaryDir home;
        const Run first = run(pf.cli(), {"--verbose", "download", "--emulate-meter"}, home.path());
        QVERIFY2(first.code == 0, qPrintable(first.out + first.err));
        const QString own = home.filePath(".local/share/arvex-ph/ARVEXBASE.fb");
        QVERIFY2(first.out.startsWith("Database: " + own + " (this user's own database)\n"), qPrintable(first.out));
        QVERIFY(QFileInfo(own).isFile());
        QCOMPARE(QFile::permissions(own) & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup), QFile::Permissions());
        QVERIFY(QFileInfo::exists(home.filePath(".cache/arvex-ph/firebird/fb_init")));
        QVERIFY(!QFile::exists(pf.database()));
        QCOMPARE(isqlNumber(own, "select count(*) from WYNIKI"), 360LL);

        // --help names the database without making or opening anything.
        const Run help = run(pf.cli(), {"--help"}, home.path());
        QCOMPARE(help.code, 0);
        QVERIFY2(help.out.contains("Database: " + own + " (this user's own database)"), qPrintable(help.out));
        const Run again = run(pf.cli(), {"download", "--emulate-meter"}, home.path());
        QCOMPARE(again.code, 0);
        QCOMPARE(isqlNumber(own, "select count(*) from WYNIKI"), 360LL); // the same results, not again
    }

    // The user's own database cannot be made on a full disk: the command says so, and no cut
    // copy is left to pass for a database at the next start.
    void aFullDiskLeavesNoCutDatabase()
    {
        if (!root())
            QSKIP("a small disk is mounted for this, which only root may do");
        QTemporaryDir small;
        if (QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=256k", "tmpfs", small.path()}) != 0)
            QSKIP("no tmpfs could be mounted here");
        ProgramFolder pf;
        makeInstalled(pf);
        QTemporaryDir home;
        const Run r = run(pf.cli(), {"download", "--emulate-meter"}, home.path(), {}, {{"XDG_DATA_HOME", small.path()}});
        const QStringList left = QDir(small.filePath("arvex-ph")).entryList(QDir::Files | QDir::Hidden);
        QProcess::execute("umount", {small.path()});
        QCOMPARE(r.code, 3);
        QVERIFY2(r.err.contains("\"" + small.filePath("arvex-ph/ARVEXBASE.fb") + "\" cannot be made"), qPrintable(r.err));
        QVERIFY2(r.err.contains("the disk is full"), qPrintable(r.err));
        QCOMPARE(left, QStringList());
    }

    // A database that cannot be used is named, with the reason, and nothing is made in its
    // place; the command ends with its database-error status.
    void aDatabaseThatCannotBeUsedIsNamed_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("missing, given") << "missing";
        QTest::newRow("missing, set") << "setting";
        QTest::newRow("a folder") << "folder";
        QTest::newRow("not a database") << "garbage";
        QTest::newRow("empty database missing") << "no empty";
        QTest::newRow("read-only") << "read-only";
        QTest::newRow("another user's") << "foreign";
    }
    void aDatabaseThatCannotBeUsedIsNamed()
    {
        QFETCH(QString, kind);
        ProgramFolder pf;
        QTemporaryDir home;
        QStringList args{"report", "--pdf", home.filePath("out.pdf")};
        QString named = pf.file("other.fb"), why, asUser;
        if (kind == "missing") {
            args = QStringList{"--database", named} + args;
            why = "does not exist. Check the name given with --database";
        } else if (kind == "setting") {
            QDir().mkpath(home.filePath(".config"));
            QFile f(home.filePath(".config/Arvex.cfp"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("[Program]\nDatabase=" + QFile::encodeName(named) + "\n");
            f.close();
            why = "does not exist. Check the setting Database of the section [Program]";
        } else if (kind == "folder") {
            QVERIFY(QDir().mkpath(named));
            args = QStringList{"--database=" + named} + args;
            why = "is not a file";
        } else if (kind == "garbage") {
            QFile f(named);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(20000, 'x'));
            f.close();
            args = QStringList{"--database", named} + args;
            why = "could not be opened";
        } else if (kind == "no empty") {
            QVERIFY(QFile::remove(pf.database())); // installed, but the empty database is gone
            named = home.filePath(".local/share/arvex-ph/ARVEXBASE.fb");
            why = "cannot be made: the program folder's empty database";
        } else if (kind == "read-only" || kind == "foreign") {
            named = pf.database();
            QVERIFY(QFile::setPermissions(named, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
            if (kind == "read-only" && root()) {
                // Root may write any file: the file belongs to another user, who runs the command.
                asUser = "nobody";
                QVERIFY(::chown(QFile::encodeName(named).constData(), 65534, 65534) == 0);
                for (const QString &p : {pf.path(), home.path()})
                    QVERIFY(::chown(QFile::encodeName(p).constData(), 65534, 65534) == 0);
                openToAll(pf);
            }
            if (kind == "foreign") {
                if (!root())
                    QSKIP("only root can give a file to another user");
                QVERIFY(::chown(QFile::encodeName(named).constData(), 65534, 65534) == 0);
                QVERIFY(QFile::setPermissions(named, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther
                                                         | QFile::WriteOther));
                why = "belongs to the user \"nobody\"";
            } else {
                why = "is read-only for this user";
            }
        }
        const Run r = run(pf.cli(), args, home.path(), asUser);
        QVERIFY2(r.code == 1, qPrintable(QString::number(r.code) + r.out + r.err));
        QVERIFY2(r.err.contains("\"" + named + "\""), qPrintable(r.err));
        QVERIFY2(r.err.contains(why), qPrintable(r.err));
        QVERIFY(!QFile::exists(home.filePath("out.pdf")));
        if (kind == "missing" || kind == "setting")
            QVERIFY(!QFile::exists(named)); // never made under a name given
        // The download says the same, with its own status.
        const Run download = run(pf.cli(), QStringList(args.mid(0, args.size() - 3)) << "download" << "--emulate-meter",
                                 home.path(), asUser);
        QCOMPARE(download.code, 3);
        QVERIFY2(download.err.contains(why), qPrintable(download.err));
    }

    // Both programs answer --version and --help without a display and open no window.
    void versionAndHelpWithoutADisplay()
    {
        ProgramFolder pf;
        QTemporaryDir home;
        for (const QString &program : {pf.program(), pf.cli()}) {
            const Run version = run(program, {"--version"}, home.path());
            QCOMPARE(version.code, 0);
            QCOMPARE(version.out, QString("arvex-ph 1.07\n"));
            const Run help = run(program, {"--database", "/nowhere/lab.fb", "--help"}, home.path());
            QCOMPARE(help.code, 0);
            QVERIFY2(help.out.contains("--database FILE"), qPrintable(help.out));
            QVERIFY2(help.out.trimmed().endsWith("Database: /nowhere/lab.fb (given with --database)"),
                     qPrintable(help.out));
            QVERIFY(help.err.isEmpty());
        }
    }
};

QTEST_GUILESS_MAIN(TestSession)
#include "tst_session.moc"
