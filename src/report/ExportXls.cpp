#include "report/ExportXls.h"

#include "report/ExportCompoundFile.h"

#include <QHash>
#include <QIODevice>
#include <QtEndian>

#include <array>
#include <functional>
#include <cmath>
#include <map>
#include <tuple>

namespace report {

namespace {

constexpr int MaxRecordData = 8224;
constexpr int RowsPerSheet = 65536;
constexpr int MaxColumns = 256;
constexpr int MaxCellChars = 32767;
constexpr int FirstCustomFormat = 164;
constexpr int FirstCellXf = 16; // 15 style XFs and the default cell XF come first

class Bytes {
public:
    QByteArray data;
    void u8(quint8 v) { data.append(char(v)); }
    void u16(quint16 v)
    {
        char b[2];
        qToLittleEndian(v, b);
        data.append(b, 2);
    }
    void u32(quint32 v)
    {
        char b[4];
        qToLittleEndian(v, b);
        data.append(b, 4);
    }
    void f64(double v)
    {
        char b[8];
        qToLittleEndian(v, b);
        data.append(b, 8);
    }
    // Characters of a string, one byte each when all fit (the "compressed" form), else UTF-16.
    static bool fitsLatin1(const QString &s)
    {
        for (QChar c : s)
            if (c.unicode() > 0xFF)
                return false;
        return true;
    }
    void chars(const QString &s, bool wide)
    {
        if (wide)
            for (QChar c : s)
                u16(c.unicode());
        else
            for (QChar c : s)
                u8(quint8(c.unicode()));
    }
    // ShortXLUnicodeString (count in one byte) and XLUnicodeString (two bytes).
    void shortString(const QString &s)
    {
        const bool wide = !fitsLatin1(s);
        u8(quint8(s.size()));
        u8(wide ? 1 : 0);
        chars(s, wide);
    }
    void longString(const QString &s)
    {
        const bool wide = !fitsLatin1(s);
        u16(quint16(s.size()));
        u8(wide ? 1 : 0);
        chars(s, wide);
    }
};

void record(QByteArray &stream, quint16 type, const QByteArray &body)
{
    // Bodies longer than a record holds go on in CONTINUE records.
    qsizetype pos = 0;
    quint16 t = type;
    do {
        const qsizetype n = std::min<qsizetype>(MaxRecordData, body.size() - pos);
        char h[4];
        qToLittleEndian(t, h);
        qToLittleEndian(quint16(n), h + 2);
        stream.append(h, 4);
        stream.append(body.constData() + pos, n);
        pos += n;
        t = 0x003C;
    } while (pos < body.size());
}

const quint32 DefaultPalette[56] = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0x800000, 0x008000,
    0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080, 0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF,
    0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF, 0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000,
    0x008080, 0x0000FF, 0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99,
    0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696, 0x003366, 0x339966,
    0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333};

// The workbook's 56 colours (indexes 8 to 63): the default palette, with entries from the end
// replaced by colours the grid uses that it lacks.
class Palette {
public:
    Palette() { std::copy(std::begin(DefaultPalette), std::end(DefaultPalette), colours_); }
    quint16 index(const QColor &c)
    {
        const quint32 rgb = c.rgb() & 0xFFFFFF;
        for (int i = 0; i < 56; ++i)
            if (colours_[i] == rgb)
                return quint16(8 + i);
        if (nextFree_ >= 10) {
            colours_[nextFree_] = rgb;
            return quint16(8 + nextFree_--);
        }
        int best = 0;
        long bestD = -1;
        for (int i = 0; i < 56; ++i) {
            const long dr = long((colours_[i] >> 16) & 0xFF) - c.red(), dg = long((colours_[i] >> 8) & 0xFF) - c.green(),
                       db = long(colours_[i] & 0xFF) - c.blue();
            const long d = dr * dr + dg * dg + db * db;
            if (bestD < 0 || d < bestD)
                bestD = d, best = i;
        }
        return quint16(8 + best);
    }
    QByteArray record() const
    {
        Bytes b;
        b.u16(56);
        for (quint32 c : colours_) {
            b.u8(quint8(c >> 16));
            b.u8(quint8(c >> 8));
            b.u8(quint8(c));
            b.u8(0);
        }
        return b.data;
    }

private:
    quint32 colours_[56];
    int nextFree_ = 55;
};

struct FontKey {
    QString family;
    int twips;
    bool bold, italic, underline;
    quint16 colour;
    bool operator<(const FontKey &o) const
    {
        return std::tie(family, twips, bold, italic, underline, colour) <
               std::tie(o.family, o.twips, o.bold, o.italic, o.underline, o.colour);
    }
};

struct XfKey {
    int font, format;
    int hAlign, vAlign;
    bool wrap;
    unsigned sides;
    int borderStyle;
    quint16 borderColour;
    int fill; // palette index, or -1
    bool operator<(const XfKey &o) const
    {
        return std::tie(font, format, hAlign, vAlign, wrap, sides, borderStyle, borderColour, fill) <
               std::tie(o.font, o.format, o.hAlign, o.vAlign, o.wrap, o.sides, o.borderStyle, o.borderColour, o.fill);
    }
};

QByteArray fontRecord(const FontKey &f)
{
    Bytes b;
    b.u16(quint16(f.twips));
    b.u16(quint16((f.bold ? 0x0001 : 0) | (f.italic ? 0x0002 : 0)));
    b.u16(f.colour);
    b.u16(f.bold ? 700 : 400);
    b.u16(0);                  // no super- or subscript
    b.u8(f.underline ? 1 : 0); // single underline
    b.u8(0);                   // family
    b.u8(1);                   // default character set
    b.u8(0);
    b.shortString(f.family.left(255));
    return b.data;
}

QByteArray xfRecord(quint16 font, quint16 format, bool style, const XfKey *k)
{
    Bytes b;
    b.u16(font);
    b.u16(format);
    b.u16(style ? 0xFFF5 : 0x0001); // locked; a style XF has no parent, a cell XF the Normal style
    quint8 align = 0x20;             // bottom, general
    if (k)
        align = quint8(k->hAlign | (k->wrap ? 0x08 : 0) | (k->vAlign << 4));
    b.u8(align);
    b.u8(0);
    b.u8(0);
    b.u8(style ? 0x00 : 0xFC);
    quint32 borders1 = 0, borders2 = 0;
    quint16 colours = 0x40 | (0x41 << 7);
    if (k) {
        const quint32 s = quint32(k->borderStyle), c = k->borderColour;
        if (k->sides & FrameLeft)
            borders1 |= s | (c << 16);
        if (k->sides & FrameRight)
            borders1 |= (s << 4) | (c << 23);
        if (k->sides & FrameTop)
            borders1 |= (s << 8), borders2 |= c;
        if (k->sides & FrameBottom)
            borders1 |= (s << 12), borders2 |= (c << 7);
        if (k->fill >= 0) {
            borders2 |= quint32(1) << 26; // solid
            colours = quint16(k->fill) | (0x41 << 7);
        }
    }
    b.u32(borders1);
    b.u32(borders2);
    b.u16(colours);
    return b.data;
}

int horizontal(int align)
{
    if (align & Qt::AlignRight)
        return 3;
    if (align & Qt::AlignHCenter)
        return 2;
    if (align & Qt::AlignJustify)
        return 5;
    if (align & Qt::AlignLeft)
        return 1;
    return 0;
}

int vertical(int align)
{
    if (align & Qt::AlignBottom)
        return 2;
    if (align & Qt::AlignVCenter)
        return 1;
    return 0;
}

double excelSerial(const QDateTime &dt)
{
    static const QDate epoch(1899, 12, 30);
    return double(epoch.daysTo(dt.date())) + dt.time().msecsSinceStartOfDay() / 86400000.0;
}

QString sheetNameOf(QString name, int index)
{
    static const QString bad = QStringLiteral(":\\/?*[]");
    for (QChar &c : name)
        if (bad.contains(c) || c.unicode() < 32)
            c = QLatin1Char('_');
    name = name.trimmed().left(25);
    if (name.isEmpty())
        return QStringLiteral("Sheet%1").arg(index + 1);
    return index == 0 ? name : name + QStringLiteral(" %1").arg(index + 1);
}

// The number format code a cell's value is shown with; empty for the general format.
QString numberFormatCode(const DataGridCell &c)
{
    switch (c.type) {
    case DataGridCell::Type::Number:
        if (c.decimals < 0)
            return QString();
        return c.decimals == 0 ? QStringLiteral("0") : QStringLiteral("0.") + QString(c.decimals, QLatin1Char('0'));
    case DataGridCell::Type::DateTime:
        if (c.dateParts == DataGridCell::ShowsDate)
            return QStringLiteral("yyyy-mm-dd");
        if (c.dateParts == DataGridCell::ShowsTime)
            return QStringLiteral("hh:mm:ss");
        return c.dateTime.time().msec() ? QStringLiteral("yyyy-mm-dd hh:mm:ss.000") : QStringLiteral("yyyy-mm-dd hh:mm:ss");
    case DataGridCell::Type::Date:
        return QStringLiteral("yyyy-mm-dd");
    case DataGridCell::Type::Text:
        break;
    }
    return QString();
}

// The formatting records: fonts, number formats and cell formats (XF), each distinct one
// once, in the order the cells first use them.
class XlsFormatting {
public:
    // The XF index of a cell of this look and value type.
    int cellXf(const DataGridCell &c)
    {
        const ObjectStyle &st = c.style;
        const PreparedFont &font = st.font;
        const FontKey fk{font.family.isEmpty() ? QStringLiteral("Arial") : font.family,
                         std::clamp(int(std::lround(font.pixelSize * 15)), 20, 8191), font.bold, font.italic,
                         font.underline, palette_.index(font.color.isValid() ? font.color : QColor(Qt::black))};
        auto f = fonts_.find(fk);
        if (f == fonts_.end()) {
            f = fonts_.emplace(fk, int(fontList_.size())).first;
            fontList_.push_back(fk);
        }
        int borderStyle = 0;
        if (st.frameSides)
            borderStyle = st.frameWidthMm <= 0.4 ? 1 : st.frameWidthMm <= 0.8 ? 2 : 5;
        const XfKey xk{f->second,
                       formatIndex(numberFormatCode(c)),
                       horizontal(st.align),
                       vertical(st.align),
                       st.wordWrap,
                       st.frameSides & FrameAll,
                       borderStyle,
                       st.frameSides ? palette_.index(st.frameColor) : quint16(0x40),
                       st.fill.isValid() && st.fill.alpha() > 0 ? palette_.index(st.fill) : -1};
        auto x = xfs_.find(xk);
        if (x == xfs_.end()) {
            x = xfs_.emplace(xk, FirstCellXf + int(xfList_.size())).first;
            xfList_.push_back(xk);
        }
        return x->second;
    }

