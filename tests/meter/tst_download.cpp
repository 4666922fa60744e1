// The download sequence on the emulator's bus in virtual time, storing into a real database.

#include "meter/download/DownloadSequence.h"
#include "meter/backends/EmulatorBus.h"
#include "meter/usb/FTDIchip.h"
#include "meter/link/MeterProtocol.h"
#include "store/MainStore.h"
#include "support/MeterRows.h"
#include "support/TestDatabase.h"

#include <QtTest>

using namespace arvex;
using namespace arvex::meter;

Q_DECLARE_METATYPE(arvex::meter::MeterContent)

namespace {

// Records what the sequence shows, in order.
class Recorder final : public DownloadSurroundings {
public:
    QStringList events;
    QList<int> bar;
    bool busy = false;
    int cursorChanges = 0;
    int lang = 0;
    std::function<void()> onProcess;

    void showProgressLabel(ProgressLabel l, bool visible) override
    {
        static const char *names[] = {"Search", "NoDevice", "Import", "Error", "Ftdi"};
        if (visible)
            events << QString("label %1").arg(names[int(l)]);
    }
    void setProgressPosition(int p) override { bar << p; }
    void showProgress() override { events << "show"; }
    void hideProgress() override { events << "hide"; }
    void processMessages() override
    {
        if (onProcess)
            onProcess();
    }
    void setBusyCursor(bool b) override
    {
        if (b != busy) {
            busy = b;
            ++cursorChanges;
            events << QString("cursor %1").arg(b);
        }
    }
    void showIdentity(const QString &d, const QString &s, const QString &f) override
    {
        events << QString("identity %1|%2|%3").arg(d, s, f);
    }
    void refreshViews() override { events << "refresh"; }
    void showMessage(const QString &t) override { events << "message " + t; }
    void showError(const QString &t) override { events << "error " + t; }
    int languageNumber() override { return lang; }
    QString lexiconRow(int row) override { return row == 7 ? "records read." : row == 8 ? "records." : "?"; }

    bool has(const QString &prefix) const
    {
        return std::any_of(events.begin(), events.end(), [&](const QString &e) { return e.startsWith(prefix); });
    }
};

MeterContent meterWith(int objects, int resultsEach, const QByteArray &converter = "PP000042");

// Objects 1, 42 and 7 of 6, 3 and 2 results; object 1's fourth result has the leading number
// 42, so that its first byte, 0x2A, looks like a terminator where it begins a record, as does
// object 42's number in the object list.
MeterContent pausingMeter()
{
    MeterContent m = meterWith(3, 0);
    const int numbers[] = {1, 42, 7};
    const int counts[] = {6, 3, 2};
    for (int i = 0; i < 3; ++i) {
        MeterObject &o = m.objects[i];
        o.number = numbers[i];
        o.name = "Tank " + QByteArray::number(numbers[i]);
        for (int k = 0; k < counts[i]; ++k)
            o.results << EncodeResult(k == 3 ? 42 : quint32(1000 * i + k), QDateTime(QDate(2023, 6, 1 + i), QTime(8, k, 0)),
                                      quint16(650 + 13 * k), temperatureWord(21.5 + k));
    }
    return m;
}

MeterContent meterWith(int objects, int resultsEach, const QByteArray &converter)
{
    MeterContent m;
    m.converterSerial = converter;
    m.identity = EncodeIdentity("PH" + converter.right(6), "1.07");
    for (int i = 1; i <= objects; ++i) {
        MeterObject o;
        o.number = i;
        o.name = converter.right(2) + "-obj" + QByteArray::number(i);
        for (int k = 0; k < resultsEach; ++k)
            o.results << EncodeResult(quint32(100 * i + k), QDateTime(QDate(2023, 6, i), QTime(8, k, 0)),
                                      quint16(650 + k), temperatureWord(21.5));
        m.objects << o;
    }
    return m;
}

} // namespace

class TestDownload : public QObject {
    Q_OBJECT

    std::unique_ptr<VirtualClock> clock;
    std::shared_ptr<EmulatorBus> bus;
    std::shared_ptr<tftdidll> previous;
    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<store::MainStore> store;
    std::unique_ptr<MeterImport> import;
    std::unique_ptr<tftdichip> chip;
    Recorder ui;
    bool flag = false;
    QByteArray serial, firmware;
    MeterList list;

