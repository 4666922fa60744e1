#pragma once
// The data-only grid shared by the spreadsheet and text filters: the objects that the data
// bands placed on the prepared pages, laid into rows and columns by their positions.
//
// Every left/right edge of the objects makes a column boundary and every top/bottom edge a row
// boundary; edges closer than mergeMm to the first edge of their group fall together. An
// object covers the cells between its edges (spans); rows and columns that no object touches
// are dropped, so the gaps between bands and between objects leave no empty lines or cells.
// Each cell keeps the object's raw value, so that a spreadsheet gets numbers and dates.

#include "report/PageWriter.h"
#include "report/Prepared.h"

#include <QDateTime>
#include <QVector>
#include <functional>

namespace report {

struct DataGridCell {
    enum class Type { Text, Number, DateTime, Date };
    int row = 0;
    int column = 0;
    int rowSpan = 1;
    int columnSpan = 1;

    Type type = Type::Text;
    QString text;        // the text as displayed in the report
    double number = 0;   // Type::Number
    QDateTime dateTime;  // Type::DateTime: wall-clock fields, time spec UTC; Type::Date: date()
    int decimals = -1;   // Type::Number: digits after the point as displayed; -1 general
    enum DateParts { ShowsDate = 1, ShowsTime = 2 };
    int dateParts = ShowsDate | ShowsTime; // Type::DateTime: what the displayed text shows

    ObjectStyle style;   // the object's look

    QImage image;        // a picture object (only with DataGridOptions::pictures)
    bool isPicture() const { return !image.isNull(); }
};

struct DataGrid {
    QVector<double> columnWidthsMm;
    QVector<double> rowHeightsMm;
    QVector<DataGridCell> cells; // ordered by row, then column; spans never overlap
    int rowCount() const { return int(rowHeightsMm.size()); }
    int columnCount() const { return int(columnWidthsMm.size()); }
};

struct DataGridOptions {
    // Only the objects of master and detail data bands, and the column captions of the
    // detail header placed right after each master row (the copies printed again above a
    // continuation page's rows are left out).
    bool dataOnly = true;
    bool pictures = false;  // picture objects become picture cells (else they are left out)
    double mergeMm = 0.5;
    std::function<void()> checkStop; // called between pages and rows; may raise to stop
};

// The grid of an export: a stop asked for through the export's options (which must outlive
// the grid's use) is checked between pages and rows.
DataGridOptions exportGridOptions(const ExportOptions &options, bool pictures = false);

// The grid laid out a page at a time, so that no more than one page's cells are held. Objects
// never move sideways on a page (bands only move and grow downwards), so the columns are known
// before the first page: from the data bands' objects of the template, placed as the engine
// places them (after the page's left margin), or from the edges of every page of a report
// prepared earlier. A column that only a template object of a band that never prints makes
// stays in the grid, empty. Each page's rows follow those of the pages before; the detail
// header is kept only right after its object's row, also when that row ended the page before.
class DataGridBuilder {
public:
    explicit DataGridBuilder(const PageSource &source, const DataGridOptions &options = {});

    // The columns of the whole grid.
    const QVector<double> &columnWidthsMm() const { return widths_; }
    int columnCount() const { return int(widths_.size()); }
    // The columns in which an object starts (the others only continue a span).
    const QVector<bool> &startColumns() const { return starts_; }

    // The next page: its rows (numbered from 0 on this page) and cells, with the columns of
    // the whole grid.
    DataGrid addPage(const PreparedPage &page);

private:
    bool taken(BandKind band, PreparedObject::Kind kind) const;
    void setColumns(const QVector<QRectF> &rects);
    int column(double edge) const;

    DataGridOptions options_;
    QVector<double> edges_;   // column edges, grouped
    QVector<int> columnOf_;   // an edge group's column in the grid (the one before, where dropped)
    QVector<double> widths_;
    QVector<bool> starts_;
    BandKind lastData_ = BandKind::ReportTitle;
    double top_ = 0;          // pages stacked, as one grid of all pages would place them
};

// The pages stacked one below the other in one grid (columns shared by all pages).
DataGrid buildDataGrid(const QVector<PreparedPage> &pages, const DataGridOptions &options = {});
// One page.
DataGrid buildDataGrid(const PreparedPage &page, const DataGridOptions &options = {});

// A double that is exactly a single-precision value came from a 32-bit column: the shortest
// decimal that reads back to that float (7.05f is 7.050000190734863 as a double gives 7.05).
double cleanNumber(double d);

// The value a text object carries for a typed cell (used by the grid; public for tests).
void setCellValue(DataGridCell &cell, const QString &text, const QVariant &raw);

} // namespace report