    // FONT, FORMAT, XF, STYLE and PALETTE, in the order the workbook globals want them.
    void write(QByteArray &s) const
    {
        const FontKey defaultFont{QStringLiteral("Arial"), 200, false, false, false, 0x7FFF};
        for (int i = 0; i < 4; ++i)
            record(s, 0x0031, fontRecord(defaultFont));
        for (const FontKey &f : fontList_)
            record(s, 0x0031, fontRecord(f));
        for (const auto &[code, index] : formats_) {
            Bytes b;
            b.u16(quint16(index));
            b.longString(code);
            record(s, 0x041E, b.data);
        }
        for (int i = 0; i < 15; ++i)
            record(s, 0x00E0, xfRecord(0, 0, true, nullptr));
        record(s, 0x00E0, xfRecord(0, 0, false, nullptr));
        for (const XfKey &k : xfList_) {
            const int fontIndex = k.font + 5; // font index 4 does not exist
            record(s, 0x00E0, xfRecord(quint16(fontIndex), quint16(k.format), false, &k));
        }
        Bytes style; // STYLE: Normal
        style.u16(0x8000);
        style.u8(0);
        style.u8(0xFF);
        record(s, 0x0293, style.data);
        record(s, 0x0092, palette_.record());
    }

private:
    int formatIndex(const QString &code)
    {
        if (code.isEmpty())
            return 0;
        if (code == QLatin1String("0"))
            return 1;
        if (code == QLatin1String("0.00"))
            return 2;
        auto it = formats_.find(code);
        if (it == formats_.end())
            it = formats_.emplace(code, FirstCustomFormat + int(formats_.size())).first;
        return it->second;
    }