    DownloadSequence sequence()
    {
        return DownloadSequence(*chip, *import, *clock, ui, DownloadFields{flag, serial, firmware, list});
    }
    std::shared_ptr<MeterEmulator> attach(MeterContent content)
    {
        auto m = std::make_shared<MeterEmulator>(std::move(content));
        bus->attach(m);
        return m;
    }
    void openDatabase()
    {
        db = std::make_unique<TestDatabase>();
        store->openDatabase(db->path());
    }
    MeterRows stored() { return storedRows(store->FDConnection1); }

private slots:
    void init()
    {
        clock = std::make_unique<VirtualClock>();
        bus = std::make_shared<EmulatorBus>(*clock);
        previous = setftdidll(bus);
        store = std::make_unique<store::MainStore>();
        import = std::make_unique<MeterImport>(store->FDConnection1, store->FDSP_AddObiektTemp, store->FDSP_AddWynik);
        chip = std::make_unique<tftdichip>();
        ui = Recorder();
        flag = false;
        serial.clear();
        firmware.clear();
        list = {};
    }
    void cleanup()
    {
        chip.reset();
        setftdidll(previous);
        bus.reset();
        import.reset();
        store.reset();
        db.reset();
    }

    void noMeter()
    {
        // No database is open: any database call would end in an error.
        bus->attach("AB0001");
        flag = true;
        DownloadSequence s = sequence();
        QCOMPARE(s.run(), DownloadOutcome::NoDevice);
        QCOMPARE(ui.events, (QStringList{"label Search", "show", "label NoDevice", "hide"}));
        QCOMPARE(bus->enumerations(), 2);
        QCOMPARE(clock->seconds(), 4.0); // 2 s before the second enumeration, 2 s of the message
        QCOMPARE(ui.cursorChanges, 0);
        QCOMPARE(ui.bar, QList<int>{0});
        QVERIFY(!flag);
    }

    void onlyTheFirstOfTwoMetersIsDownloaded()
    {
        openDatabase();
        auto first = attach(meterWith(2, 3, "PP000011"));
        auto second = attach(meterWith(4, 1, "PP000022"));
        DownloadSequence s = sequence();
        QCOMPARE(s.run(), DownloadOutcome::Completed);
        QCOMPARE(serial, QByteArray("PP000011"));
        QCOMPARE(firmware, QByteArray("1.07"));
        QVERIFY(second->commands().isEmpty());
        QCOMPARE(db->isqlValue("select count(*) from OBIEKTY"), 2LL);
        QCOMPARE(db->isqlValue("select count(*) from OBIEKTY where NAZWA_DEV starting with '11-'"), 2LL);
        QCOMPARE(db->isqlValue("select count(*) from WYNIKI"), 6LL);
        QCOMPARE(s.storedCount(), 6);
        // The identity stays shown: the flag is up and the labels were written once.
        QVERIFY(flag);
        QVERIFY(ui.events.contains("identity pH meter|PH000011|1.07"));
        QCOMPARE(ui.events.last(), QString("hide"));
        QCOMPARE(ui.events.mid(ui.events.size() - 4),
                 (QStringList{"refresh", "message 6 records read.", "cursor 0", "hide"}));
        // The line was set up as the meter needs it, and the converter is left open.
        const auto line = bus->settings("PP000011");
        QVERIFY(line);
        QCOMPARE(line->baudRate, 115200u);
        QCOMPARE(line->latency, quint8(2));
        QCOMPARE(line->inTransferSize, 16u);
        QCOMPARE(line->readTimeout, 5u);
        QVERIFY(chip->fconnected);
    }

    void meterWithoutObjects()
    {
        openDatabase();
        attach(meterWith(0, 0));
        DownloadSequence s = sequence();
        QCOMPARE(s.run(), DownloadOutcome::Completed);
        QCOMPARE(ui.bar, (QList<int>{0, 50, 60, 100}));
        QVERIFY(ui.events.contains("refresh"));
        QVERIFY(ui.events.contains("message 0 records read."));
    }

