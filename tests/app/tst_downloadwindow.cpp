// The window while START downloads: deleting and renaming are refused, a close waits for the
// download's end and the progress window says so, SIGINT and SIGTERM close the window as its
// close button does, Cancel ends the download at a safe point, and a download can be captured
// for support. The closing message tells how many results were new when that differs. The meter is the
// emulator's, in virtual time.

#include "app/ErrorDisplay.h"
#include "app/Forms.h"
#include "app/MainDivIV.h"
#include "app/StopSignals.h"
#include "app/dialogs/UEditMyName.h"
#include "app/dialogs/UnInfo.h"
#include "app/dialogs/UnProgres.h"
#include "meter/backends/EmulatorBus.h"
#include "meter/link/MeterClock.h"
#include "meter/emulator/MeterEmulator.h"
#include "support/TestDatabase.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <csignal>

using namespace arvex::meter;

namespace {

// Object 1 with 3 results, object 2 with 2,000 (0.19 s of line time).
MeterContent twoObjects()
{
    MeterContent m;
    m.converterSerial = "PP000077";
    m.identity = EncodeIdentity("PH000077", "1.07");
    for (int n = 1; n <= 2; ++n) {
        MeterObject o;
        o.number = n;
        o.name = "Vat " + QByteArray::number(n);
        for (int k = 0; k < (n == 1 ? 3 : 2000); ++k)
            o.results << EncodeResult(quint32(k), QDateTime(QDate(2024, 4, 1), QTime(0, 0)).addSecs(k * 120), 700,
                                      temperatureWord(19.5));
        m.objects << o;
    }
    return m;
}

} // namespace

class TestDownloadWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<VirtualClock> clock;
    std::shared_ptr<EmulatorBus> bus;
    std::shared_ptr<MeterEmulator> meter;
    std::shared_ptr<tftdidll> previous;
    std::unique_ptr<TestDatabase> db;
    QStringList errors;
    QStringList dialogs;          // the modal windows that came up, by name
    bool closingNoteShown = false; // seen on the progress window when the closing message came
    bool progressShownWithMessage = false;
    QString infoText; // the information window's last text
    QTimer answer;

    // Answers every modal window as a user pressing OK would; the name editor gets a new name.
    void answerDialogs()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        dialogs << modal->objectName();
        if (modal == static_cast<QWidget *>(InfoForm)) {
            infoText = InfoForm->Label2->text();
            progressShownWithMessage = ProgresForm->isVisible();
            closingNoteShown = ProgresForm->LabClosing->isVisible();
            if (closingNoteShown) {
                QDir().mkpath(ARVEX_BUILD_DIR "/screenshots");
                ProgresForm->grab().save(ARVEX_BUILD_DIR "/screenshots/progress_closing.png");
            }
        }
        if (modal == static_cast<QWidget *>(FormEditName))
            FormEditName->Edit1->setText("renamed");
        if (auto *d = qobject_cast<QDialog *>(modal))
            d->done(1);
    }

    TMainDivIVForm *startWindow()
    {
        arvex::app::createForms();
        MainDivIVForm->setProgramFolderOverride(db->folder());
        MainDivIVForm->show();
        return MainDivIVForm;
    }

    // Runs a download; `during` runs at a virtual time inside object 2's reply.
    void download(TMainDivIVForm *w, std::function<void()> during = {})
    {
        if (during)
            clock->at(clock->nowNs() + 300 * 1000000LL, std::move(during));
        w->ButtonConnect->click();
    }

