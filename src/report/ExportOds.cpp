/*
 * Writes an OpenDocument spreadsheet holding one table per report page, built so that no page's
 * table stays in memory. OdsWriter streams each page's table into a temporary body file and lets
 * OdsContent record every column, row, cell, number and font style the tables use. At the end
 * OdsContent writes the document head with those styles into a second temporary file, copies the
 * body after it and closes it with a fixed tail. Zip then packs that file with the styles, meta,
 * picture and manifest entries into an in-memory package, and writeExportFile copies the package
 * to the chosen name.
 */
#include "report/ExportOds.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QIODevice>
#include <QSet>
#include <QXmlStreamWriter>

#include <utility>

#include <list>
#include <map>
#include <set>
#include <tuple>
#include <zip.h>

namespace report {

namespace {

// The standard ODF namespace URIs, each bound to its usual prefix by declareNamespaces and shared
// by content, styles and meta.
const QString NsOffice = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:office:1.0");
const QString NsStyle = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:style:1.0");
const QString NsText = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:text:1.0");
const QString NsTable = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:table:1.0");
const QString NsDraw = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:drawing:1.0");
const QString NsFo = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0");
const QString NsXlink = QStringLiteral("http://www.w3.org/1999/xlink");
const QString NsDc = QStringLiteral("http://purl.org/dc/elements/1.1/");
const QString NsMeta = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:meta:1.0");
const QString NsNumber = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0");
const QString NsSvg = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0");
const QString NsManifest = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:manifest:1.0");
// Written both as the stored mimetype entry and as the manifest's root media type.
const QString MimeType = QStringLiteral("application/vnd.oasis.opendocument.spreadsheet");

// Written as generator, initial creator and creator in meta.xml.
QString generator()
{
    return QStringLiteral("ARVEX TECHNOLOGY pH meter program %1").arg(QStringLiteral("1.07"));
}

// Two decimals and a unit, so that 12.3456 becomes "12.35mm".
QString mm(double v) { return QString::number(v, 'f', 2) + QStringLiteral("mm"); }

// Call it before the element that should carry the declarations; every part of the package relies
// on the same prefixes.
void declareNamespaces(QXmlStreamWriter &w)
{
    w.writeNamespace(NsOffice, QStringLiteral("office"));
    w.writeNamespace(NsStyle, QStringLiteral("style"));
    w.writeNamespace(NsText, QStringLiteral("text"));
    w.writeNamespace(NsTable, QStringLiteral("table"));
    w.writeNamespace(NsDraw, QStringLiteral("draw"));
    w.writeNamespace(NsFo, QStringLiteral("fo"));
    w.writeNamespace(NsXlink, QStringLiteral("xlink"));
    w.writeNamespace(NsDc, QStringLiteral("dc"));
    w.writeNamespace(NsMeta, QStringLiteral("meta"));
    w.writeNamespace(NsNumber, QStringLiteral("number"));
    w.writeNamespace(NsSvg, QStringLiteral("svg"));
}

// Everything a cell's automatic style depends on. Two cells with equal keys share one style name,
// so fields that do not matter for a cell, such as the frame of an unframed cell, are set to zero
// by cellStyleName so that such cells still compare equal.
struct CellStyleKey {
    QString family;
    double pt;
    bool bold, italic, underline;
    QRgb colour;
    int align;
    bool wrap;
    unsigned sides;
    double frameMm;
    QRgb frameColour;
    QRgb fill;
    bool hasFill;
    QString dataStyle;
    bool operator<(const CellStyleKey &o) const
    {
        // std::tie compares field by field, which gives the strict ordering std::map needs.
        // Doubles are compared exactly, which is why the point size is rounded before it goes into
        // the key.
        return std::tie(family, pt, bold, italic, underline, colour, align, wrap, sides, frameMm, frameColour, fill,
                        hasFill, dataStyle) < std::tie(o.family, o.pt, o.bold, o.italic, o.underline, o.colour, o.align,
                                                       o.wrap, o.sides, o.frameMm, o.frameColour, o.fill, o.hasFill,
                                                       o.dataStyle);
    }
};

// Text of a paragraph with runs of blanks and tabs as ODF wants them.
void writeParagraphText(QXmlStreamWriter &w, const QString &line)
{
    // Ordinary characters collect in run and are written in one piece before each tab or space
    // element.
    QString run;
    int i = 0;
    while (i < line.size()) {
        const QChar c = line.at(i);
        if (c == QLatin1Char('\t')) {
            w.writeCharacters(run);
            run.clear();
            w.writeEmptyElement(NsText, QStringLiteral("tab"));
            ++i;
        } else if (c == QLatin1Char(' ') && (i == 0 || (i + 1 < line.size() && line.at(i + 1) == QLatin1Char(' ')))) {
            const int runStart = i;
            int n = 0;
            while (i < line.size() && line.at(i) == QLatin1Char(' '))
                ++n, ++i;
            // Example: in "a   b" the run starts at index 1 with n = 3. One ordinary blank goes
            // after "a" and n drops to 2, giving "a " then <text:s text:c="2"/>. A leading single
            // blank gives just <text:s/>.
            if (runStart > 0) { // keep one ordinary blank after a word
                run += QLatin1Char(' ');
                --n;
            }
            w.writeCharacters(run);
            run.clear();
            if (n > 0) {
                w.writeEmptyElement(NsText, QStringLiteral("s"));
                if (n > 1)
                    w.writeAttribute(NsText, QStringLiteral("c"), QString::number(n));
            }
        } else {
            // Control characters other than the newline are dropped, since XML 1.0 cannot carry
            // them.
            if (c.unicode() >= 32 || c == QLatin1Char('\n'))
                run += c;
            ++i;
        }
    }
    w.writeCharacters(run);
}

// Milliseconds are written only when non-zero, as 2024-01-02T03:04:05.250 rather than
// 03:04:05.000. A date-only value drops the time entirely.
QString isoDateTime(const QDateTime &dt, bool dateOnly)
{
    if (dateOnly)
        return dt.date().toString(Qt::ISODate);
    return dt.date().toString(Qt::ISODate) + QLatin1Char('T') +
           dt.time().toString(dt.time().msec() ? QStringLiteral("HH:mm:ss.zzz") : QStringLiteral("HH:mm:ss"));
}

// A zip archive built in a libzip memory buffer. The entries are added, close() compresses them
// into the buffer, and writeTo() reads the buffer out to a device.
class Zip {
public:
    Zip()
    {
        zip_error_init(&error_);
        // An empty buffer source that grows as the archive is written; ZIP_TRUNCATE starts the
        // archive empty.
        source_ = zip_source_buffer_create(nullptr, 0, 0, &error_);
        if (source_)
            archive_ = zip_open_from_source(source_, ZIP_TRUNCATE, &error_);
        if (archive_)
            zip_source_keep(source_);
    }
    ~Zip()
    {
        // An archive that was never closed is discarded without being written. The destructor then
        // drops the reference taken in the constructor.
        if (archive_)
            zip_discard(archive_);
        if (source_)
            zip_source_free(source_);
        zip_error_fini(&error_);
    }
    bool add(const QString &name, const QByteArray &data, bool store)
    {
        if (!archive_)
            return false;
        // libzip does not copy this data and reads it only at close(), so a copy is kept in keep_.
        // A std::list never moves its elements, so the pointer stays valid while more entries are
        // added.
        keep_.push_back(data);
        return addSource(name, zip_source_buffer(archive_, keep_.back().constData(), zip_uint64_t(data.size()), 0),
                         store ? ZIP_CM_STORE : ZIP_CM_DEFLATE);
    }
    // An entry read from a file when the archive is closed, compressed.
    bool addFile(const QString &name, const QString &path)
    {
        if (!archive_)
            return false;
        // The file is read only when close() runs, with offset 0 and length -1 for the whole file,
        // so it must still exist at that moment.
        return addSource(name, zip_source_file(archive_, QFile::encodeName(path).constData(), 0, -1), ZIP_CM_DEFLATE);
    }
    // Closes the archive (compressing the entries into memory).
    bool close(QString &why)
    {
        // A failed close leaves archive_ set, so the destructor still discards it. The reason then
        // comes from the archive, or from error_ when the archive was never opened.
        if (!archive_ || zip_close(archive_) != 0) {
            why = QString::fromUtf8(archive_ ? zip_strerror(archive_) : zip_error_strerror(&error_));
            return false;
        }
        archive_ = nullptr;
        return true;
    }
    // After close(): the package's bytes to `device`, a block at a time. False with `why` when
    // the package cannot be read back; false with `why` empty when the device failed.
    bool writeTo(QIODevice &device, QString &why)
    {
        if (zip_source_open(source_) != 0) {
            why = QString::fromUtf8(zip_error_strerror(zip_source_error(source_)));
            return false;
        }
        // Blocks of 1 MiB keep memory bounded however large the package is.
        QByteArray block(1 << 20, Qt::Uninitialized);
        bool ok = true;
        for (;;) {
            const zip_int64_t n = zip_source_read(source_, block.data(), zip_uint64_t(block.size()));
            if (n < 0) {
                why = QStringLiteral("The package could not be read back.");
                ok = false;
                break;
            }
            if (n == 0)
                break;
            // A failing device leaves `why` empty, so writeExportFile reports the device's own
            // reason.
            if (!writeAllBytes(device, block.constData(), n)) {
                ok = false;
                break;
            }
        }
        zip_source_close(source_);
        return ok;
    }

private:
    // Adds an entry from `s` (taken over by the archive, or freed here on failure).
    bool addSource(const QString &name, zip_source_t *s, zip_int32_t method)
    {
        // A null source means libzip could not make it; nothing needs to be freed.
        if (!s)
            return false;
        const zip_int64_t index = zip_file_add(archive_, name.toUtf8().constData(), s, ZIP_FL_ENC_UTF_8);
        // zip_file_add takes the source only on success; on failure it stays ours and is freed
        // here.
        if (index < 0) {
            zip_source_free(s);
            return false;
        }
        // The method is set per entry: the mimetype and the pictures are stored, the XML entries
        // are deflated.
        return zip_set_file_compression(archive_, zip_uint64_t(index), method, 0) == 0;
    }

