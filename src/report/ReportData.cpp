#include "ReportData.h"

#include "store/Dataset.h"

namespace report {

StoreReportDataset::StoreReportDataset(const QString &userName, arvex::store::Dataset &dataset)
    : ReportDataset(userName), ds_(dataset)
{
}

QStringList StoreReportDataset::fieldNames() const
{
    QStringList names;
    for (const auto &f : ds_.fields())
        names << f.name;
    return names;
}

void StoreReportDataset::first()
{
    ds_.first();
    standing();
}

void StoreReportDataset::next()
{
    ds_.next();
    standing();
}

void StoreReportDataset::standing()
{
    if (eof())
        return;
    for (const auto &follow : followers_)
        follow();
}

void linkDetail(StoreReportDataset &master, const QString &keyField, StoreReportDataset &detail, int parameter)
{
    master.addFollower([&master, keyField, &detail, parameter] {
        arvex::store::Dataset &d = detail.dataset();
        d.close();
        d.setParam(parameter, master.value(keyField));
        d.open();
    });
}

bool StoreReportDataset::eof() const { return !ds_.isActive() || ds_.eof(); }

int StoreReportDataset::recordCount() const { return ds_.isActive() ? ds_.rowCount() : 0; }

QVariant StoreReportDataset::value(const QString &field) const
{
    if (eof() || ds_.fieldIndex(field) < 0)
        return QVariant();
    return ds_.value(ds_.currentRow(), field);
}

QVariant UserReportDataset::value(const QString &field) const
{
    if (!fields_.contains(field))
        return QVariant();
    QVariant v;
    if (onGetValue)
        onGetValue(field, v);
    return v;
}

} // namespace report
