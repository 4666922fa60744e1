// scripts/setup.sh as a user without root runs it: on a machine that has every package it
// calls neither sudo nor apt-get; with a package missing and no sudo it names the one
// command to give an administrator.

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <unistd.h>

namespace {

// A folder of stand-ins that record each call in calls.log: sudo and apt-get always, and
// dpkg-query when it is to report every package but the first missing.
struct StandIns {
    QTemporaryDir dir;
    QString log() const { return dir.filePath("calls.log"); }
    void add(const QString &name, const QByteArray &body)
    {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\necho \"" + name.toUtf8() + " $*\" >> '" + QFile::encodeName(log()) + "'\n" + body);
        f.close();
        QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                 | QFile::ExeOther));
    }
    StandIns()
    {
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                              | QFile::WriteOther | QFile::ExeOther);
        add("sudo", "echo 'sudo: a password is required' >&2\nexit 1\n");
        add("apt-get", "exit 100\n");
    }
    QString calls() const
    {
        QFile f(log());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
};

struct Run {
    int code = -1;
    QString out, err;
};

// The script run by a user without root: as "nobody" when the test runs as root.
Run setup(const StandIns &standIns, const QStringList &args)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PATH", standIns.dir.path() + ":" + env.value("PATH"));
    // A copy another user can read wherever the source tree lies.
    const QString script = standIns.dir.filePath("setup.sh");
    QFile::remove(script);
    QFile::copy(ARVEX_SOURCE_DIR "/scripts/setup.sh", script);
    QFile::setPermissions(script, QFile::ReadOwner | QFile::ReadOther);
    QStringList command{"bash", script};
    command += args;
    if (::geteuid() == 0)
        command = QStringList{"runuser", "-u", "nobody", "--", "env", "PATH=" + env.value("PATH")} + command;
    QProcess p;
    p.setProcessEnvironment(env);
    p.setStandardInputFile(QProcess::nullDevice()); // as from a script: no terminal to ask on
    p.start(command.takeFirst(), command);
    if (!p.waitForFinished(60000))
        p.kill();
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

} // namespace

class TestSetup : public QObject {
    Q_OBJECT

private slots:
    // ./test has run the set-up with --test before the tests, so everything is there.
    void aSetUpMachineNeedsNeitherSudoNorAptGet()
    {
        StandIns standIns;
        for (const QStringList &args : {QStringList{}, QStringList{"--test"}}) {
            const Run r = setup(standIns, args);
            QVERIFY2(r.code == 0, qPrintable(r.out + r.err));
            QVERIFY2(r.out.isEmpty() && r.err.isEmpty(), qPrintable(r.out + r.err));
        }
        QCOMPARE(standIns.calls(), QString());
    }

    void aUserWithoutSudoIsToldWhatToAskFor()
    {
        StandIns standIns;
        // dpkg-query reports every package installed but cmake.
        standIns.add("dpkg-query", "for p in \"$@\"; do case \"$p\" in -*) ;; cmake) ;; *) echo \"$p installed\";; esac; done\n");
        const Run r = setup(standIns, {});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains("missing: cmake\n"), qPrintable(r.err));
        QVERIFY2(r.err.contains("\n  sudo apt-get install --no-install-recommends cmake\n"), qPrintable(r.err));
        // sudo was asked whether it would work without a password, apt-get never ran.
        QVERIFY2(!standIns.calls().contains("apt-get"), qPrintable(standIns.calls()));
    }
};

QTEST_GUILESS_MAIN(TestSetup)
#include "tst_setup.moc"