    zip_error_t error_;
    zip_source_t *source_ = nullptr;
    zip_t *archive_ = nullptr;
    std::list<QByteArray> keep_; // the data of each entry lives until the archive is closed
};

// content.xml in its parts: the tables, one per sheet, written as sheets come, while the
// styles every cell, column and row needs are named; then the font faces and the automatic
// styles, which go before the tables.
class OdsContent {
public:
    // Holds references to the writer's picture list and options, so both must outlive this object.
    // OdsWriter declares them before it for that reason.
    OdsContent(QVector<QPair<QString, QByteArray>> &pictures, const ExportOptions &options)
        : pictures_(pictures), options_(options)
    {
    }

    // The start of the body (office:spreadsheet, with the namespaces) to `w`.
    static void startBody(QXmlStreamWriter &w)
    {
        // The body is written by its own stream writer into its own file and has no XML
        // declaration. Declaring the prefixes here makes its elements carry the same prefixes the
        // head declares, so the copied text fits after the head.
        declareNamespaces(w);
        w.writeStartElement(NsOffice, QStringLiteral("spreadsheet"));
    }

    // The document up to the start of its body: the declarations and the styles.
    void writeHead(QXmlStreamWriter &w)
    {
        // w_ points at `w` only during this call and is restored afterwards. All tables must
        // already have been written, or their styles would be missing from automatic-styles.
        QXmlStreamWriter *const saved = std::exchange(w_, &w);
        w.writeStartDocument();
        // Declared first, so that the elements carry these prefixes (the tail closes them).
        declareNamespaces(w);
        w.writeStartElement(NsOffice, QStringLiteral("document-content"));
        w.writeAttribute(NsOffice, QStringLiteral("version"), QStringLiteral("1.2"));
        writeFontFaces();
        w.writeStartElement(NsOffice, QStringLiteral("automatic-styles"));
        writeColumnAndRowStyles();
        writeDataStyles();
        // The styles come out in key order while their names follow the order of first use, so ce3
        // may be written before ce1. Each name is unique either way.
        for (const auto &[k, name] : cellStyles_)
            writeCellStyle(k, name);
        w.writeEndElement(); // automatic-styles
        w.writeStartElement(NsOffice, QStringLiteral("body"));
        // Writing an empty text forces out the closing '>' of office:body. Without it, the copied
        // body would land inside the start tag.
        w.writeCharacters(QString()); // the start tag closed: the body's content follows
        w_ = saved;
    }