    Palette palette_;
    std::map<FontKey, int> fonts_;   // -> record position from 4 on
    std::map<QString, int> formats_; // custom code -> index
    std::map<XfKey, int> xfs_;       // -> XF index
    QVector<FontKey> fontList_;
    QVector<XfKey> xfList_;
};

// The shared string table: each distinct text once.
class XlsStrings {
public:
    int add(const QString &text)
    {
        ++total_;
        auto s = index_.find(text);
        if (s == index_.end()) {
            s = index_.insert(text, int(strings_.size()));
            strings_.push_back(text);
        }
        return s.value();
    }

    // SST with its CONTINUE records; a string's header never splits, its characters may, and
    // the continued part starts with its own flags byte. EXTSST points at every dsst-th string.
    void write(QByteArray &s) const
    {
        const int dsst = std::max(8, int(strings_.size()) / 128 + 1);
        QVector<QPair<quint32, quint16>> buckets;
        QByteArray body;
        qsizetype recordStart = s.size();
        quint16 type = 0x00FC;
        auto flush = [&]() {
            record(s, type, body);
            type = 0x003C;
            body.clear();
            recordStart = s.size();
        };
        Bytes head;
        head.u32(quint32(total_));
        head.u32(quint32(strings_.size()));
        body = head.data;
        for (int i = 0; i < strings_.size(); ++i) {
            const QString &str = strings_[i];
            const bool wide = !Bytes::fitsLatin1(str);
            const int charBytes = wide ? 2 : 1;
            if (body.size() + 3 + charBytes > MaxRecordData)
                flush();
            if (i % dsst == 0)
                buckets.push_back({quint32(recordStart + 4 + body.size()), quint16(4 + body.size())});
            Bytes h;
            h.u16(quint16(str.size()));
            h.u8(wide ? 1 : 0);
            body.append(h.data);
            int done = 0;
            while (done < str.size()) {
                const int room = int(MaxRecordData - body.size()) / charBytes;
                if (room <= 0) {
                    flush();
                    body.append(char(wide ? 1 : 0));
                    continue;
                }
                const int n = std::min(room, int(str.size()) - done);
                Bytes part;
                part.chars(str.mid(done, n), wide);
                body.append(part.data);
                done += n;
            }
        }
        flush();
        Bytes e;
        e.u16(quint16(dsst));
        for (const auto &[ib, cb] : std::as_const(buckets)) {
            e.u32(ib);
            e.u16(cb);
            e.u16(0);
        }
        record(s, 0x00FF, e.data);
    }

private:
    QHash<QString, int> index_;
    QVector<QString> strings_;
    int total_ = 0;
};

QByteArray bofRecordBody(quint16 substream)
{
    Bytes b;
    b.u16(0x0600);
    b.u16(substream);
    b.u16(0x0DBB);
    b.u16(0x07CC);
    b.u32(0x00000041);
    b.u32(0x00000006);
    return b.data;
}

// The workbook stream in its record groups: the globals (with formatting, the sheet
// directory and the string table), then each worksheet. Rows come a part of the grid (a page)
// at a time; a worksheet's records are handed to `sink` as soon as it is complete (65536
// rows, or the last row), so that only the sheet being filled, the string table and the
// formatting are held. The globals, which name every sheet's position, are made last and go
// before the sheets.
class XlsWorkbook {
public:
    using Sink = std::function<bool(const QByteArray &sheet)>;

