// The login for a server database: credentials files (readable by their owner alone, never
// quoting a password back) and Firebird's ISC_USER and ISC_PASSWORD.

#include "store/DatabaseLogin.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using arvex::store::DatabaseLogin;
using arvex::store::LoginError;

class TestDatabaseLogin : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

    QString write(const QByteArray &content, QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner)
    {
        static int n = 0;
        const QString path = dir.filePath(QStringLiteral("credentials-%1").arg(++n));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(content);
        f.close();
        QFile::setPermissions(path, mode);
        return path;
    }

private slots:
    void readsAFileOfItsOwnerAlone()
    {
        const QString file = write("# the lab's login\n\nISC_USER = LAB\nISC_PASSWORD=s3cret =x\n");
        const DatabaseLogin login = arvex::store::readCredentialsFile(file);
        QCOMPARE(login.user, QString("LAB"));
        QCOMPARE(login.password, QString("s3cret =x"));
        QVERIFY(login.source.contains(file));
        QVERIFY(!login.source.contains("s3cret"));
        // Shell-style, as the server's own SYSDBA.password file is written.
        const DatabaseLogin quoted = arvex::store::readCredentialsFile(
            write("# Password for firebird SYSDBA user\nISC_USER=sysdba\nISC_PASSWORD=\"x'y z\"\n"));
        QCOMPARE(quoted.user, QString("sysdba"));
        QCOMPARE(quoted.password, QString("x'y z"));
    }

    void refusesFilesItCannotUse_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("reason");
        const int privateMode = int(QFile::ReadOwner | QFile::WriteOwner);
        QTest::newRow("readable by the group") << QByteArray("ISC_USER=LAB\nISC_PASSWORD=s3cret\n")
                                               << int(privateMode | QFile::ReadGroup) << "chmod 600";
        QTest::newRow("readable by all") << QByteArray("ISC_USER=LAB\nISC_PASSWORD=s3cret\n")
                                         << int(privateMode | QFile::ReadOther) << "other users may read";
        QTest::newRow("a line of something else") << QByteArray("ISC_USER=LAB\npassword s3cret\n") << privateMode
                                                  << "line 2 is not";
        QTest::newRow("no password") << QByteArray("ISC_USER=LAB\n") << privateMode << "needs a line";
        QTest::newRow("no user") << QByteArray("ISC_PASSWORD=s3cret\n") << privateMode << "needs a line";
    }
    void refusesFilesItCannotUse()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, mode);
        QFETCH(QString, reason);
        const QString file = write(content, QFile::Permissions(mode));
        try {
            arvex::store::readCredentialsFile(file);
            QFAIL("accepted");
        } catch (const LoginError &e) {
            QVERIFY2(e.text().contains(reason), qPrintable(e.text()));
            QVERIFY2(e.text().contains(file), qPrintable(e.text()));
            QVERIFY2(!e.text().contains("s3cret"), qPrintable(e.text()));
        }
    }

    void aMissingFileIsNamed()
    {
        const QString file = dir.filePath("none");
        QVERIFY_THROWS_EXCEPTION(LoginError, arvex::store::readCredentialsFile(file));
        QString why;
        QVERIFY(!arvex::store::credentialsFileSafe(file, &why));
        QCOMPARE(why, QString("it does not exist"));
    }

    void takesFirebirdsOwnVariables()
    {
        qunsetenv("ISC_USER");
        qunsetenv("ISC_PASSWORD");
        QVERIFY(!arvex::store::loginFromEnvironment());
        qputenv("ISC_USER", "LAB");
        try {
            arvex::store::loginFromEnvironment();
            QFAIL("a user without a password was taken");
        } catch (const LoginError &e) {
            QVERIFY2(e.text().contains("ISC_PASSWORD"), qPrintable(e.text()));
        }
        qputenv("ISC_PASSWORD", "s3cret");
        const std::optional<DatabaseLogin> login = arvex::store::loginFromEnvironment();
        QVERIFY(login);
        QCOMPARE(login->user, QString("LAB"));
        QCOMPARE(login->password, QString("s3cret"));
        QCOMPARE(login->source, QString("ISC_USER and ISC_PASSWORD"));
        qunsetenv("ISC_USER");
        qunsetenv("ISC_PASSWORD");
    }
};

QTEST_GUILESS_MAIN(TestDatabaseLogin)
#include "tst_databaselogin.moc"
