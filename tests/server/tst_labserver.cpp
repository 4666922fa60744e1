// A lab database on a Firebird server run by scripts/lab-server.sh: the lab user works through
// the lab role and no further, refused logins say whose and never the password, backups and
// restores keep every table, a backup taken during a download is consistent, and a server
// lost in the middle of a download leaves nothing half-stored.

#include "app/LabServer.h"
#include "app/Program.h"
#include "meter/emulator/MeterEmulator.h"
#include "store/ChangeLog.h"
#include "store/MainStore.h"
#include "store/ObjectResultViews.h"
#include "support/DatabaseDump.h"
#include "support/LabServer.h"
#include "support/ProgramFolder.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

using namespace arvex::meter;

namespace {

struct Run {
    int code = -1;
    QString out, err;
};

QProcess *startCli(const ProgramFolder &pf, const QStringList &args, const QMap<QString, QString> &extra = {})
{
    auto *p = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *v : {"FIREBIRD", "ISC_USER", "ISC_PASSWORD"})
        env.remove(v);
    for (auto i = extra.begin(); i != extra.end(); ++i)
        env.insert(i.key(), i.value());
    p->setProcessEnvironment(env);
    p->start(pf.cli(), args);
    return p;
}

Run finish(QProcess *p, int ms = 300000)
{
    if (!p->waitForFinished(ms))
        p->kill();
    Run r{p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -1, QString::fromUtf8(p->readAllStandardOutput()),
          QString::fromUtf8(p->readAllStandardError())};
    delete p;
    return r;
}

Run cli(const ProgramFolder &pf, const QStringList &args, const QMap<QString, QString> &extra = {})
{
    return finish(startCli(pf, args, extra));
}

// A meter of `objects` objects of `perObject` results each; its serial tells meters apart.
MeterContent meter(const QByteArray &serial, int objects, int perObject)
{
    MeterContent m;
    m.converterSerial = "PP" + serial;
    m.identity = EncodeIdentity("PH" + serial, "2.01");
    const QDateTime start(QDate(2024, 3, 1), QTime(8, 0, 0));
    for (int i = 0; i < objects; ++i) {
        MeterObject o;
        o.number = i + 1;
        o.name = "Place " + QByteArray::number(i + 1);
        for (int k = 0; k < perObject; ++k)
            o.results << EncodeResult(quint32(i * 1000 + k), start.addSecs(qint64(k) * 600 + i),
                                      quint16(500 + (k * 7 + i) % 400), temperatureWord(15.0 + (k % 100) / 10.0));
        m.objects << o;
    }
    return m;
}

QString meterFile(const ProgramFolder &pf, const MeterContent &m, const QString &name)
{
    const QString path = pf.file(name);
    writeMeterFile(m, path);
    return path;
}

// Results stored per object number of the meter, from the server database.
QMap<int, long long> resultsPerObject(const LabServer &server, const QString &database)
{
    QMap<int, long long> counts;
    const QString out = server.isql(database, "set heading off; select O.IDO_INDEV, count(W.IDWYN) from OBIEKTY O "
                                              "left join WYNIKI W on W.IDOB = O.IDOB group by O.IDO_INDEV;");
    static const QRegularExpression row(QStringLiteral("^\\s*(\\d+)\\s+(\\d+)\\s*$"), QRegularExpression::MultilineOption);
    for (auto m = row.globalMatch(out); m.hasNext();) {
        const QRegularExpressionMatch r = m.next();
        counts[r.captured(1).toInt()] = r.captured(2).toLongLong();
    }
    return counts;
}

// Waits until the database holds at least `count` results, while the process runs.
bool waitForResults(const LabServer &server, const QString &database, long long count, QProcess *running)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 120000 && running->state() != QProcess::NotRunning) {
        if (server.isqlNumber(database, "select count(*) from WYNIKI") >= count)
            return true;
        QTest::qWait(100);
    }
    return false;
}

} // namespace

class TestLabServer : public QObject {
    Q_OBJECT
    LabServer server = LabServer::shared();

private slots:
    void initTestCase()
    {
        if (!server.unavailable().isEmpty())
            QSKIP(qPrintable("The server tests need a lab server: " + server.unavailable()));
    }