    // What follows the body's content.
    static QByteArray tail() { return QByteArrayLiteral("</office:body></office:document-content>\n"); }

    // A sheet's table to `w`.
    void writeTable(QXmlStreamWriter &w, const QString &name, const DataGrid &g)
    {
        QXmlStreamWriter *const saved = std::exchange(w_, &w);
        writeTable(name, g);
        w_ = saved;
    }

private:
    // Sizes are keyed in hundredths of a millimetre, so 25.4 mm becomes 2540. A new size gets the
    // prefix plus the map size after insertion: the first width is co1 and the second distinct
    // width co2, while a repeated width reuses its name.
    QString sizeStyle(std::map<long, QString> &styles, const char *prefix, double mm)
    {
        auto it = styles.find(std::lround(mm * 100));
        if (it == styles.end())
            it = styles.emplace(std::lround(mm * 100), QLatin1String(prefix) + QString::number(styles.size() + 1)).first;
        return it->second;
    }

    QString cellStyleName(const DataGridCell &c)
    {
        QString data;
        // Only numbers with non-negative decimals get a fixed number style, so N2 for 2 decimals.
        // Other numbers keep the spreadsheet's general format.
        if (c.type == DataGridCell::Type::Number && c.decimals >= 0) {
            numberStyles_.insert(c.decimals);
            data = QStringLiteral("N%1").arg(c.decimals);
        } else if (c.type == DataGridCell::Type::DateTime) {
            // Neither date nor time alone falls back to DT.
            data = c.dateParts == DataGridCell::ShowsDate   ? QStringLiteral("D")
                   : c.dateParts == DataGridCell::ShowsTime ? QStringLiteral("T")
                                                            : QStringLiteral("DT");
        } else if (c.type == DataGridCell::Type::Date) {
            data = QStringLiteral("D");
        }
        const ObjectStyle &st = c.style;
        // A cell without a font family uses Arial, and every family used is recorded for
        // font-face-decls.
        const QString family = st.font.family.isEmpty() ? QStringLiteral("Arial") : st.font.family;
        fontFaces_.insert(family);
        // Pixels times 0.75 gives points, rounded to hundredths, so 13 px becomes 9.75 pt and 15
        // px becomes 11.25 pt.
        const CellStyleKey k{family,
                             std::round(st.font.pixelSize * 0.75 * 100) / 100,
                             st.font.bold,
                             st.font.italic,
                             st.font.underline,
                             (st.font.color.isValid() ? st.font.color : QColor(Qt::black)).rgb(),
                             st.align,
                             st.wordWrap,
                             st.frameSides & FrameAll,
                             st.frameSides ? st.frameWidthMm : 0,
                             st.frameSides ? st.frameColor.rgb() : 0,
                             st.fill.isValid() ? st.fill.rgb() : 0,
                             st.fill.isValid() && st.fill.alpha() > 0,
                             data};
        // Equal keys share one name, numbered by the map's size, so the first distinct style is
        // ce1.
        auto it = cellStyles_.find(k);
        if (it == cellStyles_.end())
            it = cellStyles_.emplace(k, QStringLiteral("ce%1").arg(cellStyles_.size() + 1)).first;
        return it->second;
    }

