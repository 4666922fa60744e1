#pragma once
// A report dataset of rows in memory, for tests of the report engine and the export writers.

#include "report/ReportData.h"

#include <QStringList>
#include <QVariantList>
#include <functional>

namespace fixture {

// `rows` is asked again at every first(), so that a detail dataset follows its master the way
// the program keeps the results on the current object.
class RowsDataset : public report::ReportDataset {
public:
    RowsDataset(const QString &name, QStringList fields, std::function<QList<QVariantList>()> rows)
        : ReportDataset(name), fields_(std::move(fields)), source_(std::move(rows))
    {
    }
    QStringList fieldNames() const override { return fields_; }
    void first() override
    {
        rows_ = source_();
        row_ = 0;
        ++firsts;
    }
    void next() override { ++row_; }
    bool eof() const override { return row_ >= rows_.size(); }
    int recordCount() const override { return int(rows_.size()); }
    QVariant value(const QString &field) const override
    {
        const int i = fields_.indexOf(field);
        return eof() || i < 0 ? QVariant() : rows_[row_].value(i);
    }
    int row() const { return row_; }
    int firsts = 0; // how many times the dataset was put on its first row

private:
    QStringList fields_;
    std::function<QList<QVariantList>()> source_;
    QList<QVariantList> rows_;
    int row_ = 0;
};

} // namespace fixture
