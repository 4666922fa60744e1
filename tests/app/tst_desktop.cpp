// The program on a desktop with a real window manager (Xvfb and openbox), driven as a user
// drives it, with the demo meter of the emulator.

#include "support/ProgramFolder.h"
#include "support/XDesktop.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QString shot(const QString &name)
{
    const QString folder = QStringLiteral(ARVEX_BUILD_DIR "/screenshots");
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + name + QStringLiteral(".png");
}

// The program of a program folder on the desktop, with settings of its own; it is ended with
// the object.
struct RunningProgram {
    ProgramFolder folder;
    QTemporaryDir settings;
    QProcess process;

    RunningProgram(const XDesktop &desktop, const QStringList &arguments, const QString &pathFirst = QString())
    {
        QProcessEnvironment env = desktop.environment();
        if (!pathFirst.isEmpty())
            env.insert("PATH", pathFirst + ":" + env.value("PATH"));
        env.insert("XDG_CONFIG_HOME", settings.path());
        env.remove("FIREBIRD"); // the program finds its own engine folder
        process.setProcessEnvironment(env);
        process.start(folder.program(), arguments);
    }
    ~RunningProgram()
    {
        process.kill();
        process.waitForFinished();
    }
};

} // namespace

class TestDesktop : public QObject {
    Q_OBJECT

private slots:
    // After START the closing message lies above the progress window, which lies above the
    // main window; a click on the progress window does not bring it over the message.
    void closingMessageLiesAboveTheProgressWindow()
    {
        XDesktop desktop;
        QVERIFY2(desktop.problem().isEmpty(), qPrintable(desktop.problem()));
        RunningProgram program(desktop, {"--emulate-meter"});
        const qulonglong main = desktop.waitForName("v[.]1[.]07");
        QVERIFY(main);
        // START, where the user clicks it.
        desktop.run("xdotool", {"mousemove", "--window", QString::number(main), "138", "227", "click", "1"});
        const qulonglong message = desktop.waitForRole("InfoForm");
        QVERIFY2(message, "no closing message");
        const qulonglong progress = desktop.waitForRole("ProgresForm", 5000);
        QVERIFY2(progress, "the progress window stays shown while the message is read");

        auto checkOrder = [&](const char *when) {
            const QList<qulonglong> order = desktop.stackingOrder();
            const QString text = QStringLiteral("%1: main %2, progress %3, message %4")
                                     .arg(QLatin1String(when))
                                     .arg(order.indexOf(main))
                                     .arg(order.indexOf(progress))
                                     .arg(order.indexOf(message));
            return order.indexOf(main) >= 0 && order.indexOf(main) < order.indexOf(progress)
                           && order.indexOf(progress) < order.indexOf(message)
                       ? QString()
                       : text;
        };
        QString wrong;
        QTRY_VERIFY2_WITH_TIMEOUT((wrong = checkOrder("after the download")).isEmpty(), qPrintable(wrong), 5000);
        desktop.screenshot(shot("desktop_download_message"));

        // The user clicks the strip of the progress window that shows beside the message.
        const QRect p = desktop.geometry(progress);
        const QRect m = desktop.geometry(message);
        QVERIFY2(p.left() < m.left(), "the progress window is wider than the message");
        desktop.run("xdotool", {"mousemove", QString::number(p.left() + 8), QString::number(p.center().y()), "click", "1"});
        QTest::qWait(300);
        QVERIFY2((wrong = checkOrder("after a click on the progress window")).isEmpty(), qPrintable(wrong));

        // The message has no title bar: dragged by its background, it moves (the window
        // manager moves it).
        desktop.run("xdotool", {"mousemove", QString::number(m.left() + 20), QString::number(m.top() + 10), "mousedown", "1"});
        for (int step = 1; step <= 5; ++step) {
            desktop.run("xdotool", {"mousemove", QString::number(m.left() + 20), QString::number(m.top() + 10 + step * 30)});
            QTest::qWait(50);
        }
        QTest::qWait(300); // the last move reaches the window manager before the button is let go, also under load
        desktop.run("xdotool", {"mouseup", "1"});
        QTRY_COMPARE_WITH_TIMEOUT(desktop.geometry(message).topLeft(), m.topLeft() + QPoint(0, 150), 5000);
        const QRect moved = desktop.geometry(message);

        // OK closes the message, and the progress window goes with it.
        desktop.run("xdotool", {"mousemove", QString::number(moved.center().x()), QString::number(moved.top() + 140), "click", "1"});
        QTRY_VERIFY_WITH_TIMEOUT(!desktop.stackingOrder().contains(progress), 10000);
    }

    // The contact window's links still open on a click under a window manager, although a
    // drag on a small window moves it.
    void contactLinksOpenOnAClick()
    {
        XDesktop desktop;
        QVERIFY2(desktop.problem().isEmpty(), qPrintable(desktop.problem()));
        QTemporaryDir bin;
        const QString opened = bin.filePath("opened");
        {
            QFile launcher(bin.filePath("xdg-open")); // what the desktop would open a link with
            QVERIFY(launcher.open(QIODevice::WriteOnly));
            launcher.write(QString("#!/bin/sh\necho \"$1\" >> '%1'\n").arg(opened).toUtf8());
            launcher.close();
            launcher.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        RunningProgram program(desktop, {}, bin.path());
        const qulonglong main = desktop.waitForName("v[.]1[.]07");
        QVERIFY(main);
        // "Contact us", at the header's right.
        desktop.run("xdotool", {"mousemove", "--window", QString::number(main), QString::number(1411 - 186 + 88), "26", "click", "1"});
        const qulonglong contact = desktop.waitForRole("FormKontakt");
        QVERIFY(contact);
        const QRect c = desktop.geometry(contact);
        desktop.run("xdotool", {"mousemove", QString::number(c.left() + 47), QString::number(c.top() + 223), "click", "1"});
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(opened), 10000);
        QFile f(opened);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY2(f.readAll().startsWith("mailto:"), "the mail link opened");
    }

    // The first start opens the window at its design size where the screen has room, and
    // within the screen, frame included, where it is narrower (1280 or 1366 pixels).
    void firstStartFitsTheScreen_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<bool>("designSize");
        QTest::newRow("1600 x 900") << QSize(1600, 900) << true;
        QTest::newRow("1366 x 768") << QSize(1366, 768) << false;
        QTest::newRow("1280 x 720") << QSize(1280, 720) << false;
    }
    void firstStartFitsTheScreen()
    {
        QFETCH(QSize, screen);
        QFETCH(bool, designSize);
        XDesktop desktop(screen);
        QVERIFY2(desktop.problem().isEmpty(), qPrintable(desktop.problem()));
        RunningProgram program(desktop, {});
        const qulonglong main = desktop.waitForName("v[.]1[.]07");
        QVERIFY(main);
        QTest::qWait(500); // the window manager has framed it
        const QRect client = desktop.geometry(main);
        const QMargins frame = desktop.frameExtents(main);
        const QRect outer = client.marginsAdded(frame);
        desktop.screenshot(shot(QStringLiteral("desktop_first_start_%1").arg(screen.width())));
        QVERIFY2(QRect(QPoint(0, 0), screen).contains(outer),
                 qPrintable(QStringLiteral("window %1,%2 %3 x %4 with its frame on a %5 x %6 screen")
                                .arg(outer.x()).arg(outer.y()).arg(outer.width()).arg(outer.height())
                                .arg(screen.width()).arg(screen.height())));
        if (designSize)
            QCOMPARE(client.size(), QSize(1411, 662));
    }
};

QTEST_GUILESS_MAIN(TestDesktop)
#include "tst_desktop.moc"