    void writeFontFaces()
    {
        w_->writeStartElement(NsOffice, QStringLiteral("font-face-decls"));
        // Sorted, so that the declarations do not depend on QSet's hash order.
        QStringList faces(fontFaces_.begin(), fontFaces_.end());
        faces.sort();
        for (const QString &f : std::as_const(faces)) {
            w_->writeEmptyElement(NsStyle, QStringLiteral("font-face"));
            w_->writeAttribute(NsStyle, QStringLiteral("name"), f);
            w_->writeAttribute(NsSvg, QStringLiteral("font-family"), f);
        }
        w_->writeEndElement();
    }

    void writeColumnAndRowStyles()
    {
        for (const auto &[width, name] : columnStyles_) {
            w_->writeStartElement(NsStyle, QStringLiteral("style"));
            w_->writeAttribute(NsStyle, QStringLiteral("name"), name);
            w_->writeAttribute(NsStyle, QStringLiteral("family"), QStringLiteral("table-column"));
            w_->writeEmptyElement(NsStyle, QStringLiteral("table-column-properties"));
            w_->writeAttribute(NsStyle, QStringLiteral("column-width"), mm(width / 100.0));
            w_->writeEndElement();
        }
        for (const auto &[height, name] : rowStyles_) {
            w_->writeStartElement(NsStyle, QStringLiteral("style"));
            w_->writeAttribute(NsStyle, QStringLiteral("name"), name);
            w_->writeAttribute(NsStyle, QStringLiteral("family"), QStringLiteral("table-row"));
            w_->writeEmptyElement(NsStyle, QStringLiteral("table-row-properties"));
            w_->writeAttribute(NsStyle, QStringLiteral("row-height"), mm(height / 100.0));
            // The height laid out is where a row starts; a spreadsheet grows it to its cells'
            // texts, so that a label that wraps in its own font shows whole, not cut after
            // its first line.
            w_->writeAttribute(NsStyle, QStringLiteral("use-optimal-row-height"), QStringLiteral("true"));
            w_->writeEndElement();
        }
    }

    // Numbers with their decimals (N<decimals>), dates (D), times (T) and both (DT).
    void writeDataStyles()
    {
        // One style per decimals count actually used, named to match cellStyleName's N<decimals>.
        for (int decimals : numberStyles_) {
            w_->writeStartElement(NsNumber, QStringLiteral("number-style"));
            w_->writeAttribute(NsStyle, QStringLiteral("name"), QStringLiteral("N%1").arg(decimals));
            w_->writeEmptyElement(NsNumber, QStringLiteral("number"));
            w_->writeAttribute(NsNumber, QStringLiteral("decimal-places"), QString::number(decimals));
            w_->writeAttribute(NsNumber, QStringLiteral("min-integer-digits"), QStringLiteral("1"));
            w_->writeEndElement();
        }
        // Bit 1 is the date and bit 2 the time, so 3 gives DT, 1 gives D and 2 gives T. All three
        // styles are always written, whether or not a cell uses them.
        for (int parts : {3, 1, 2}) {
            const bool withDate = parts & 1, withTime = parts & 2;
            w_->writeStartElement(NsNumber, withDate ? QStringLiteral("date-style") : QStringLiteral("time-style"));
            w_->writeAttribute(NsStyle, QStringLiteral("name"),
                              parts == 3 ? QStringLiteral("DT") : withDate ? QStringLiteral("D") : QStringLiteral("T"));
            auto part = [&](const char *el) {
                w_->writeEmptyElement(NsNumber, QLatin1String(el));
                w_->writeAttribute(NsNumber, QStringLiteral("style"), QStringLiteral("long"));
            };
            auto lit = [&](const char *t) { w_->writeTextElement(NsNumber, QStringLiteral("text"), QLatin1String(t)); };
            if (withDate) {
                part("year");
                lit("-");
                part("month");
                lit("-");
                part("day");
            }
            if (withTime) {
                if (withDate)
                    lit(" ");
                part("hours");
                lit(":");
                part("minutes");
                lit(":");
                part("seconds");
            }
            w_->writeEndElement();
        }
    }