private slots:
    void initTestCase()
    {
        arvex::app::blockStopSignals(); // as main does: the engine's threads never take them
        QStandardPaths::setTestModeEnabled(true); // the settings file stays the test's
        TestDatabase::useBuildEngine();
        arvex::app::setErrorHandler([this](QWidget *, const QString &t) { errors << t; });
        connect(&answer, &QTimer::timeout, this, [this] { answerDialogs(); });
        answer.start(10);
    }
    void init()
    {
        errors.clear();
        dialogs.clear();
        closingNoteShown = false;
        progressShownWithMessage = false;
        infoText.clear();
        clock = std::make_unique<VirtualClock>();
        setLinkClock(clock.get());
        bus = std::make_shared<EmulatorBus>(*clock);
        meter = std::make_shared<MeterEmulator>(twoObjects());
        bus->attach(meter);
        previous = setftdidll(bus);
        db = std::make_unique<TestDatabase>();
    }
    void cleanup()
    {
        arvex::app::destroyForms();
        setftdidll(previous);
        setLinkClock(nullptr);
        bus.reset();
        meter.reset();
        db.reset();
    }

    void deleteAndRenameAreRefused_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("Delete object") << "actDelObject";
        QTest::newRow("Delete marked records") << "actDelRekord";
        QTest::newRow("My name") << "actMyname";
    }
    void deleteAndRenameAreRefused()
    {
        QFETCH(QString, action);
        TMainDivIVForm *w = startWindow();
        download(w);
        QCOMPARE(db->isqlValue("select count(*) from WYNIKI"), 2003LL);
        db->isql("update WYNIKI set REZI1 = 1; commit;");
        w->RefreshObjects();
        QAction *a = w->findChild<QAction *>(action);
        QVERIFY(a);

        // Pressed between storing an object and storing its results.
        dialogs.clear();
        download(w, [&] { QTimer::singleShot(0, w, [a] { a->trigger(); }); });
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
        QCOMPARE(dialogs, QStringList{"InfoForm"}); // no question was asked
        QCOMPARE(db->isqlValue("select count(*) from OBIEKTY"), 2LL);
        QCOMPARE(db->isqlValue("select count(*) from WYNIKI"), 2003LL);
        QCOMPARE(db->isqlValue("select count(*) from OBIEKTY where NAZWA_LONG = 'renamed'"), 0LL);
        // Once the download is over the action works again.
        dialogs.clear();
        a->trigger();
        QVERIFY(!dialogs.isEmpty());
    }

    void closeWaitsForTheDownload_data()
    {
        QTest::addColumn<int>("signal"); // 0: the close button
        QTest::newRow("close button") << 0;
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }
    void closeWaitsForTheDownload()
    {
        QFETCH(int, signal);
        TMainDivIVForm *w = startWindow();
        w->closeOnStopSignals();
        QVERIFY(arvex::app::stopSignalsInForce()); // ours, not the database engine's
        download(w, [&] {
            if (signal)
                ::kill(::getpid(), signal); // a real signal, in the middle of the reply
            else
                QTimer::singleShot(0, w, [w] { w->close(); });
        });
        QVERIFY(arvex::app::stopSignalsInForce());
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
        // The download ran to its end, saying meanwhile that the program would then close.
        QCOMPARE(db->isqlValue("select count(*) from WYNIKI"), 2003LL);
        QVERIFY(dialogs.contains("InfoForm"));
        QVERIFY(closingNoteShown);
        QVERIFY(!w->isVisible());
        QVERIFY(w->FtdiRS == nullptr); // closed as the close button closes it
        QVERIFY(!ProgresForm->LabClosing->isVisible());
    }

    void cancelKeepsWhatWasStored_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Cancel") << false;
        QTest::newRow("Escape") << true;
    }
    void cancelKeepsWhatWasStored()
    {
        QFETCH(bool, escape);
        // A third object, whose reply is on its way when object 1's results are stored.
        MeterObject third = meter->content().objects[1];
        third.number = 3;
        third.name = "Vat 3";
        meter->content().objects << third;
        TMainDivIVForm *w = startWindow();
        // Pressed once object 1's results are stored: looked for every 20 ms of the meter's time.
        std::function<void()> pressOnceObjectOneIsStored = [&] {
            if (db->isqlValue("select count(*) from WYNIKI") < 3) {
                clock->at(clock->nowNs() + 20 * 1000000LL, pressOnceObjectOneIsStored);
                return;
            }
            QVERIFY(ProgresForm->isVisible());
            if (escape)
                QTest::keyClick(ProgresForm, Qt::Key_Escape);
            else
                ProgresForm->btnCancel->click();
        };
        clock->at(clock->nowNs(), pressOnceObjectOneIsStored);
        w->ButtonConnect->click();
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
        // What was stored stays; the object in progress keeps none of its results (nor the one
        // before it, whose reply the next one had not yet vouched for).
        const QString results = "select count(*) from WYNIKI w join OBIEKTY o on o.IDOB = w.IDOB where o.IDO_INDEV = %1";
        QCOMPARE(db->isqlValue(results.arg(1)), 3LL);
        QCOMPARE(db->isqlValue("select count(*) from WYNIKI"), 3LL);
        QCOMPARE(dialogs, QStringList{"InfoForm"});
        QVERIFY2(infoText.startsWith("Download cancelled."), qPrintable(infoText));
        QVERIFY(!progressShownWithMessage);
        QVERIFY(!ProgresForm->isVisible());

        // The next START, once the meter has ended the reply it was sending (the user reads the
        // message meanwhile), downloads everything.
        clock->sleepMs(2000);
        dialogs.clear();
        download(w);
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
        QCOMPARE(db->isqlValue("select count(*) from WYNIKI"), 4003LL);
        QVERIFY2(infoText.contains("4003"), qPrintable(infoText));
    }

    void captureForSupport()
    {
        QTemporaryDir folder;
        const QString captures = folder.filePath("captures"); // made by the download
        qputenv("ARVEX_METER_CAPTURE", captures.toLocal8Bit());
        const auto unset = qScopeGuard([] { qunsetenv("ARVEX_METER_CAPTURE"); });
        TMainDivIVForm *w = startWindow();
        download(w);
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
        QCOMPARE(db->isqlValue("select count(*) from WYNIKI"), 2003LL);
        const QStringList files = QDir(captures).entryList({"meter-session-*.json"}, QDir::Files);
        QCOMPARE(files.size(), 1);
        const MeterContent session = readMeterFile(QDir(captures).filePath(files.first()));
        QCOMPARE(session.converterSerial, QByteArray("PP000077"));
        QVERIFY(session.exchanges.size() >= 4); // identity, object list, two objects

        // A folder that cannot be made: the error names it and nothing is downloaded.
        QFile blocker(folder.filePath("blocker"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        qputenv("ARVEX_METER_CAPTURE", folder.filePath("blocker/captures").toLocal8Bit());
        dialogs.clear();
        download(w);
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().contains("blocker"), qPrintable(errors.first()));
        QVERIFY(dialogs.isEmpty());
        QVERIFY(!ProgresForm->isVisible());
    }

    void closingMessageTellsWhatWasNew()
    {
        TMainDivIVForm *w = startWindow();
        download(w); // everything is new: the count read says it all
        QCOMPARE(infoText, QString("2003 records read."));
        download(w);
        QCOMPARE(infoText, QString("2003 records read.\nNew results: 0"));
        // Three new measurements in object 1.
        for (int k = 0; k < 3; ++k)
            meter->content().objects[0].results << EncodeResult(quint32(10 + k), QDateTime(QDate(2024, 5, 1), QTime(9, 0)).addSecs(k * 60),
                                                                710, temperatureWord(20.0));
        download(w);
        QCOMPARE(infoText, QString("2006 records read.\nNew results: 3"));
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
    }
};

QTEST_MAIN(TestDownloadWindow)
#include "tst_downloadwindow.moc"