    XlsWorkbook(QVector<double> columnWidthsMm, const QString &sheetName, const ExportOptions &options, Sink sink)
        : widths_(std::move(columnWidthsMm)), sheetName_(sheetName), options_(options), sink_(std::move(sink)),
          columns_(std::min(int(widths_.size()), MaxColumns))
    {
    }

    // The rows of the next part of the grid (numbered from 0 in the part).
    bool addRows(const DataGrid &part)
    {
        int i = 0;
        for (int r = 0; r < part.rowCount(); ++r) {
            const qint64 row = rows_ + r;
            if (row - sheetFirst_ >= RowsPerSheet && !endSheet())
                return false;
            if (blockRows_.isEmpty() || row >= blockFirst_ + 32) {
                flushBlock();
                blockFirst_ = sheetFirst_ + (row - sheetFirst_) / 32 * 32;
                if ((blockFirst_ - sheetFirst_) % 1024 == 0)
                    options_.checkStop();
            }
            writeRow(row, part.rowHeightsMm[r]);
            for (; i < part.cells.size() && part.cells[i].row == r; ++i)
                writeCell(part.cells[i], row);
        }
        rows_ += part.rowCount();
        return true;
    }

    // After the last part: the last sheet to the sink, and the globals.
    bool finishSheets() { return endSheet(); }