    void writeCellStyle(const CellStyleKey &k, const QString &name)
    {
        w_->writeStartElement(NsStyle, QStringLiteral("style"));
        w_->writeAttribute(NsStyle, QStringLiteral("name"), name);
        w_->writeAttribute(NsStyle, QStringLiteral("family"), QStringLiteral("table-cell"));
        w_->writeAttribute(NsStyle, QStringLiteral("parent-style-name"), QStringLiteral("Default"));
        if (!k.dataStyle.isEmpty())
            w_->writeAttribute(NsStyle, QStringLiteral("data-style-name"), k.dataStyle);
        w_->writeEmptyElement(NsStyle, QStringLiteral("table-cell-properties"));
        // One border text serves every framed side. Its width and colour are zero for unframed
        // cells, but then no side is set and the text goes unused.
        const QString border = QStringLiteral("%1 solid %2").arg(mm(k.frameMm), QColor(k.frameColour).name());
        if (k.sides & FrameLeft)
            w_->writeAttribute(NsFo, QStringLiteral("border-left"), border);
        if (k.sides & FrameRight)
            w_->writeAttribute(NsFo, QStringLiteral("border-right"), border);
        if (k.sides & FrameTop)
            w_->writeAttribute(NsFo, QStringLiteral("border-top"), border);
        if (k.sides & FrameBottom)
            w_->writeAttribute(NsFo, QStringLiteral("border-bottom"), border);
        if (k.hasFill)
            w_->writeAttribute(NsFo, QStringLiteral("background-color"), QColor(k.fill).name());
        // Bottom wins over vertical centre, and a cell with neither is top-aligned.
        w_->writeAttribute(NsStyle, QStringLiteral("vertical-align"),
                          k.align & Qt::AlignBottom    ? QStringLiteral("bottom")
                          : k.align & Qt::AlignVCenter ? QStringLiteral("middle")
                                                       : QStringLiteral("top"));
        if (k.wrap)
            w_->writeAttribute(NsFo, QStringLiteral("wrap-option"), QStringLiteral("wrap"));
        // Paragraph properties are written only when some horizontal flag is set, with right
        // winning over centre, then justify, then left. text-align-source "fix" makes the
        // spreadsheet keep this alignment instead of aligning by value type.
        if (k.align & (Qt::AlignRight | Qt::AlignHCenter | Qt::AlignJustify | Qt::AlignLeft)) {
            w_->writeEmptyElement(NsStyle, QStringLiteral("paragraph-properties"));
            w_->writeAttribute(NsFo, QStringLiteral("text-align"),
                              k.align & Qt::AlignRight     ? QStringLiteral("end")
                              : k.align & Qt::AlignHCenter ? QStringLiteral("center")
                              : k.align & Qt::AlignJustify ? QStringLiteral("justify")
                                                           : QStringLiteral("start"));
            w_->writeAttribute(NsStyle, QStringLiteral("text-align-source"), QStringLiteral("fix"));
        }
        w_->writeEmptyElement(NsStyle, QStringLiteral("text-properties"));
        w_->writeAttribute(NsStyle, QStringLiteral("font-name"), k.family);
        w_->writeAttribute(NsFo, QStringLiteral("font-size"), QString::number(k.pt) + QStringLiteral("pt"));
        if (k.bold)
            w_->writeAttribute(NsFo, QStringLiteral("font-weight"), QStringLiteral("bold"));
        if (k.italic)
            w_->writeAttribute(NsFo, QStringLiteral("font-style"), QStringLiteral("italic"));
        if (k.underline) {
            w_->writeAttribute(NsStyle, QStringLiteral("text-underline-style"), QStringLiteral("solid"));
            w_->writeAttribute(NsStyle, QStringLiteral("text-underline-width"), QStringLiteral("auto"));
            w_->writeAttribute(NsStyle, QStringLiteral("text-underline-color"), QStringLiteral("font-color"));
        }
        w_->writeAttribute(NsFo, QStringLiteral("color"), QColor(k.colour).name());
        w_->writeAttribute(NsFo, QStringLiteral("language"), QStringLiteral("en"));
        w_->writeAttribute(NsFo, QStringLiteral("country"), QStringLiteral("US"));
        w_->writeEndElement();
    }

