#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A program folder of its own for a test: the program, the headless command and the
// window's files (engine folder, language files) of the build's program folder, and a fresh
// copy of the built database.
class ProgramFolder {
public:
    ProgramFolder();
    QString path() const { return dir_.path(); }
    QString database() const { return dir_.filePath(QStringLiteral("ARVEXBASE.fb")); }
    QString cli() const { return dir_.filePath(QStringLiteral("arvex-ph-cli")); }
    QString program() const { return dir_.filePath(QStringLiteral("arvex-ph")); }
    QString file(const QString &name) const { return dir_.filePath(name); }
    // Runs the folder's headless command, which finds its own engine folder; the exit code is
    // -1 when it did not end by itself within 60 s.
    struct Run {
        int code = -1;
        QString out, err;
    };
    Run runCli(const QStringList &arguments) const;
    // isql-fb on the folder's database; gives what it printed.
    QString isql(const QString &sql) const;
    long long isqlValue(const QString &sql) const;

private:
    QTemporaryDir dir_;
};
