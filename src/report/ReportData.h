#pragma once
// Report datasets: cursors over the rows a report iterates, with field values by name.

#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <vector>

namespace arvex::store {
class Dataset;
}

namespace report {

class ReportDataset {
public:
    explicit ReportDataset(const QString &userName) : userName_(userName) {}
    virtual ~ReportDataset() = default;

    QString userName() const { return userName_; }
    virtual QStringList fieldNames() const = 0;
    bool hasField(const QString &field) const { return fieldNames().contains(field); }
    virtual void first() = 0;
    virtual void next() = 0;
    virtual bool eof() const = 0;
    virtual int recordCount() const = 0;
    // The value of a field in the current record; an invalid QVariant when the field is unknown.
    virtual QVariant value(const QString &field) const = 0;

private:
    QString userName_;
};

// A report dataset over a store query. The query stays open after a run, standing on the
// last record reached. Whenever the cursor comes to stand on a record (the first of a run,
// each next one, and the first again on a second run) its followers are told, so that
// datasets that depend on the current record are read for it: see linkDetail.
class StoreReportDataset : public ReportDataset {
public:
    StoreReportDataset(const QString &userName, arvex::store::Dataset &dataset);

    arvex::store::Dataset &dataset() const { return ds_; }
    void addFollower(std::function<void()> follower) { followers_.push_back(std::move(follower)); }

    QStringList fieldNames() const override;
    void first() override;
    void next() override;
    bool eof() const override;
    int recordCount() const override;
    QVariant value(const QString &field) const override;

private:
    void standing();

    arvex::store::Dataset &ds_;
    std::vector<std::function<void()>> followers_;
};

// Keeps `detail` on the current record of `master`: each time the master comes to stand on
// a record, the detail's query is read again with the master's `keyField` as its parameter
// at `parameter`. Reports iterate the master and, for each record, the detail.
void linkDetail(StoreReportDataset &master, const QString &keyField, StoreReportDataset &detail, int parameter = 0);

// A dataset of one record whose field values are asked for each time they are read.
class UserReportDataset : public ReportDataset {
public:
    using GetValue = std::function<void(const QString &varName, QVariant &value)>;
    UserReportDataset(const QString &userName, QStringList fields) : ReportDataset(userName), fields_(fields) {}

    GetValue onGetValue;

    QStringList fieldNames() const override { return fields_; }
    void first() override { row_ = 0; }
    void next() override { ++row_; }
    bool eof() const override { return row_ > 0; }
    int recordCount() const override { return 1; }
    QVariant value(const QString &field) const override;

private:
    QStringList fields_;
    int row_ = 0;
};

} // namespace report