    void theLabUserWorksThroughTheRoleAndNoFurther()
    {
        ProgramFolder pf;
        const QString database = server.newDatabase();
        const Run download = cli(pf, {"download", "--emulate-meter", "--database", database, "--credentials",
                                      server.labCredentials()});
        QVERIFY2(download.code == 0, qPrintable(download.out + download.err));
        const long long results = server.isqlNumber(database, "select count(*) from WYNIKI");
        QVERIFY(results > 0);

        // Every change the window makes, as the lab user.
        arvex::app::ProgramSession session(pf.path(), arvex::app::ProgramSettings(), database);
        session.setCredentialsOption(server.labCredentials());
        arvex::store::MainStore store;
        session.open(store);
        QString objectsSort, resultsSort;
        bool selectObjects = false, selectResults = false;
        arvex::store::ObjectResultViews views(
            store, {objectsSort, resultsSort, selectObjects, selectResults});
        views.refreshObjects();
        views.selectAllObjects();
        views.selectAllResults();
        QVERIFY(views.toggleObjectMark());
        QVERIFY(views.toggleResultMark());
        QVERIFY(views.renameObject(QStringLiteral("Zbiornik Łódź")));
        views.markByDate(QDate(2023, 1, 1), QDate(2023, 12, 31));
        views.selectAllResults(); // marks every result of the current object
        const int objectKey = store.FDQObiekty.fieldValue(QStringLiteral("IDOB")).toInt();
        const int deleted = views.deleteMarkedResults();
        QVERIFY(deleted > 0);
        // The change log and the remembered deletions, written by the database for the lab
        // user too; the deleted results brought back by that user.
        QCOMPARE(arvex::store::deletedResultCount(store.FDConnection1, objectKey), deleted);
        QCOMPARE(arvex::store::restoreDeletedResults(store.FDConnection1, objectKey), deleted);
        const std::vector<arvex::store::LogEntry> log = arvex::store::readLog(store.FDConnection1, {});
        QStringList actions;
        for (const arvex::store::LogEntry &e : log) {
            actions << e.action;
            QCOMPARE(e.databaseUser, QStringLiteral("LAB"));
        }
        for (const char *action : {"DOWNLOAD", "RENAME", "DELETE_RESULT", "RESTORE_RESULT"})
            QVERIFY2(actions.contains(QLatin1String(action)), qPrintable(actions.join(' ')));
        QVERIFY(std::find_if(log.begin(), log.end(), [](const auto &e) { return e.action == "DOWNLOAD"; })->completed);
        views.refreshObjects();
        QVERIFY(views.deleteObject());
        QCOMPARE(server.isqlNumber(database, "select count(*) from OBIEKTY where NAZWA_LONG = 'Zbiornik Łódź'"), 0LL);
        QVERIFY(server.isqlNumber(database, "select count(*) from WYNIKI") < results);

        // The measured values themselves are the meter's: the role may not change them.
        // Nor may it write the change log or the remembered deletions.
        for (const char *sql : {"update WYNIKI set DANE1 = 1;", "update OBIEKTY set NAZWA_DEV = 'x';",
                                "insert into WYNIKI (IDOB, DATACZAS) values (1, current_timestamp);",
                                "insert into ARVEXLOG (ACTION) values ('DOWNLOAD');", "delete from ARVEXDELETED;"}) {
            try {
                server.isql(database, QString::fromLatin1(sql), false);
                QFAIL(qPrintable(QStringLiteral("the lab user could run: %1").arg(QLatin1String(sql))));
            } catch (const std::runtime_error &e) {
                QVERIFY2(QString::fromLocal8Bit(e.what()).contains("no permission"), e.what());
            }
        }
    }

