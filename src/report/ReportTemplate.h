#pragma once
// Report templates: the model of a template file and its reader.

#include "Prepared.h"
#include "ReportExpr.h"

#include <QColor>
#include <QList>
#include <QLocale>
#include <QMap>
#include <QString>
#include <stdexcept>

namespace report {

// A report failure (a template that cannot be read, an expression that cannot be evaluated),
// carrying its message text.
class ReportError : public std::runtime_error {
public:
    explicit ReportError(const QString &text) : std::runtime_error(text.toStdString()), text_(text) {}
    QString text() const { return text_; }

private:
    QString text_;
};

// Limits that keep a broken or hostile template from running for minutes or filling memory;
// crossing one is a template error that names the limit. The shipped templates stay far below.
struct TemplateLimits {
    static constexpr qint64 FileBytes = 4 * 1024 * 1024;     // a template file
    static constexpr int TextChars = 32767;                   // a text, in the template and printed
    static constexpr int FormatChars = 256;                   // a display format
    static constexpr int ObjectsPerBand = 1000;
    static constexpr double SizeMm = 2000;                    // pages, positions and sizes
    static constexpr double FontPx = 1000;                    // a font's size
    static constexpr qint64 PictureBytes = 32 * 1024 * 1024; // a picture file
};

// A named style: the look that objects naming it start from.
struct TemplateStyle {
    QString name;
    ObjectStyle style;
};

struct TemplateObject {
    using Kind = PreparedObject::Kind;
    Kind kind = Kind::Text;
    QString name;
    int line = 0;           // where it begins in the template file
    QRectF rectMm;          // within its band, from the band's top-left corner
    QString text;           // text with [expressions]; picture: a field expression, optional
    CompiledText compiled;  // a text's literal parts and expressions, as read
    QString styleName;      // the named style it starts from, if any
    ObjectStyle style;      // that style with the object's own attributes over it
    // A text grows downwards with its text; a rectangle or gradient grows with the texts
    // that lie on it. What lies below a grown object moves down as far as it grew.
    bool stretch = false;
    QString format;         // display format: "number:#0.00", "date:dd.MM.yyyy", empty
    QColor fill2;
    QString imageFile;      // picture from a file beside the template
};

struct TemplateBand {
    BandKind kind = BandKind::ReportTitle;
    int line = 0;           // where it begins in the template file
    double heightMm = 0;
    QString dataset;        // master and detail data bands
    bool reprint = false;   // a detail header: printed again on each page the rows continue on
    QList<TemplateObject> objects;
};

struct TemplatePage {
    QSizeF sizeMm{210, 297};
    double leftMm = 10, topMm = 10, rightMm = 10, bottomMm = 10;
};

struct ReportTemplate {
    QString title;
    QString fileName;       // the file it was read from, for messages
    QString folder;         // where the file lies: pictures are named relative to it
    QString language;       // code of the language texts and formats are written in ("en", "ru", …)
    TemplatePage page;
    QStringList datasets;   // the datasets the template uses, by their user names
    QMap<QString, TemplateStyle> styles;
    QList<TemplateBand> bands;

    bool isEmpty() const { return bands.isEmpty(); }
    const TemplateBand *band(BandKind kind) const;
    QLocale locale() const;
};

// Reads a template file. A file that cannot be opened, is no regular file or is larger than
// TemplateLimits::FileBytes raises "Cannot open file "<path>". <reason>"; a file that is no
// template (not UTF-8, not well-formed, a limit crossed, an expression that cannot be parsed,
// no bands) raises a message naming the file, the line, the object and what is wrong.
ReportTemplate readTemplate(const QString &path);
ReportTemplate parseTemplate(const QByteArray &xml, const QString &fileName = QString());

// "Template "<file>", line <n>, object "<name>": " before a message about a template's object
// (the line and the object where known).
QString templatePlace(const QString &fileName, int line, const QString &object = QString());

QString bandKindName(BandKind kind);

} // namespace report