    // The globals, with every sheet's position.
    QByteArray globals()
    {
        QByteArray s;
        record(s, 0x0809, bofRecordBody(0x0005)); // BOF, workbook globals
        u16Record(s, 0x00E1, 0x04B0);             // INTERFACEHDR
        u16Record(s, 0x00C1, 0);                  // MMS
        record(s, 0x00E2, {});                    // INTERFACEEND
        u16Record(s, 0x0042, 0x04B0);             // CODEPAGE: UTF-16
        u16Record(s, 0x0161, 0);                  // DSF
        Bytes window; // WINDOW1
        for (quint16 v : {0, 0, 0x4000, 0x2000, 0x0038, 0, 0, 1, 0x0258})
            window.u16(v);
        record(s, 0x003D, window.data);
        u16Record(s, 0x0022, 0); // DATEMODE: 1900
        u16Record(s, 0x000E, 1); // PRECISION: as stored
        formatting_.write(s);
        // BOUNDSHEET per worksheet; each sheet's position is filled in below.
        QVector<qsizetype> positionAt;
        for (int k = 0; k < sheetCount_; ++k) {
            Bytes b;
            b.u32(0);
            b.u8(0);
            b.u8(0);
            b.shortString(sheetNameOf(sheetName_, k));
            positionAt.push_back(s.size() + 4);
            record(s, 0x0085, b.data);
        }
        strings_.write(s);
        record(s, 0x000A, {}); // EOF
        for (int k = 0; k < sheetCount_; ++k)
            qToLittleEndian(quint32(s.size() + sheetOffsets_[k]), s.data() + positionAt[k]);
        return s;
    }

    qint64 sheetBytes() const { return sheetBytes_; }

private:
    static void u16Record(QByteArray &s, quint16 type, quint16 v)
    {
        Bytes b;
        b.u16(v);
        record(s, type, b.data);
    }

    void writeRow(qint64 row, double heightMm)
    {
        ++sheetRows_;
        Bytes b;
        b.u16(quint16(row - sheetFirst_));
        b.u16(0);
        b.u16(quint16(columns_));
        b.u16(quint16(std::clamp(std::lround(heightMm / 25.4 * 1440), 20L, 8180L)));
        b.u16(0);
        b.u16(0);
        b.u32(0x000F0140);
        record(blockRows_, 0x0208, b.data);
    }

    // A block of up to 32 rows: their ROW records with the heights from the layout, then
    // their cells.
    void flushBlock()
    {
        body_ += blockRows_;
        body_ += blockCells_;
        blockRows_.clear();
        blockCells_.clear();
    }

