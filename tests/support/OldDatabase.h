#pragma once

#include <QString>
#include <QTemporaryDir>

// A database made by the schema script of an earlier version of the program (by default
// version 0: tests/store/fixtures/schema_v0.sql), in a folder of its own, for the schema
// upgrade.
class OldDatabase {
public:
    static QString fixture(int version);
    explicit OldDatabase(const QString &script = fixture(0));
    QString path() const { return path_; }
    QString isql(const QString &sql) const;
    long long value(const QString &sql) const;

private:
    QTemporaryDir dir_;
    QString path_;
};