    void barPositions_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<int>>("positions");
        QTest::newRow("4") << 4 << QList<int>{60, 70, 80, 90};
        QTest::newRow("16") << 16 << QList<int>{60, 62, 65, 68, 70, 72, 75, 78, 80, 82, 85, 88, 90, 92, 95, 98};
        QTest::newRow("3") << 3 << QList<int>{60, 73, 87};
    }
    void barPositions()
    {
        QFETCH(int, count);
        QFETCH(QList<int>, positions);
        QList<int> computed;
        for (int i = 0; i < count; ++i)
            computed << DownloadSequence::barPosition(i, count);
        QCOMPARE(computed, positions);

        openDatabase();
        attach(meterWith(count, 1));
        DownloadSequence s = sequence();
        QCOMPARE(s.run(), DownloadOutcome::Completed);
        QCOMPARE(ui.bar, (QList<int>{0, 50, 60} + positions + QList<int>{100}));
    }

    void missingTerminatorOfTheThirdOfFive()
    {
        openDatabase();
        MeterContent content = meterWith(5, 2);
        content.faults << MeterFault::dropTerminatorOf(3);
        auto meter = attach(content);
        DownloadSequence s = sequence();
        QCOMPARE(s.run(), DownloadOutcome::ImportError);
        QVERIFY(ui.events.contains("label Error"));
        QVERIFY(!ui.has("message"));
        QVERIFY(!ui.events.contains("refresh"));
        QVERIFY(!flag); // the labels go with the next timer tick
        QCOMPARE(db->isqlValue("select count(*) from OBIEKTY where IDO_INDEV in (1, 2, 3)"), 3LL);
        QCOMPARE(db->isqlValue("select count(*) from OBIEKTY"), 3LL);
        QCOMPARE(db->isqlValue("select count(*) from WYNIKI"), 4LL);
        QVERIFY(!meter->commands().contains(ResultsCommand(4).chopped(1)));
        QVERIFY(!meter->commands().contains(ResultsCommand(5).chopped(1)));
        QCOMPARE(ui.busy, false);
        QCOMPARE(ui.events.last(), QString("hide"));
    }

    // The meter pauses: right after a data byte 0x2A that begins a record (the first part
    // then ends like a whole reply), in the middle of a record, in the identity, and in the
    // object list right after an object numbered 42. The rest comes while the program goes
    // on (the virtual clock stands still while the database works). A download either ends
    // with the database holding exactly what the meter holds, or with an import error and
    // nothing stored that the meter does not hold; with pauses shorter than the time the line
    // is let settle, it is the first.
    void pausesAreRepairedByAskingAgain_data()
    {
        QTest::addColumn<MeterContent>("content");
        const MeterContent meter = pausingMeter();
        const struct {
            const char *name;
            ReplySelector reply;
            int after;
        } positions[] = {
            {"after a 0x2A at a record boundary", {ReplySelector::Results, 1}, 3 * ResultRecordSize + 1},
            {"mid-record", {ReplySelector::Results, 1}, 2 * ResultRecordSize + 5},
            {"in the identity", {ReplySelector::Identity, -1}, 8},
            {"in the object list, after object 42's first byte", {ReplySelector::ObjectList, -1}, ObjectRecordSize + 1},
        };
        for (const auto &p : positions)
            for (double seconds : {0.112, 0.15, 0.3, 0.6, 1.0, 1.5}) {
                MeterContent m = meter;
                m.faults << MeterFault::pause(p.reply, p.after, seconds);
                QTest::addRow("%s, %.3f s", p.name, seconds) << m;
            }
    }
    void pausesAreRepairedByAskingAgain()
    {
        QFETCH(MeterContent, content);
        openDatabase();
        attach(content);
        DownloadSequence s = sequence();
        QCOMPARE(s.run(), DownloadOutcome::Completed);
        QCOMPARE(stored().text(), rowsOf(content).text());
        QVERIFY(s.repairs() > 0);
        QVERIFY(ui.events.contains(QString("message %1 records read.").arg(rowsOf(content).results.size())));
    }

    // The identity exchange ends at its 17 expected bytes; more bytes after a pause must not
    // reach the object list.
    void identityWithATail_data()
    {
        QTest::addColumn<double>("seconds");
        for (double seconds : {0.05, 0.15, 0.5, 1.5})
            QTest::addRow("%.2f s", seconds) << seconds;
    }
    void identityWithATail()
    {
        QFETCH(double, seconds);
        MeterContent content = meterWith(2, 2);
        content.identity += EncodeObject(200, "ghost");
        content.faults << MeterFault::pause({ReplySelector::Identity, -1}, IdentityReplyLength, seconds);
        openDatabase();
        attach(content);
        DownloadSequence s = sequence();
        QCOMPARE(s.run(), DownloadOutcome::Completed);
        QCOMPARE(stored().text(), rowsOf(content).text());
        QVERIFY(ui.events.contains("identity pH meter|PH000042|1.07"));
    }

    // A reply that is still not well-formed when asked again ends the download: what came
    // before stays, nothing of it is stored.
    void repeatedFaultsEndTheDownload_data()
    {
        QTest::addColumn<MeterContent>("content");
        QTest::addColumn<QStringList>("objects"); // stored
        QTest::addColumn<QString>("error");       // in the error text

        MeterContent cut = meterWith(3, 3);
        cut.faults << MeterFault::cut({ReplySelector::Results, 2}, 8);
        QTest::newRow("results cut in a record") << cut << QStringList{"1|42-obj1", "2|42-obj2"}
                                                 << "results command of object 2";
        MeterContent list = meterWith(2, 2);
        list.objects[0].name = "Tank *1";
        list.faults << MeterFault::cut({ReplySelector::ObjectList, -1}, 7);
        QTest::newRow("object list cut after a * in a name") << list << QStringList{} << "object list command";
        // Noise in place of the reply, other noise each time it is asked.
        MeterContent noisy = meterWith(3, 3);
        noisy.faults << MeterFault::garbage({ReplySelector::Results, 2}, 34);
        QTest::newRow("a reply that is never the same")
            << noisy << QStringList{"1|42-obj1", "2|42-obj2"} << "did not give the same reply twice to the results command of object 2";
    }
    void repeatedFaultsEndTheDownload()
    {
        QFETCH(MeterContent, content);
        QFETCH(QStringList, objects);
        QFETCH(QString, error);
        openDatabase();
        attach(content);
        DownloadSequence s = sequence();
        QCOMPARE(s.run(), DownloadOutcome::ImportError);
        QVERIFY(ui.events.contains("label Error"));
        QVERIFY(!ui.has("message"));
        QVERIFY(!flag);
        QVERIFY2(s.errorText().contains(error), qPrintable(s.errorText()));
        const MeterRows rows = stored();
        QCOMPARE(rows.objects, objects);
        QVERIFY2(rows.within(rowsOf(content)), qPrintable(rows.text()));
        // The first object's results are all there; the object whose reply failed has none.
        MeterContent first = content;
        first.objects = first.objects.mid(0, objects.isEmpty() ? 0 : 1);
        QCOMPARE(rows.results, rowsOf(first).results);
    }

    // A reply cut cleanly at a record boundary (right after a data byte 0x2A, the rest never
    // sent) shows nothing on the line: only a verified download finds it.
    void verifiedDownloadFindsACleanCut()
    {
        MeterContent content = pausingMeter();
        content.faults << MeterFault::cut({ReplySelector::Results, 1}, 3 * ResultRecordSize + 1).firstTimes(1);
        openDatabase();
        attach(content);
        DownloadSequence plain = sequence();
        QCOMPARE(plain.run(), DownloadOutcome::Completed);
        QCOMPARE(db->isqlValue("select count(*) from WYNIKI"), qlonglong(rowsOf(content).results.size() - 3));

        // The same meter plugged in again: its reply is cut once more, the first time.
        bus->detach(content.converterSerial);
        attach(content);
        DownloadSequence verified = sequence();
        verified.setVerify(true);
        QCOMPARE(verified.run(), DownloadOutcome::Completed);
        QCOMPARE(stored().text(), rowsOf(content).text());
        QCOMPARE(verified.repairs(), 1);
    }

    void badIdentityIsNoDevice_data()
    {
        QTest::addColumn<int>("fault");
        QTest::newRow("silent") << int(MeterFault::Silent);
        QTest::newRow("wrong marker") << int(MeterFault::WrongIdentity);
        QTest::newRow("cut short") << int(MeterFault::Cut);
    }
    void badIdentityIsNoDevice()
    {
        QFETCH(int, fault);
        MeterContent content = meterWith(1, 1);
        if (fault == MeterFault::Silent)
            content.faults << MeterFault::silent({ReplySelector::Identity, -1});
        else if (fault == MeterFault::WrongIdentity)
            content.faults << MeterFault::wrongIdentity();
        else
            content.faults << MeterFault::cut({ReplySelector::Identity, -1}, 16);
        attach(content);
        DownloadSequence s = sequence();
        QCOMPARE(s.run(), DownloadOutcome::NoDevice);
        QVERIFY(ui.events.contains("label NoDevice"));
        QVERIFY(!ui.has("identity"));
        QVERIFY(!flag);
        QCOMPARE(ui.busy, false);
    }

    void converterThatCannotBeOpened()
    {
        bus->attach("PP000099");
        bus->refuseOpen("PP000099", "Permission denied");
        DownloadSequence s = sequence();
        QCOMPARE(s.run(), DownloadOutcome::NoDevice);
        QVERIFY(ui.events.contains("label NoDevice"));
        QVERIFY(!ui.has("error"));
    }

    void closingMessageWordOrder_data()
    {
        QTest::addColumn<int>("lang");
        QTest::addColumn<QString>("message");
        for (int l : {1, 4, 5})
            QTest::newRow(qPrintable(QString::number(l))) << l << "R7 12 R8";
        for (int l : {0, 2, 3, 6})
            QTest::newRow(qPrintable(QString::number(l))) << l << "12 R7";
    }
    void closingMessageWordOrder()
    {
        QFETCH(int, lang);
        QFETCH(QString, message);
        QCOMPARE(DownloadSequence::closingMessage(lang, 12, "R7", "R8"), message);
    }

    void polishMessageInARun()
    {
        openDatabase();
        attach(meterWith(1, 3));
        ui.lang = 1;
        DownloadSequence s = sequence();
        QCOMPARE(s.run(), DownloadOutcome::Completed);
        QVERIFY(ui.events.contains("message records read. 3 records."));
    }

    void secondStartClosesTheConverterLeftOpen()
    {
        openDatabase();
        auto meter = attach(meterWith(2, 2));
        DownloadSequence s = sequence();
        QCOMPARE(s.run(), DownloadOutcome::Completed);
        QVERIFY(chip->fconnected);
        // The scan closes the converter: right before it is opened again it is closed.
        std::optional<bool> openBeforeReopen;
        ui.onProcess = [&] {
            if (ui.events.endsWith("cursor 1") && !openBeforeReopen)
                openBeforeReopen = chip->fconnected;
        };
        const int before = int(meter->commands().size());
        QCOMPARE(s.run(), DownloadOutcome::Completed);
        QCOMPARE(openBeforeReopen, std::optional<bool>(false));
        QCOMPARE(int(meter->commands().size()), 2 * before); // the whole sequence again
        QCOMPARE(db->isqlValue("select count(*) from WYNIKI"), 4LL);
        QVERIFY(chip->fconnected);
    }

    void databaseErrorWhileStoringAnObject()
    {
        openDatabase();
        db->isql("create exception E_REFUSED 'object refused by test';\n"
                 "set term ^ ;\n"
                 "create trigger T_REFUSE for OBIEKTY before insert as begin "
                 "if (new.IDO_INDEV = 2) then exception E_REFUSED; end^\n"
                 "set term ; ^\ncommit;");
        store->openDatabase(db->path());
        auto meter = attach(meterWith(3, 2));
        DownloadSequence s = sequence();
        QCOMPARE(s.run(), DownloadOutcome::Failed);
        // Stops at once; the error comes after the progress display is hidden and the cursor is back.
        const int err = int(ui.events.indexOf(QRegularExpression("error .*object refused by test.*", QRegularExpression::DotMatchesEverythingOption)));
        QVERIFY2(err > 0, qPrintable(ui.events.join('\n')));
        QCOMPARE(ui.events.at(err - 1), QString("cursor 0"));
        QCOMPARE(ui.events.at(err - 2), QString("hide"));
        QCOMPARE(err, ui.events.size() - 1);
        // Object 2's row is stored while the meter sends its results; object 3 is not asked for.
        QVERIFY(!meter->commands().contains(ResultsCommand(3).chopped(1)));
        QVERIFY(flag); // keeps its value
        QVERIFY(!ui.events.contains("refresh"));
        QCOMPARE(db->isqlValue("select count(*) from WYNIKI"), 2LL);
    }

    void secondPressWhileRunningIsRefused()
    {
        openDatabase();
        attach(meterWith(2, 2));
        DownloadSequence s = sequence();
        DownloadOutcome nested = DownloadOutcome::Completed;
        ui.onProcess = [&] {
            if (s.isRunning() && nested == DownloadOutcome::Completed)
                nested = s.run();
        };
        QCOMPARE(s.run(), DownloadOutcome::Completed);
        QCOMPARE(nested, DownloadOutcome::Refused);
        QCOMPARE(db->isqlValue("select count(*) from WYNIKI"), 4LL);
    }
};

QTEST_GUILESS_MAIN(TestDownload)
#include "tst_download.moc"
