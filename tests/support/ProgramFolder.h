#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// How a run of the headless command ended: its exit code (-1 when it crashed or was killed
// for not ending in time) and what it printed.
struct CliRun {
    int code = -1;
    QString out, err;
};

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
    // isql-fb on the folder's database; gives what it printed.
    QString isql(const QString &sql) const;
    long long isqlValue(const QString &sql) const;
    // The folder's headless command, which finds its own engine folder (FIREBIRD unset), with
    // the variables `unset` removed from its environment as well; killed when it has not ended
    // within `timeoutMs`.
    CliRun runCommand(const QStringList &args, const QStringList &unset = {}, int timeoutMs = 60000) const;

private:
    QTemporaryDir dir_;
};
