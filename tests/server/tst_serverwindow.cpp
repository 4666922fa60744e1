// The window on a lab server: it shows what other PCs downloaded at its next re-read, offers
// to connect again when the server goes away and goes on once it is back, and backs the
// database up and restores it from its database menu.

#include "app/ErrorDisplay.h"
#include "app/Forms.h"
#include "app/MainDivIV.h"
#include "meter/emulator/MeterEmulator.h"
#include "store/ObjectResultViews.h"
#include "support/DatabaseDump.h"
#include "support/LabServer.h"
#include "support/ProgramFolder.h"
#include "support/TestDatabase.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QtTest>

using namespace arvex::meter;

namespace {

int cli(const ProgramFolder &pf, const QStringList &args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("FIREBIRD");
    p.setProcessEnvironment(env);
    p.start(pf.cli(), args);
    if (!p.waitForFinished(120000))
        p.kill();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

MeterContent meterNo(int n)
{
    MeterContent m;
    m.converterSerial = "PP72000" + QByteArray::number(n);
    m.identity = EncodeIdentity("PH72000" + QByteArray::number(n), "2.01");
    for (int i = 1; i <= 4; ++i) {
        MeterObject o;
        o.number = i;
        o.name = (n == 1 ? "Well " : "Tank ") + QByteArray::number(i);
        for (int k = 0; k < 25; ++k)
            o.results << EncodeResult(quint32(k), QDateTime(QDate(2024, 6, n), QTime(8, 0)).addSecs(k * 1800 + i * 60),
                                      quint16(520 + 37 * n + k * 3), temperatureWord(14.0 + n + k / 10.0));
        m.objects << o;
    }
    return m;
}

// Clicks the button of this name in the modal window of this name once it shows.
void answerWhenShown(QObject *context, const QString &window, const QString &button, int *shown)
{
    auto *timer = new QTimer(context);
    QObject::connect(timer, &QTimer::timeout, context, [=] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || modal->objectName() != window)
            return;
        if (auto *b = modal->findChild<QAbstractButton *>(button)) {
            ++*shown;
            b->click();
        }
    });
    timer->start(20);
}

} // namespace

class TestServerWindow : public QObject {
    Q_OBJECT
    LabServer server = LabServer::shared();
    // The window's program folder, for the whole program: the in-process engine reads its
    // configuration from the folder it first met, as the program does from its own.
    ProgramFolder pc;
    QStringList errors, information;

private slots:
    void initTestCase()
    {
        if (!server.unavailable().isEmpty())
            QSKIP(qPrintable("The server tests need a lab server: " + server.unavailable()));
        arvex::app::setErrorHandler([this](QWidget *, const QString &t) { errors << t; });
        arvex::app::setInformationHandler([this](QWidget *, const QString &t) { information << t; });
    }
    void init()
    {
        errors.clear();
        information.clear();
    }
    void cleanup() { arvex::app::destroyForms(); }

    void showsWhatOtherPcsDownloadedAndGoesOnAfterALostServer()
    {
        QString why;
        const std::unique_ptr<LabServer> own = LabServer::startOwn(&why);
        QVERIFY2(own, qPrintable(why));
        const QString database = own->newDatabase();
        ProgramFolder pc2;
        arvex::app::createForms();
        TMainDivIVForm *w = MainDivIVForm;
        w->setProgramFolderOverride(pc.path());
        w->setDatabaseOption(database);
        w->setCredentialsOption(own->labCredentials());
        w->show();
        QVERIFY2(w->startupCompleted(), qPrintable(errors.join('\n')));
        QCOMPARE(w->store.FDQObiekty.rowCount(), 0);

        // Two other PCs download a meter each; the window sees them at its next re-read.
        for (int n : {1, 2}) {
            const QString file = pc2.file(QStringLiteral("meter%1.json").arg(n));
            writeMeterFile(meterNo(n), file);
            QCOMPARE(cli(pc2, {"download", "--emulate-meter=" + file, "--database", database, "--credentials",
                               own->labCredentials()}),
                     0);
        }
        w->JvDBUGTempObjectsTitleBtnClick(0);
        QCOMPARE(w->cbMeter->count(), 2);
        QCOMPARE(w->store.FDQObiekty.rowCount(), 4);
        w->cbMeter->setCurrentIndex(1);
        emit w->cbMeter->activated(1);
        QCOMPARE(w->store.FDQObiekty.rowCount(), 4);
        QVERIFY(w->store.FDQObiekty.fieldValue("NAZWA_DEV").toString().startsWith("Tank"));
        QCOMPARE(w->store.FDQWyniki.rowCount(), 25);

        // The server goes away: the next action offers to connect again, which works once
        // the server is back, and the action after it goes through.
        own->stop();
        int offered = 0;
        QTimer::singleShot(0, this, [&] {
            // Runs once the question is up (its event loop is the first to run).
            QVERIFY(own->start());
            answerWhenShown(this, "ReconnectQuestion", "btnConnectAgain", &offered);
        });
        w->JvDBUGTempObjectsTitleBtnClick(0);
        QVERIFY(offered >= 1);
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
        QCOMPARE(w->store.FDQObiekty.rowCount(), 4);
        // Still the meter the user chose, not the first one.
        QCOMPARE(w->cbMeter->currentIndex(), 1);
        QVERIFY(w->store.FDQObiekty.fieldValue("NAZWA_DEV").toString().startsWith("Tank"));
        w->JvDBUGTempObjectsTitleBtnClick(0);
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
        QVERIFY(own->isqlNumber(database, "select count(*) from OBIEKTY where REZI2 = 1") > 0
                || own->isqlNumber(database, "select count(*) from OBIEKTY where REZI2 = 0") > 0);
    }

    void backsUpAndRestoresFromItsMenu()
    {
        const ProgramFolder &pf = pc;
        const QString file = pf.file("meter.json");
        writeMeterFile(meterNo(1), file);
        QCOMPARE(cli(pf, {"download", "--emulate-meter=" + file}), 0);
        const QString original = dumpDatabase([&](const QString &sql) { return pf.isql(sql); });

        arvex::app::createForms();
        TMainDivIVForm *w = MainDivIVForm;
        w->setProgramFolderOverride(pf.path());
        w->show();
        QVERIFY(w->startupCompleted());
        const QString backup = pf.file("window.fbk");
        QVERIFY2(w->backupDatabaseTo(backup), qPrintable(errors.join(QLatin1Char('\n'))));
        QCOMPARE(information.size(), 1);
        QVERIFY(information.last().contains(backup));

        // Changed after the backup, then restored: asked first, since it holds measurements,
        // while the window keeps the database open.
        pf.isql("delete from WYNIKI where DANE3 < 10; commit;");
        int asked = 0;
        answerWhenShown(this, "RestoreQuestion", "btnReplace", &asked);
        QVERIFY2(w->restoreDatabaseFrom(backup), qPrintable(errors.join('\n')));
        QCOMPARE(asked, 1);
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
        QCOMPARE(dumpDatabase([&](const QString &sql) { return pf.isql(sql); }), original);
        QCOMPARE(w->store.FDQObiekty.rowCount(), 4);
        QCOMPARE(w->store.FDQWyniki.rowCount(), 25);
    }
};

QTEST_MAIN(TestServerWindow)
#include "tst_serverwindow.moc"