    bool endSheet()
    {
        flushBlock();
        const int k = sheetCount_++;
        QByteArray s;
        record(s, 0x0809, bofRecordBody(0x0010));
        writeColumns(s);
        Bytes dimensions;
        dimensions.u32(0);
        dimensions.u32(quint32(sheetRows_));
        dimensions.u16(0);
        dimensions.u16(quint16(columns_));
        dimensions.u16(0);
        record(s, 0x0200, dimensions.data);
        s += body_;
        body_.clear();
        Bytes window; // WINDOW2: grid lines, headers, zeros, default grid colour, outline; first selected
        window.u16(quint16(0x00B6 | (k == 0 ? 0x0600 : 0)));
        for (quint16 v : {0, 0, 0x40, 0, 0, 0})
            window.u16(v);
        window.u32(0);
        record(s, 0x023E, window.data);
        writeMerges(s);
        merges_.clear();
        record(s, 0x000A, {});
        sheetOffsets_.push_back(sheetBytes_);
        sheetBytes_ += s.size();
        sheetFirst_ += RowsPerSheet;
        sheetRows_ = 0;
        return sink_(s);
    }

    // COLINFO: a character of the default font is about 1.85 mm wide.
    void writeColumns(QByteArray &s) const
    {
        for (int c = 0; c < columns_; ++c) {
            Bytes b;
            b.u16(quint16(c));
            b.u16(quint16(c));
            b.u16(quint16(std::clamp(std::lround(widths_[c] / 1.85 * 256), 256L, 65280L)));
            b.u16(15);
            b.u16(0);
            b.u16(0);
            record(s, 0x007D, b.data);
        }
    }

    // NUMBER for numbers and dates, LABELSST for texts; a span is merged, and the covered
    // cells of its first row carry the same format, so that the frame shows along it.
    void writeCell(const DataGridCell &c, qint64 row)
    {
        if (c.column >= columns_)
            return;
        const quint16 r = quint16(row - sheetFirst_), col = quint16(c.column), xf = quint16(formatting_.cellXf(c));
        Bytes b;
        b.u16(r);
        b.u16(col);
        b.u16(xf);
        if (c.type == DataGridCell::Type::Number) {
            b.f64(c.number);
            record(blockCells_, 0x0203, b.data);
        } else if (c.type == DataGridCell::Type::DateTime || c.type == DataGridCell::Type::Date) {
            b.f64(excelSerial(c.dateTime));
            record(blockCells_, 0x0203, b.data);
        } else {
            b.u32(quint32(strings_.add(c.text.left(MaxCellChars))));
            record(blockCells_, 0x00FD, b.data);
        }
        const int lastRow = int(std::min<qint64>(row + c.rowSpan, sheetFirst_ + RowsPerSheet) - 1 - sheetFirst_);
        const int lastCol = std::min(c.column + c.columnSpan, columns_) - 1;
        if (lastRow > r || lastCol > col) {
            merges_.push_back({r, lastRow, col, lastCol});
            for (int cc = col + 1; cc <= lastCol; ++cc) {
                Bytes blank;
                blank.u16(r);
                blank.u16(quint16(cc));
                blank.u16(xf);
                record(blockCells_, 0x0201, blank.data);
            }
        }
    }

    // MERGECELLS, at most 1026 areas a record.
    void writeMerges(QByteArray &s) const
    {
        for (int m = 0; m < merges_.size(); m += 1026) {
            Bytes b;
            const int n = std::min<int>(1026, int(merges_.size()) - m);
            b.u16(quint16(n));
            for (int j = m; j < m + n; ++j)
                for (int v : merges_[j])
                    b.u16(quint16(v));
            record(s, 0x00E5, b.data);
        }
    }