    void aRefusedLoginSaysWhoseAndNeverThePassword_data()
    {
        QTest::addColumn<QString>("how"); // "file", "environment", "open file", "no role"
        QTest::addColumn<QString>("expected");
        QTest::newRow("wrong password in a file") << "file" << "refused the login of the user \"LAB\"";
        QTest::newRow("wrong password in ISC_PASSWORD") << "environment" << "from ISC_USER and ISC_PASSWORD";
        QTest::newRow("a file others may read") << "open file" << "chmod 600";
        QTest::newRow("a user without the lab role") << "no role" << "GRANT ARVEX_LAB TO USER NOROLE";
    }
    void aRefusedLoginSaysWhoseAndNeverThePassword()
    {
        QFETCH(QString, how);
        QFETCH(QString, expected);
        ProgramFolder pf;
        const QString database = server.newDatabase();
        const QString secret = "Wr0ngPassw0rd" + how.left(2);
        const QString credentials = pf.file("credentials");
        QStringList args{"download", "--emulate-meter", "--database", database};
        QMap<QString, QString> env;
        QString user = "LAB", password = secret;
        if (how == "no role") {
            user = "NOROLE";
            server.isql(database, QStringLiteral("create or alter user NOROLE password '%1'; commit;").arg(secret));
        }
        if (how == "open file")
            password = LabServer::password(server.labCredentials()); // the right one, in the open
        if (how == "environment") {
            env = {{"ISC_USER", user}, {"ISC_PASSWORD", password}};
        } else {
            QFile f(credentials);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QStringLiteral("ISC_USER=%1\nISC_PASSWORD=%2\n").arg(user, password).toUtf8());
            f.close();
            QFile::setPermissions(credentials, how == "open file" ? QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther
                                                                  : QFile::ReadOwner | QFile::WriteOwner);
            args << "--credentials" << credentials;
        }
        const Run r = cli(pf, args, env);
        QCOMPARE(r.code, 3);
        QVERIFY2(r.err.contains(expected), qPrintable(r.err));
        QVERIFY2(!r.err.contains(password) && !r.out.contains(password), qPrintable(r.err));
        QCOMPARE(server.isqlNumber(database, "select count(*) from WYNIKI"), 0LL);
    }

    void backupAndRestoreKeepEveryTable()
    {
        ProgramFolder pf;
        const QString database = server.newDatabase();
        QVERIFY(cli(pf, {"download", "--emulate-meter", "--database", database, "--credentials", server.labCredentials()})
                    .code
                == 0);
        server.isql(database, "update OBIEKTY set NAZWA_LONG = 'Próbka ß', REZI2 = 1 where IDO_INDEV = 13; "
                              "update WYNIKI set REZI1 = 1 where mod(IDWYN, 3) = 0; commit;");
        const QString original = dumpDatabase([&](const QString &sql) { return server.isql(database, sql); });
        const QString backup = pf.file("lab.fbk");

        // The lab user may not: backups are the administrator's.
        Run r = cli(pf, {"backup", backup, "--database", database, "--credentials", server.labCredentials()});
        QCOMPARE(r.code, 3);
        QVERIFY2(r.err.contains("owner or the server's administrator"), qPrintable(r.err));
        QVERIFY(!QFile::exists(backup));

        r = cli(pf, {"backup", backup, "--database", database, "--credentials", server.adminCredentials()});
        QVERIFY2(r.code == 0, qPrintable(r.out + r.err));

        // Into a new database on the server: every table, generator and right as it was.
        const QString copy = server.address(server.folder() + "/restored-" + QFileInfo(pf.path()).fileName() + ".fdb");
        r = cli(pf, {"restore", backup, "--database", copy, "--credentials", server.adminCredentials()});
        QVERIFY2(r.code == 0, qPrintable(r.out + r.err));
        QCOMPARE(dumpDatabase([&](const QString &sql) { return server.isql(copy, sql); }), original);

        // Over the database after it changed: only when asked to, and the lab keeps its login.
        server.isql(database, "delete from WYNIKI where REZI1 = 1; commit;");
        const QString changed = dumpDatabase([&](const QString &sql) { return server.isql(database, sql); });
        r = cli(pf, {"restore", backup, "--database", database, "--credentials", server.adminCredentials()});
        QCOMPARE(r.code, 5);
        QCOMPARE(dumpDatabase([&](const QString &sql) { return server.isql(database, sql); }), changed);
        r = cli(pf, {"restore", backup, "--replace", "--database", database, "--credentials", server.adminCredentials()});
        QVERIFY2(r.code == 0, qPrintable(r.out + r.err));
        QCOMPARE(dumpDatabase([&](const QString &sql) { return server.isql(database, sql); }), original);
        const QRegularExpressionMatch kept = QRegularExpression("kept in (\\S+\\.fbk)").match(r.out);
        QVERIFY2(kept.hasMatch() && QFile::exists(kept.captured(1)), qPrintable(r.out));
        QVERIFY(cli(pf, {"download", "--emulate-meter", "--database", database, "--credentials", server.labCredentials()})
                    .code
                == 0);
    }

    void aBackupTakenDuringADownloadIsConsistent()
    {
        ProgramFolder pf;
        const QString database = server.newDatabase();
        const MeterContent m = meter("700001", 24, 200);
        QProcess *download = startCli(pf, {"download", "--emulate-meter=" + meterFile(pf, m, "m.json"), "--database",
                                           database, "--credentials", server.labCredentials()});
        QVERIFY(waitForResults(server, database, 400, download));
        const QString backup = pf.file("during.fbk");
        const Run b = cli(pf, {"backup", backup, "--database", database, "--credentials", server.adminCredentials()});
        const Run d = finish(download);
        QVERIFY2(b.code == 0, qPrintable(b.out + b.err));
        QVERIFY2(d.code == 0, qPrintable(d.out + d.err));

        // The backup holds the database of one moment: whole objects only.
        const QString copy = server.address(server.folder() + "/during-" + QFileInfo(pf.path()).fileName() + ".fdb");
        QVERIFY(cli(pf, {"restore", backup, "--database", copy, "--credentials", server.adminCredentials()}).code == 0);
        const QMap<int, long long> counts = resultsPerObject(server, copy);
        long long total = 0;
        for (auto i = counts.begin(); i != counts.end(); ++i) {
            QVERIFY2(i.value() == 0 || i.value() == 200, qPrintable(QStringLiteral("object %1: %2 results")
                                                                        .arg(i.key())
                                                                        .arg(i.value())));
            total += i.value();
        }
        QVERIFY2(total >= 400 && total < 24 * 200, qPrintable(QString::number(total)));
    }

    void aLostServerLeavesNothingHalfStored()
    {
        // A server of this test's own, which it stops in the middle of a download.
        QString why;
        const std::unique_ptr<LabServer> own = LabServer::startOwn(&why);
        QVERIFY2(own, qPrintable(why));
        for (const QString &f : {own->labCredentials(), own->adminCredentials()})
            QCOMPARE(QFile::permissions(f) & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
                     QFile::Permissions());
        QFile tcp("/proc/net/tcp");
        QVERIFY(tcp.open(QIODevice::ReadOnly));
        const QString listening = QStringLiteral(":%1 00000000:0000 0A").arg(own->port(), 4, 16, QLatin1Char('0')).toUpper();
        const QString table = QString::fromLatin1(tcp.readAll());
        QVERIFY2(table.contains("0100007F" + listening), "the server does not listen on 127.0.0.1");
        QVERIFY2(!table.contains("00000000" + listening), "the server listens beyond 127.0.0.1");

        ProgramFolder pf;
        const QString database = own->newDatabase();
        // Long enough (some 12 s at the meter's line rate) that the server is surely stopped
        // while the download still runs, also on a busy machine.
        constexpr int Objects = 90;
        const MeterContent m = meter("700002", Objects, 150);
        const QString file = meterFile(pf, m, "m.json");
        const QStringList args{"download", "--emulate-meter=" + file, "--database", database, "--credentials",
                               own->labCredentials()};
        QProcess *download = startCli(pf, args);
        QVERIFY(waitForResults(*own, database, 600, download));
        own->stop();
        const Run lost = finish(download);
        QCOMPARE(lost.code, 3);
        // Lost while an object's row or its results were being stored: either way the error
        // names the lost server, and what is left (below) holds every object whole or not at all.
        QVERIFY2(lost.err.contains("connection to the database server was lost"), qPrintable(lost.err));

        QVERIFY(own->start());
        const QMap<int, long long> after = resultsPerObject(*own, database);
        for (auto i = after.begin(); i != after.end(); ++i)
            QVERIFY2(i.value() == 0 || i.value() == 150,
                     qPrintable(QStringLiteral("object %1: %2 results").arg(i.key()).arg(i.value())));

        const Run again = cli(pf, args);
        QVERIFY2(again.code == 0, qPrintable(again.out + again.err));
        const QMap<int, long long> exact = resultsPerObject(*own, database);
        QCOMPARE(exact.size(), Objects);
        for (auto i = exact.begin(); i != exact.end(); ++i)
            QCOMPARE(i.value(), 150LL);

        // Stopped, the server leaves no process and no lock files behind.
        const QString pid = [&] {
            QFile f(own->folder() + "/firebird.pid");
            return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).trimmed() : QString();
        }();
        own->stop();
        QVERIFY(!pid.isEmpty() && !QFile::exists("/proc/" + pid));
        QVERIFY(!QFile::exists(own->folder() + "/lock"));
        QVERIFY(!QFile::exists(own->folder() + "/firebird.pid"));
    }
};

QTEST_GUILESS_MAIN(TestLabServer)
#include "tst_labserver.moc"