    // Cells are expected in row-major order, row first and column second, with none starting
    // inside another's span. Index i only advances when the next cell sits at the slot being
    // written, so every slot is a cell, a covered slot or an empty one.
    void writeTable(const QString &name, const DataGrid &g)
    {
        w_->writeStartElement(NsTable, QStringLiteral("table"));
        w_->writeAttribute(NsTable, QStringLiteral("name"), name);
        for (double width : g.columnWidthsMm) {
            w_->writeEmptyElement(NsTable, QStringLiteral("table-column"));
            // Each width either reuses an existing column style or adds one, which writeHead later
            // declares.
            w_->writeAttribute(NsTable, QStringLiteral("style-name"), sizeStyle(columnStyles_, "co", width));
        }
        // A grid without columns still gets one table-column, so the table is never without a
        // column.
        if (g.columnCount() == 0)
            w_->writeEmptyElement(NsTable, QStringLiteral("table-column"));
        // Which slots a span from above covers.
        QVector<int> coveredUntil(g.columnCount(), -1);
        int i = 0;
        for (int r = 0; r < g.rowCount(); ++r) {
            // A stop check every 1024 rows, row 0 included, keeps very long sheets stoppable
            // without asking on every row.
            if (r % 1024 == 0)
                options_.checkStop();
            w_->writeStartElement(NsTable, QStringLiteral("table-row"));
            w_->writeAttribute(NsTable, QStringLiteral("style-name"), sizeStyle(rowStyles_, "ro", g.rowHeightsMm[r]));
            int col = 0;
            int emptyRun = 0;
            // Runs of empty slots become one cell: three empty slots give a single table-cell with
            // number-columns-repeated="3".
            auto flushEmpty = [&]() {
                if (emptyRun == 0)
                    return;
                w_->writeEmptyElement(NsTable, QStringLiteral("table-cell"));
                if (emptyRun > 1)
                    w_->writeAttribute(NsTable, QStringLiteral("number-columns-repeated"), QString::number(emptyRun));
                emptyRun = 0;
            };
            while (col < g.columnCount()) {
                // Example: a cell at row 2, column 1, spanning 3 rows and 2 columns sets
                // coveredUntil[1] and coveredUntil[2] to 4. Rows 3 and 4 then write covered cells
                // in columns 1 and 2.
                if (coveredUntil[col] >= r) {
                    flushEmpty();
                    w_->writeEmptyElement(NsTable, QStringLiteral("covered-table-cell"));
                    ++col;
                    continue;
                }
                if (i >= g.cells.size() || g.cells[i].row != r || g.cells[i].column != col) {
                    ++emptyRun;
                    ++col;
                    continue;
                }
                flushEmpty();
                const DataGridCell &c = g.cells[i];
                writeCell(g, c, cellStyleName(c));
                for (int k = c.column; k < c.column + c.columnSpan; ++k)
                    coveredUntil[k] = std::max(coveredUntil[k], r + c.rowSpan - 1);
                // The rest of this cell's first row is covered.
                for (int k = c.column + 1; k < c.column + c.columnSpan; ++k)
                    w_->writeEmptyElement(NsTable, QStringLiteral("covered-table-cell"));
                // Skips past the span, so the slots just covered in this row are not checked
                // again.
                col = c.column + c.columnSpan;
                ++i;
            }
            flushEmpty();
            w_->writeEndElement(); // table-row
        }
        // An empty grid still gets one row holding one empty cell, so the table is never without a
        // row.
        if (g.rowCount() == 0) {
            w_->writeStartElement(NsTable, QStringLiteral("table-row"));
            w_->writeEmptyElement(NsTable, QStringLiteral("table-cell"));
            w_->writeEndElement();
        }
        w_->writeEndElement(); // table
    }

    void writeCell(const DataGrid &g, const DataGridCell &c, const QString &style)
    {
        w_->writeStartElement(NsTable, QStringLiteral("table-cell"));
        w_->writeAttribute(NsTable, QStringLiteral("style-name"), style);
        if (c.rowSpan > 1)
            w_->writeAttribute(NsTable, QStringLiteral("number-rows-spanned"), QString::number(c.rowSpan));
        if (c.columnSpan > 1)
            w_->writeAttribute(NsTable, QStringLiteral("number-columns-spanned"), QString::number(c.columnSpan));
        // A picture cell carries no value attributes and no text, only the frame.
        if (c.isPicture())
            writePicture(g, c);
        else
            writeValue(c);
        w_->writeEndElement(); // table-cell
    }

    // A picture as a PNG in the package, framed over the cell's area.
    void writePicture(const DataGrid &g, const DataGridCell &c)
    {
        // Names follow the list's size, so the third picture is Pictures/picture3.png. Its PNG
        // bytes stay in memory until the package is made.
        const QString path = QStringLiteral("Pictures/picture%1.png").arg(pictures_.size() + 1);
        QByteArray png;
        QBuffer pb(&png);
        pb.open(QIODevice::WriteOnly);
        c.image.save(&pb, "PNG");
        pictures_.push_back({path, png});
        double width = 0, height = 0;
        // The frame covers the cell's whole span: the spanned columns' widths and rows' heights
        // are summed, and it sits at the cell's corner.
        for (int k = c.column; k < c.column + c.columnSpan; ++k)
            width += g.columnWidthsMm[k];
        for (int k = c.row; k < c.row + c.rowSpan; ++k)
            height += g.rowHeightsMm[k];
        w_->writeStartElement(NsDraw, QStringLiteral("frame"));
        w_->writeAttribute(NsDraw, QStringLiteral("z-index"), QStringLiteral("0"));
        w_->writeAttribute(NsSvg, QStringLiteral("width"), mm(width));
        w_->writeAttribute(NsSvg, QStringLiteral("height"), mm(height));
        w_->writeAttribute(NsSvg, QStringLiteral("x"), mm(0));
        w_->writeAttribute(NsSvg, QStringLiteral("y"), mm(0));
        w_->writeEmptyElement(NsDraw, QStringLiteral("image"));
        w_->writeAttribute(NsXlink, QStringLiteral("href"), path);
        w_->writeAttribute(NsXlink, QStringLiteral("type"), QStringLiteral("simple"));
        w_->writeAttribute(NsXlink, QStringLiteral("show"), QStringLiteral("embed"));
        w_->writeAttribute(NsXlink, QStringLiteral("actuate"), QStringLiteral("onLoad"));
        w_->writeEndElement();
    }