    const QVector<double> widths_;
    const QString sheetName_;
    const ExportOptions &options_;
    const Sink sink_;
    const int columns_;
    XlsFormatting formatting_;
    XlsStrings strings_;
    qint64 rows_ = 0;       // rows so far
    qint64 sheetFirst_ = 0; // the first row of the sheet being filled
    qint64 blockFirst_ = 0;
    int sheetRows_ = 0;     // rows in the sheet being filled
    int sheetCount_ = 0;
    QByteArray blockRows_, blockCells_, body_;
    QVector<qint64> sheetOffsets_; // each sheet's position after the globals
    qint64 sheetBytes_ = 0;
    QVector<std::array<int, 4>> merges_; // first row, last row, first column, last column
};

QString tooManyColumns(int columns)
{
    return QStringLiteral("The data has %1 columns; an Excel workbook holds at most %2.").arg(columns).arg(MaxColumns);
}

// The workbook as pages come: the sheets go to a temporary file beside the workbook as each
// is complete; at the end the globals are made and the compound file is written around the
// stream (globals, then the sheets copied from the temporary file).
class XlsWriter : public PageWriter {
public:
    XlsWriter(QString fileName, ExportOptions options, const PageSource &source, QString sheetName)
        : fileName_(std::move(fileName)), options_(std::move(options)), grid_(source, exportGridOptions(options_)),
          temp_(fileName_),
          book_(grid_.columnWidthsMm(), sheetName, options_, [this](const QByteArray &sheet) { return temp_.write(sheet); })
    {
    }

    bool addPage(const PreparedPage &page) override
    {
        if (!temp_.ok())
            return false;
        const DataGrid part = grid_.addPage(page);
        anyData_ = anyData_ || !part.cells.isEmpty();
        // Too many columns is said at the end, once it is known whether there is data at all.
        return grid_.columnCount() > MaxColumns || book_.addRows(part);
    }

    ExportResult finish() override
    {
        if (!temp_.ok())
            return ExportResult::failure(cannotCreateFileMessage(fileName_, temp_.error()));
        if (!anyData_)
            return nothingToExport(fileName_);
        if (grid_.columnCount() > MaxColumns)
            return ExportResult::failure(cannotCreateFileMessage(fileName_, tooManyColumns(grid_.columnCount())));
        options_.checkStop();
        if (!book_.finishSheets() || !temp_.flush())
            return ExportResult::failure(cannotCreateFileMessage(fileName_, temp_.error()));
        const QByteArray globals = book_.globals();
        const qint64 streamSize = globals.size() + book_.sheetBytes();
        if (!compoundFileFits(streamSize))
            return ExportResult::failure(cannotCreateFileMessage(
                fileName_, QStringLiteral("The data is too large for an Excel 97–2003 workbook (%1 MB).").arg(streamSize >> 20)));
        return writeExportFile(
            fileName_,
            [&](QIODevice &device, QString &reason) {
                const QByteArray head = compoundFileHead(streamSize);
                const QByteArray tail = compoundFileTail(QStringLiteral("Workbook"), streamSize);
                if (!writeAllBytes(device, head.constData(), head.size()) ||
                    !writeAllBytes(device, globals.constData(), globals.size()))
                    return false;
                if (!temp_.copyTo(device, options_)) {
                    reason = temp_.error();
                    return false;
                }
                return writeAllBytes(device, tail.constData(), tail.size());
            },
            options_);
    }

private:
    const QString fileName_;
    const ExportOptions options_;
    DataGridBuilder grid_;
    ExportTempFile temp_;
    XlsWorkbook book_;
    bool anyData_ = false;
};

} // namespace

QByteArray xlsWorkbookStream(const DataGrid &grid, const QString &sheetName, const ExportOptions &options)
{
    QByteArray sheets;
    XlsWorkbook book(grid.columnWidthsMm, sheetName, options, [&sheets](const QByteArray &s) {
        sheets += s;
        return true;
    });
    book.addRows(grid);
    book.finishSheets();
    return book.globals() + sheets;
}

QByteArray xlsFile(const DataGrid &grid, const QString &sheetName, const ExportOptions &options)
{
    return compoundFileWithStream(QStringLiteral("Workbook"), xlsWorkbookStream(grid, sheetName, options));
}

std::unique_ptr<PageWriter> openXlsWriter(const QString &fileName, const ExportOptions &options, const PageSource &source,
                                          const QString &sheetName)
{
    return std::make_unique<XlsWriter>(fileName, options, source, sheetName);
}

ExportResult exportXls(const PreparedReport &report, const QString &fileName, const ExportOptions &options)
{
    return writePages(*openXlsWriter(fileName, options, PageSource{nullptr, &report.pages}, report.title), report.pages);
}

} // namespace report
