#pragma once
// The report of the measurements, one use case for the window and the command: the selected
// objects and their results as the report's datasets (the results kept on the current object
// by the data layer), the report template of an interface language, and the two things the
// caller provides, the temperature scale and the chart picture.

#include "report/Report.h"

#include <QDateTime>
#include <QList>
#include <QSize>
#include <functional>
#include <memory>

class QPainter;

namespace arvex::store {
class Connection;
class Dataset;
} // namespace arvex::store

namespace report {

class MeterRecordDataset;
class StoreReportDataset;
class UserReportDataset;

// Which objects and which of their results a report takes.
struct ReportSelection {
    int deviceKey = 0;        // the meter's row of ARVEXDEVICES; 0: the objects of every meter
    bool all = false;         // every object and every result, marked or not
    QDateTime since;          // results measured at or after this moment (invalid: no bound)
    QDateTime before;         // results measured before this moment (invalid: no bound)
    QList<int> objectNumbers; // only the objects with these numbers in their meter (empty: any)

    // The marks decide which objects and results are taken: no `all` and no time bound.
    // Meter and object numbers only narrow down what is taken.
    bool byMarks() const { return !all && !since.isValid() && !before.isValid(); }
    // The marked objects of one meter and their marked results: the window's report.
    static ReportSelection markedOf(int deviceKey);
};

class MeasurementReport {
public:
    explicit MeasurementReport(arvex::store::Connection &connection);
    ~MeasurementReport();
    MeasurementReport(const MeasurementReport &) = delete;
    MeasurementReport &operator=(const MeasurementReport &) = delete;

    // 0 while the temperatures are shown in °C, 1 while in °F: asked each time a template
    // reads frxUserDataSet1."TempFF". Unset: 0.
    std::function<int()> temperatureScale;
    // Paints the chart into a rectangle of the given size (layout units, at least 1 by 1) at
    // (0, 0), for a picture object named "PictureChart". Unset: the picture stays empty.
    std::function<void(QPainter &painter, QSize size)> paintChart;

    // The report templates of the program folder: the report of a language number (0
    // English … 6 Italian; any other number English) and the chart printout.
    static QString templatePath(const QString &programFolder, int languageNumber);
    static QString chartTemplatePath(const QString &programFolder);

    // Reads the selected objects, then loads the template. A template that cannot be read
    // raises ReportError ("Cannot open file ...") and leaves the report empty; the objects
    // are read all the same. Database failures raise arvex::store::DatabaseError.
    void load(const ReportSelection &selection, const QString &templatePath);
    // Loads the chart printout's template; the datasets are left as they are.
    void loadChart(const QString &programFolder);
    // No object was selected by the last load.
    bool nothingSelected() const;
    // Lays the pages of the loaded template out afresh.
    void prepare() { report_.prepareReport(); }
    const PreparedReport &prepared() const { return report_.preparedReport(); }

    Report &report() { return report_; }
    // The report's datasets over the store: the selected objects and the current object's
    // results (with the computed °F field TempF). A third, frxDBMeter, holds the record of the
    // current object's meter (serial number, firmware, last download) and the report's own.
    arvex::store::Dataset &objects() { return *objects_; }
    arvex::store::Dataset &results() { return *results_; }
    // The same two as the report reads them (the tidy CSV iterates them).
    ReportDataset &objectsData();
    ReportDataset &resultsData();
    // A template's value of frxUserDataSet1 (only "TempFF"); invalid for any other field.
    QVariant userValue(const QString &field) const;

    // Before an object is printed: a picture object named exactly "PictureChart" gets the
    // chart, painted at the object's size rounded to whole layout units (halves to even).
    void beforePrint(PrintObject &sender) const;

private:
    std::unique_ptr<arvex::store::Dataset> objects_, results_;
    std::unique_ptr<StoreReportDataset> objectsData_, resultsData_;
    std::unique_ptr<UserReportDataset> userData_;
    std::unique_ptr<MeterRecordDataset> meterData_;
    int meterKey_ = -1; // the device whose record meterData_ holds
    arvex::store::Connection &connection_;
    Report report_;
};

} // namespace report