    // The typed value, and the text as displayed, a paragraph per line.
    void writeValue(const DataGridCell &c)
    {
        switch (c.type) {
        case DataGridCell::Type::Number:
            w_->writeAttribute(NsOffice, QStringLiteral("value-type"), QStringLiteral("float"));
            // Seventeen significant digits are enough for any double to be read back unchanged.
            w_->writeAttribute(NsOffice, QStringLiteral("value"), QString::number(c.number, 'g', 17));
            break;
        case DataGridCell::Type::DateTime:
        case DataGridCell::Type::Date:
            w_->writeAttribute(NsOffice, QStringLiteral("value-type"), QStringLiteral("date"));
            // A Date cell gives only the date part; a DateTime cell gives the date and the time.
            w_->writeAttribute(NsOffice, QStringLiteral("date-value"), isoDateTime(c.dateTime, c.type == DataGridCell::Type::Date));
            break;
        case DataGridCell::Type::Text:
            w_->writeAttribute(NsOffice, QStringLiteral("value-type"), QStringLiteral("string"));
            break;
        }
        QString text = c.text;
        // CRLF is replaced before lone CR, so "a\r\nb" gives two lines, not three.
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        // Empty text writes no paragraph, so the cell shows only its value, if it has one.
        if (text.isEmpty())
            return;
        for (const QString &line : text.split(QLatin1Char('\n'))) {
            w_->writeStartElement(NsText, QStringLiteral("p"));
            writeParagraphText(*w_, line);
            w_->writeEndElement();
        }
    }

    QVector<QPair<QString, QByteArray>> &pictures_;
    const ExportOptions &options_;
    QXmlStreamWriter *w_ = nullptr;
    std::map<long, QString> columnStyles_, rowStyles_; // width/height in 1/100 mm -> name
    std::set<int> numberStyles_;                       // decimals
    std::map<CellStyleKey, QString> cellStyles_;
    QSet<QString> fontFaces_;
};

// Defines the Default cell style that every automatic cell style names as its parent, and the
// default language of table cells.
QByteArray stylesXml()
{
    QByteArray xml;
    QBuffer buffer(&xml);
    buffer.open(QIODevice::WriteOnly);
    QXmlStreamWriter w(&buffer);
    w.writeStartDocument();
    w.writeStartElement(NsOffice, QStringLiteral("document-styles"));
    declareNamespaces(w);
    w.writeAttribute(NsOffice, QStringLiteral("version"), QStringLiteral("1.2"));
    w.writeStartElement(NsOffice, QStringLiteral("styles"));
    w.writeStartElement(NsStyle, QStringLiteral("default-style"));
    w.writeAttribute(NsStyle, QStringLiteral("family"), QStringLiteral("table-cell"));
    w.writeEmptyElement(NsStyle, QStringLiteral("text-properties"));
    w.writeAttribute(NsFo, QStringLiteral("language"), QStringLiteral("en"));
    w.writeAttribute(NsFo, QStringLiteral("country"), QStringLiteral("US"));
    w.writeEndElement();
    w.writeStartElement(NsStyle, QStringLiteral("style"));
    w.writeAttribute(NsStyle, QStringLiteral("name"), QStringLiteral("Default"));
    w.writeAttribute(NsStyle, QStringLiteral("family"), QStringLiteral("table-cell"));
    w.writeEndElement();
    w.writeEndElement(); // styles
    w.writeEndElement();
    w.writeEndDocument();
    return xml;
}

// The creation date is local time without a zone.
QByteArray metaXml()
{
    QByteArray xml;
    QBuffer buffer(&xml);
    buffer.open(QIODevice::WriteOnly);
    QXmlStreamWriter w(&buffer);
    w.writeStartDocument();
    w.writeStartElement(NsOffice, QStringLiteral("document-meta"));
    declareNamespaces(w);
    w.writeAttribute(NsOffice, QStringLiteral("version"), QStringLiteral("1.2"));
    w.writeStartElement(NsOffice, QStringLiteral("meta"));
    w.writeTextElement(NsMeta, QStringLiteral("generator"), generator());
    w.writeTextElement(NsMeta, QStringLiteral("initial-creator"), generator());
    w.writeTextElement(NsDc, QStringLiteral("creator"), generator());
    w.writeTextElement(NsDc, QStringLiteral("language"), QStringLiteral("en"));
    w.writeTextElement(NsMeta, QStringLiteral("creation-date"),
                       QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return xml;
}

// The root entry "/" carries the package version and media type. Each picture added while tables
// were written is listed as image/png, so the manifest must be made after the last table.
QByteArray manifestXml(const QVector<QPair<QString, QByteArray>> &pictures)
{
    QByteArray xml;
    QBuffer buffer(&xml);
    buffer.open(QIODevice::WriteOnly);
    QXmlStreamWriter w(&buffer);
    w.writeStartDocument();
    w.writeStartElement(NsManifest, QStringLiteral("manifest"));
    w.writeNamespace(NsManifest, QStringLiteral("manifest"));
    w.writeAttribute(NsManifest, QStringLiteral("version"), QStringLiteral("1.2"));
    auto entry = [&](const QString &path, const QString &type) {
        w.writeEmptyElement(NsManifest, QStringLiteral("file-entry"));
        w.writeAttribute(NsManifest, QStringLiteral("full-path"), path);
        if (path == QLatin1String("/"))
            w.writeAttribute(NsManifest, QStringLiteral("version"), QStringLiteral("1.2"));
        w.writeAttribute(NsManifest, QStringLiteral("media-type"), type);
    };
    entry(QStringLiteral("/"), MimeType);
    entry(QStringLiteral("content.xml"), QStringLiteral("text/xml"));
    entry(QStringLiteral("styles.xml"), QStringLiteral("text/xml"));
    entry(QStringLiteral("meta.xml"), QStringLiteral("text/xml"));
    for (const auto &p : pictures)
        entry(p.first, QStringLiteral("image/png"));
    w.writeEndElement();
    w.writeEndDocument();
    return xml;
}

} // namespace

namespace {

// The spreadsheet as pages come: a sheet per page, its table written at once to a temporary
// file beside the spreadsheet while the styles are named; at the end content.xml is put
// together in a second temporary file (declarations and styles, then the tables), which the
// package compresses from the file.
class OdsWriter : public PageWriter {
public:
    // Members start in declaration order, so fileName_ and options_ are set before gridOptions_
    // and the body temp file use them. If the temp file cannot be made, xml_ gets no device, and
    // addPage and finish report the temp file's error.
    OdsWriter(QString fileName, ExportOptions options)
        : fileName_(std::move(fileName)), options_(std::move(options)), gridOptions_(exportGridOptions(options_, true)),
          body_(fileName_), content_(pictures_, options_)
    {
        if (body_.ok()) {
            xml_.setDevice(&body_.device());
            OdsContent::startBody(xml_);
        }
    }

