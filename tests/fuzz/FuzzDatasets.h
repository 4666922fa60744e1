#pragma once
// Datasets in memory for the fuzz harnesses: the three datasets a report template may name,
// with the fields the program gives them, two objects of three results each, and values of
// every type a field can hold (numbers, a float, texts with markup and line breaks, dates,
// a null).

#include "report/ReportData.h"

#include <QDateTime>
#include <QList>
#include <QVariant>

namespace fuzz {

class MemoryDataset : public report::ReportDataset {
public:
    MemoryDataset(const QString &name, QStringList fields, QList<QVariantList> rows)
        : ReportDataset(name), fields_(std::move(fields)), rows_(std::move(rows))
    {
    }
    QStringList fieldNames() const override { return fields_; }
    void first() override { row_ = 0; }
    void next() override { ++row_; }
    bool eof() const override { return row_ >= rows_.size(); }
    int recordCount() const override { return int(rows_.size()); }
    QVariant value(const QString &field) const override
    {
        const int i = int(fields_.indexOf(field));
        return eof() || i < 0 ? QVariant() : rows_[row_].value(i);
    }

private:
    QStringList fields_;
    QList<QVariantList> rows_;
    int row_ = 0;
};

inline QList<report::ReportDataset *> reportDatasets()
{
    static MemoryDataset objects(
        QStringLiteral("frxDBObiekty"),
        {"IDOB", "IDDEV", "IDO_INDEV", "NAZWA_DEV", "NAZWA_LONG", "OPIS", "REZI1", "REZI2", "REZC", "DATA_DODANIA"},
        {{1, 17, 0, QString("RIVER"), QString("<b>Łódź</b>\tnr 1"), QString("line 1\r\nline 2"), 0, 1, QVariant(),
          QDateTime(QDate(2024, 3, 31), QTime(2, 30), Qt::UTC)},
         {2, 17, 255, QString("=1+1"), QString(), QString("x").repeated(250), QVariant(), 1, QString("r"),
          QDateTime()}});
    static MemoryDataset results(
        QStringLiteral("frxDBWyniki"),
        {"IDWYN", "IDOB", "DATACZAS", "DATA_IMPORT", "DANE1", "DANE2", "DANE3", "DANE4", "REZI1", "REZC", "TempF"},
        {{1, 1, QDateTime(QDate(2024, 3, 30), QTime(8, 0)), QDateTime(), QVariant(7.05f), QVariant(-17.5f), 3, -4, 1,
          QString("n"), 0.5},
         {2, 1, QDateTime(QDate(1900, 1, 1), QTime(0, 0)), QDateTime(), QVariant(0.0f), QVariant(1e30f), 0, 0, 1,
          QVariant(), 1e308},
         {3, 1, QVariant(), QVariant(), QVariant(QMetaType(QMetaType::Float)), QVariant(-0.0f), -2147483647 - 1,
          2147483647, 1, QString("\"q\";"), -1e-300}});
    static report::UserReportDataset user(QStringLiteral("frxUserDataSet1"), {QStringLiteral("TempFF")});
    user.onGetValue = [](const QString &, QVariant &v) { v = 1; };
    return {&objects, &results, &user};
}

} // namespace fuzz
