#pragma once
// Prepared report pages as plain values: what the band engine produces and what the
// painter, the preview and every export filter consume. Nothing here knows a template,
// a dataset or a window.

#include <QColor>
#include <QImage>
#include <QPicture>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVariant>
#include <QVector>

namespace report {

// The band an object was placed by. Data filters keep only MasterData and DetailData.
enum class BandKind {
    ReportTitle,
    PageHeader,
    MasterHeader,
    MasterData,
    MasterFooter,
    DetailHeader,
    DetailData,
    DetailFooter,
    ReportSummary,
    PageFooter,
    // At the top of each page on which a master record's detail rows continue.
    ContinuationHeader,
    // In place of the detail rows of a master record that has none.
    DetailEmpty,
};
constexpr BandKind LastBandKind = BandKind::DetailEmpty;

inline bool isDataBand(BandKind k) { return k == BandKind::MasterData || k == BandKind::DetailData; }

enum FrameSide : unsigned { FrameNone = 0, FrameLeft = 1, FrameTop = 2, FrameRight = 4, FrameBottom = 8,
                            FrameAll = 15 };

struct PreparedFont {
    QString family = QStringLiteral("Tahoma");
    double pixelSize = 13;  // at 96 dpi, as templates give it
    bool bold = false;
    bool italic = false;
    bool underline = false;
    QColor color = Qt::black;
};

// How an object looks: its text's font and placing, its frame and its fill. One value shared
// by a template's named styles and objects, the prepared objects and the data grid's cells,
// so that each hands its look on in one assignment.
struct ObjectStyle {
    PreparedFont font;
    int align = Qt::AlignLeft | Qt::AlignTop; // Qt::Alignment flags
    bool wordWrap = true;
    // Frame (text, picture, rectangle); a line uses frameColor and frameWidthMm
    unsigned frameSides = FrameNone;
    double frameWidthMm = 0.26;
    QColor frameColor = Qt::black;
    QColor fill;              // invalid: transparent
};

// The empty picture that objects without a picture share (pictures are implicitly shared).
inline const QPicture &noPicture()
{
    static const QPicture empty;
    return empty;
}

struct PreparedObject {
    enum class Kind { Text, Picture, Line, Rectangle, Gradient };
    Kind kind = Kind::Text;
    BandKind band = BandKind::ReportTitle;
    int bandSerial = 0;       // counts the bands placed in the whole report, from 0
    QString name;             // the template object's name
    QRectF rectMm;            // on the page, from the page's top-left corner, in mm;
                              // a line runs from its top-left to its bottom-right corner

    // Text
    QString text;             // as displayed, after expressions and display formats
    QVariant raw;             // the value behind a text made of one expression (a pH stays a
                              // double, a date-time a QDateTime); invalid for mixed texts

    ObjectStyle style;
    QColor fill2;             // gradient end colour

    // Picture: a vector picture (the chart) or an image. Objects without one share one empty
    // picture: a picture of its own would cost every text of a report an allocation, most of
    // the memory of a prepared object.
    QPicture picture = noPicture();
    QImage image;
};

struct PreparedPage {
    QSizeF sizeMm{210, 297};
    QVector<PreparedObject> objects;
};

struct PreparedReport {
    QString title;            // document title, for PDF information
    QVector<PreparedPage> pages;
};

} // namespace report