    bool addPage(const PreparedPage &page) override
    {
        // Raises ReportStopped before any work on the page.
        options_.checkStop();
        if (!body_.ok())
            return false;
        // Pages without cells still become sheets; anyData_ only records whether any page had a
        // cell.
        const DataGrid grid = buildDataGrid(page, gridOptions_);
        anyData_ = anyData_ || !grid.cells.isEmpty();
        // Sheets are named by page count: Page 1, Page 2, and so on.
        content_.writeTable(xml_, QStringLiteral("Page %1").arg(++pages_), grid);
        // A stream error usually means the disk is full. The device's reason is taken and false is
        // returned, so writePages stops feeding pages and finish() reports that reason.
        if (xml_.hasError()) {
            body_.takeError();
            return false;
        }
        return true;
    }

    ExportResult finish() override
    {
        if (!body_.ok())
            return failed(body_.error());
        // With no cell on any page, nothing is written, and an existing file of that name is left
        // as it was.
        if (!anyData_)
            return nothingToExport(fileName_);
        // Closes office:spreadsheet, the one element startBody left open.
        xml_.writeEndElement(); // spreadsheet
        if (xml_.hasError())
            body_.takeError();
        if (!body_.flush())
            return failed(body_.error());
        options_.checkStop();

        // A second temporary file beside the export; it must stay alive until zip.close() has read
        // it.
        ExportTempFile content(fileName_);
        if (!content.ok())
            return failed(content.error());
        QXmlStreamWriter head(&content.device());
        // Run only now, once every table has named its styles and fonts.
        content_.writeHead(head);
        if (head.hasError())
            content.takeError();
        // Assembles content.xml as head, then body, then tail. The first error found names the
        // content file, and otherwise the body file.
        if (!content.ok() || !body_.copyTo(content.device(), options_) || !content.write(OdsContent::tail()) ||
            !content.flush())
            return failed(!content.error().isEmpty() ? content.error() : body_.error());
        options_.checkStop();

        Zip zip;
        QString why;
        // The mimetype entry comes first and is stored uncompressed, as ODF packages require; &&
        // stops at the first entry that fails.
        bool ok = zip.add(QStringLiteral("mimetype"), MimeType.toLatin1(), true) &&
                  zip.addFile(QStringLiteral("content.xml"), content.path()) &&
                  zip.add(QStringLiteral("styles.xml"), stylesXml(), false) &&
                  zip.add(QStringLiteral("meta.xml"), metaXml(), false);
        for (const auto &p : std::as_const(pictures_))
            ok = ok && zip.add(p.first, p.second, true);
        ok = ok && zip.add(QStringLiteral("META-INF/manifest.xml"), manifestXml(pictures_), false);
        // A failed add leaves why empty, so a general reason is given instead.
        if (!ok || !zip.close(why))
            return failed(why.isEmpty() ? QStringLiteral("The package could not be made.") : why);
        // The package is already complete in memory. writeExportFile copies it to a file beside
        // the chosen name and renames it only if no stop is asked for; both temporary files are
        // removed afterwards.
        return writeExportFile(
            fileName_, [&](QIODevice &device, QString &reason) { return zip.writeTo(device, reason); }, options_);
    }

private:
    ExportResult failed(const QString &why) const { return ExportResult::failure(cannotCreateFileMessage(fileName_, why)); }

    const QString fileName_;
    const ExportOptions options_;
    const DataGridOptions gridOptions_;
    ExportTempFile body_;
    QXmlStreamWriter xml_;
    QVector<QPair<QString, QByteArray>> pictures_;
    OdsContent content_;
    int pages_ = 0;
    bool anyData_ = false;
};

} // namespace

std::unique_ptr<PageWriter> openOdsWriter(const QString &fileName, const ExportOptions &options)
{
    return std::make_unique<OdsWriter>(fileName, options);
}

ExportResult exportOds(const PreparedReport &report, const QString &fileName, const ExportOptions &options)
{
    // Drives the page writer over the report's pages and returns its finish() result.
    return writePages(*openOdsWriter(fileName, options), report.pages);
}

} // namespace report
