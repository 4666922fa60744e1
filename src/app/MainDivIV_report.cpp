// The main window's report component and its data feeds: the Report button, the chart
// printout of the chart window, and the template loading that the exports share.

#include "app/MainDivIV.h"

#include "app/ErrorDisplay.h"
#include "app/Forms.h"
#include "chart/ChartPaint.h"
#include "chart/ChartReportHooks.h"
#include "chart/UnChart.h"
#include "lang/LangMan.h"
#include "report/ExportCsv.h"
#include "report/MeasurementReport.h"
#include "report/ReportData.h"
#include "report/ReportPrint.h"
#include "report/ReportTemplate.h"

#include <QButtonGroup>
#include <QPainter>
#include <QPushButton>

void TMainDivIVForm::setUpReports()
{
    measurementReport = std::make_unique<report::MeasurementReport>(store.FDConnection1);
    measurementReport->temperatureScale = [this] { return RGjednostkaTButtons ? RGjednostkaTButtons->checkedId() : 0; };
    // The chart as the chart window holds it now: the object last charted, zoomed and scrolled.
    measurementReport->paintChart = [this](QPainter &p, QSize size) {
        if (WykresForm)
            chart::PaintChart(p, QRectF(QPointF(0, 0), QSizeF(size)), WykresForm->chartState(), WykresForm->labelLocale());
    };
    frxReport1 = &measurementReport->report();

    frxJPEGExport1 = std::make_shared<report::TfrxJPEGExport>();
    frxReport1->exportFilters << report::ExportFilter{
        QStringLiteral("JPEG picture"), QStringLiteral("JPEG picture (*.jpg)"),
        [this](const report::PreparedReport &r, const QString &fileName) {
            report::TfrxJPEGExport e = *frxJPEGExport1;
            e.FileName = fileName;
            e.Export(r);
        }};

    // The tidy CSV of the objects and results the report shows, read from its datasets.
    frxReport1->exportFilters << report::ExportFilter{
        QStringLiteral("CSV file (one row per result)"), QStringLiteral("CSV file (*.csv)"),
        [this](const report::PreparedReport &, const QString &fileName) {
            report::CsvOptions csv;
            csv.fahrenheit = measurementReport->userValue(QStringLiteral("TempFF")).toInt() == 1;
            csv.meterSerial = [this](int device) { return store.deviceSerial(device); };
            const report::ExportResult r =
                report::exportTidyCsv(measurementReport->objectsData(), measurementReport->resultsData(), fileName, csv,
                                      report::ExportOptions(arvex::lang::languageCode(GetActLangNbr())));
            if (!r)
                throw report::ReportError(r.error);
        }};

    connect(btnRaport, &QPushButton::clicked, this, [this] { arvex::app::showErrorsOf(this, [this] { btnRaportClick(); }); });

    auto &hooks = chart::chartReportHooks();
    hooks.printChart = [this](bool toJpg) { arvex::app::showErrorsOf(this, [this, toJpg] { PrintChart(toJpg); }); };
    hooks.setJpegFileName = [this](const QString &name) { frxJPEGExport1->FileName = name; };
    // A chart window that outlives this window prints nothing rather than calling into it.
    connect(this, &QObject::destroyed, [] { chart::chartReportHooks() = {}; });
}

void TMainDivIVForm::LoadReportTemplate()
{
    // The marked objects of the meter shown and the current language's template; a missing
    // file raises "Cannot open file ..." and leaves the report empty.
    measurementReport->load(report::ReportSelection::markedOf(store.currentDeviceKey()),
                            report::MeasurementReport::templatePath(ProgramPath, GetActLangNbr()));
}

void TMainDivIVForm::btnRaportClick()
{
    LoadReportTemplate();
    frxReport1->showReport(this);
}

void TMainDivIVForm::PrintChart(bool ToJPG)
{
    measurementReport->loadChart(ProgramPath);
    measurementReport->prepare();
    if (ToJPG)
        frxJPEGExport1->Export(frxReport1->preparedReport());
    else
        frxReport1->print(this);
}
