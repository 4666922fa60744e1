#include "report/MeasurementReport.h"

#include "report/MeterRecordDataset.h"
#include "report/ReportData.h"
#include "store/Dataset.h"
#include "store/MainStore.h"

#include <QDir>
#include <QPainter>
#include <QPicture>
#include <cmath>

namespace report {

namespace {

using arvex::store::Dataset;
using arvex::store::MainStore;

// Base names of the report templates by language number.
const char *const ReportBaseNames[] = {"ArvexPHrep_en", "ArvexPHrep_pl", "ArvexPHrep_de", "ArvexPHrep_fr",
                                       "ArvexPHrep_es", "ArvexPHrep_ru", "ArvexPHrep_it"};

QVariant tempFOf(const Dataset &ds, int row) { return arvex::store::tempF(ds.value(row, QStringLiteral("DANE2"))); }

// The results of the selection's time bounds, as a condition on a result's DATACZAS; the
// bounds go to `params` in their order.
QStringList timeBounds(const ReportSelection &s, const QString &column, QVariantList &params)
{
    QStringList conditions;
    if (s.since.isValid()) {
        conditions << column + QStringLiteral(" >= :since");
        params << s.since;
    }
    if (s.before.isValid()) {
        conditions << column + QStringLiteral(" < :before");
        params << s.before;
    }
    return conditions;
}

// The objects of a selection. The window's selection reads as it always has:
//   select * from OBIEKTY / where IDDEV = :IDdev and REZI2 = 1 / order by REZI1, NAZWA_LONG
QStringList objectsSql(const ReportSelection &s, QVariantList &params)
{
    QStringList conditions;
    if (s.deviceKey > 0) {
        conditions << QStringLiteral("IDDEV = :IDdev");
        params << s.deviceKey;
    }
    if (s.byMarks())
        conditions << QStringLiteral("REZI2 = 1");
    if (!s.objectNumbers.isEmpty()) {
        QStringList numbers;
        for (int n : s.objectNumbers)
            numbers << QString::number(n);
        conditions << QStringLiteral("IDO_INDEV in (%1)").arg(numbers.join(QStringLiteral(", ")));
    }
    // Within time bounds, the objects that hold a result measured within them.
    const QStringList bounds = timeBounds(s, QStringLiteral("w.DATACZAS"), params);
    if (!bounds.isEmpty())
        conditions << QStringLiteral("exists (select 1 from WYNIKI w where w.IDOB = OBIEKTY.IDOB and %1)")
                          .arg(bounds.join(QStringLiteral(" and ")));
    QStringList sql{QStringLiteral("select * from OBIEKTY ")};
    if (!conditions.isEmpty())
        sql << QStringLiteral("where ") + conditions.join(QStringLiteral(" and "));
    // Every meter's objects: each meter's together, the first meter downloaded first.
    sql << (s.deviceKey > 0 ? QStringLiteral("order by REZI1, NAZWA_LONG")
                            : QStringLiteral("order by IDDEV, REZI1, NAZWA_LONG"));
    return sql;
}

// The results of the current object: its key is the first parameter.
QStringList resultsSql(const ReportSelection &s, QVariantList &params)
{
    QStringList conditions{QStringLiteral("IDOB = :IDobj")};
    params << 0;
    if (s.byMarks())
        conditions << QStringLiteral("REZI1 = 1");
    conditions << timeBounds(s, QStringLiteral("DATACZAS"), params);
    return {QStringLiteral("select * from WYNIKI "), QStringLiteral("where ") + conditions.join(QStringLiteral(" and ")),
            QStringLiteral("order by DATACZAS")};
}

void setQuery(Dataset &d, const QStringList &sql, const QVariantList &params)
{
    d.close();
    d.setSql(sql);
    d.setParams(params);
}

} // namespace

ReportSelection ReportSelection::markedOf(int deviceKey)
{
    ReportSelection s;
    s.deviceKey = deviceKey;
    return s;
}

MeasurementReport::MeasurementReport(arvex::store::Connection &connection)
    : objects_(std::make_unique<Dataset>(connection, QStringLiteral("FDQfrxObiekty"), MainStore::objectFields(false))),
      results_(std::make_unique<Dataset>(connection, QStringLiteral("FDQfrxWyniki"), MainStore::resultFields(false))),
      connection_(connection)
{
    results_->setCalc(QStringLiteral("TempF"), tempFOf);
    objectsData_ = std::make_unique<StoreReportDataset>(QStringLiteral("frxDBObiekty"), *objects_);
    resultsData_ = std::make_unique<StoreReportDataset>(QStringLiteral("frxDBWyniki"), *results_);
    linkDetail(*objectsData_, QStringLiteral("IDOB"), *resultsData_);
    userData_ = std::make_unique<UserReportDataset>(QStringLiteral("frxUserDataSet1"), QStringList{QStringLiteral("TempFF")});
    userData_->onGetValue = [this](const QString &field, QVariant &value) {
        if (field == QLatin1String("TempFF"))
            value = temperatureScale ? temperatureScale() : 0;
    };
    // The meter's record follows the current object: the command's report may hold the
    // objects of several meters, each meter's together.
    meterData_ = std::make_unique<MeterRecordDataset>();
    meterData_->onGetValue = [this, read = meterData_->onGetValue](const QString &field, QVariant &value) {
        const int key = !objectsData_->eof() ? objectsData_->value(QStringLiteral("IDDEV")).toInt() : 0;
        if (key > 0 && key != meterKey_) {
            meterData_->read(connection_, key);
            meterKey_ = key;
        }
        read(field, value);
    };
    report_.setDatasets({objectsData_.get(), resultsData_.get(), userData_.get(), meterData_.get()});
    report_.onBeforePrint = [this](PrintObject &sender) { beforePrint(sender); };
}

MeasurementReport::~MeasurementReport() = default;

QString MeasurementReport::templatePath(const QString &programFolder, int languageNumber)
{
    const int n = languageNumber >= 0 && languageNumber < 7 ? languageNumber : 0;
    return QDir(programFolder).filePath(QLatin1String(ReportBaseNames[n]) + QStringLiteral("T.fr3"));
}

QString MeasurementReport::chartTemplatePath(const QString &programFolder)
{
    return QDir(programFolder).filePath(QStringLiteral("ArvexPHchart.fr3"));
}

void MeasurementReport::load(const ReportSelection &selection, const QString &templatePath)
{
    QVariantList objectParams, resultParams;
    setQuery(*objects_, objectsSql(selection, objectParams), objectParams);
    setQuery(*results_, resultsSql(selection, resultParams), resultParams);
    objects_->open();
    // The meter of the selection, or none yet: the report's own time and user are read now.
    meterData_->read(connection_, selection.deviceKey);
    meterKey_ = selection.deviceKey;
    report_.loadFromFile(templatePath);
}

void MeasurementReport::loadChart(const QString &programFolder) { report_.loadFromFile(chartTemplatePath(programFolder)); }

ReportDataset &MeasurementReport::objectsData() { return *objectsData_; }

ReportDataset &MeasurementReport::resultsData() { return *resultsData_; }

bool MeasurementReport::nothingSelected() const { return objects_->isEmpty(); }

QVariant MeasurementReport::userValue(const QString &field) const { return userData_->value(field); }

void MeasurementReport::beforePrint(PrintObject &sender) const
{
    if (sender.name != QLatin1String("PictureChart") || !sender.isPicture())
        return;
    // Layout units to whole units, halves to the even neighbour; a picture is at least 1 by 1.
    const QSize size = QSize(int(std::nearbyint(sender.widthPx)), int(std::nearbyint(sender.heightPx))).expandedTo(QSize(1, 1));
    QPicture picture;
    QPainter p(&picture);
    if (paintChart)
        paintChart(p, size);
    p.end();
    picture.setBoundingRect(QRect(QPoint(0, 0), size));
    sender.setPicture(picture);
}

} // namespace report
