#include "report/ExportText.h"

#include "lang/AnsiCodePage.h"

#include <QIODevice>
#include <QLocale>
#include <QRegularExpression>

#include <optional>

namespace report {

namespace {

// Line and page breaks and TABs: a blank each in a cell.
bool isBreak(QChar c)
{
    switch (c.unicode()) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case 0x2028: case 0x2029:
        return true;
    default:
        return false;
    }
}

// A number as a spreadsheet of the language reads one: "7", "+7", "-2.5" (or "-2,5" where the
// decimal separator is a comma), "1e-3"; a number cell also with its grouping ("-1 234,5").
bool isNumberText(const QString &text, bool number, QChar decimalPoint)
{
    static const QRegularExpression dot(QStringLiteral("^[+-]?([0-9]+(\\.[0-9]*)?|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    static const QRegularExpression comma(QStringLiteral("^[+-]?([0-9]+(,[0-9]*)?|,[0-9]+)([eE][+-]?[0-9]+)?$"));
    static const QRegularExpression grouped(QStringLiteral("^[+-]?[0-9][0-9 .,'\u00A0\u202F]*$"));
    const QRegularExpression &plain = decimalPoint == QLatin1Char(',') ? comma : dot;
    return plain.match(text).hasMatch() || (number && grouped.match(text).hasMatch());
}

} // namespace

bool looksLikeFormula(const QString &text, bool number, QChar decimalPoint)
{
    if (text.isEmpty())
        return false;
    const QChar c = text.front();
    if (c != QLatin1Char('=') && c != QLatin1Char('+') && c != QLatin1Char('-') && c != QLatin1Char('@'))
        return false;
    return !isNumberText(text, number, decimalPoint);
}

QString semicolonCell(const QString &text, bool number, QChar decimalPoint)
{
    qsizetype end = text.size();
    if (text.endsWith(QLatin1String("\r\n")))
        end -= 2;
    else if (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
        end -= 1;
    QString clean;
    clean.reserve(end + 1);
    for (qsizetype i = 0; i < end; ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r') && i + 1 < end && text.at(i + 1) == QLatin1Char('\n'))
            continue; // CR LF: one blank, for the LF
        if (isBreak(c))
            clean += QLatin1Char(' ');
        else if (c.unicode() >= 32)
            clean += c;
    }
    if (looksLikeFormula(clean, number, decimalPoint))
        clean.prepend(QLatin1Char('\''));
    if (clean.contains(QLatin1Char(';')) || clean.contains(QLatin1Char('"'))) {
        clean.replace(QLatin1Char('"'), QLatin1String("\"\""));
        return QLatin1Char('"') + clean + QLatin1Char('"');
    }
    return clean;
}

namespace {

// The lines of the grid's rows, a part of the grid (a page) at a time: one field per column in
// which an object starts, so that every line has as many fields and a column holds one kind of
// value; a column that a cell spans, or that one spans from above, is an empty field.
class SemicolonLines {
public:
    SemicolonLines(QVector<bool> fielded, const ExportOptions &options)
        : fielded_(std::move(fielded)), options_(options),
          // Read as the spreadsheet of the user's language reads numbers.
          decimalPoint_(QLocale(options.language).decimalPoint().front())
    {
        firstField_ = int(std::find(fielded_.begin(), fielded_.end(), true) - fielded_.begin());
    }

    // The lines of a part's rows (spans never reach beyond a part).
    void append(const DataGrid &part, QString &out)
    {
        const int cols = int(fielded_.size());
        // For each slot of the row being written: 0 free, 1 an object starts here, 2 covered.
        QVector<char> slot(cols);
        QVector<QString> texts(cols);
        QVector<int> coveredUntil(cols, -1); // last row a span from above covers in each column
        int i = 0;
        const auto &cells = part.cells;
        for (int r = 0; r < part.rowCount(); ++r) {
            if (++rows_ % 1024 == 0)
                options_.checkStop();
            std::fill(slot.begin(), slot.end(), 0);
            for (int c = 0; c < cols; ++c)
                if (coveredUntil[c] >= r)
                    slot[c] = 2;
            for (; i < cells.size() && cells[i].row == r; ++i) {
                const DataGridCell &cell = cells[i];
                if (cell.column >= cols)
                    continue;
                slot[cell.column] = 1;
                texts[cell.column] = semicolonCell(cell.text, cell.type == DataGridCell::Type::Number, decimalPoint_);
                for (int c = cell.column; c < std::min(cols, cell.column + cell.columnSpan); ++c) {
                    if (c != cell.column)
                        slot[c] = 2;
                    coveredUntil[c] = std::max(coveredUntil[c], r + cell.rowSpan - 1);
                }
            }
            if (std::find(slot.begin(), slot.end(), 1) == slot.end())
                continue; // a row that only spans from above passes through
            for (int c = firstField_; c < cols; ++c) {
                if (!fielded_[c])
                    continue;
                if (c > firstField_)
                    out += QLatin1Char(';');
                if (slot[c] == 1)
                    out += texts[c];
            }
            out += QLatin1String("\r\n");
        }
    }

private:
    const QVector<bool> fielded_;
    const ExportOptions &options_;
    const QChar decimalPoint_;
    int firstField_ = 0;
    qint64 rows_ = 0;
};

// The text export as pages come. The text of a full meter is small beside its pages (tens of
// megabytes), so it is kept: in UTF-8, and in the language's code page for as long as that
// holds every character, which decides the file's encoding only once the last page is in.
class SemicolonTextWriter : public PageWriter {
public:
    SemicolonTextWriter(QString fileName, ExportOptions options, const PageSource &source)
        : fileName_(std::move(fileName)), options_(std::move(options)), grid_(source, exportGridOptions(options_)),
          lines_(grid_.startColumns(), options_), codePageName_(arvex::lang::ansiCodePageForLanguage(options_.language))
    {
    }

    bool addPage(const PreparedPage &page) override
    {
        const DataGrid part = grid_.addPage(page);
        if (part.cells.isEmpty())
            return true;
        anyData_ = true;
        QString text;
        lines_.append(part, text);
        utf8_ += text.toUtf8();
        if (codePage_) {
            if (auto bytes = arvex::lang::toCodePageExactly(text, codePageName_))
                *codePage_ += *bytes;
            else
                codePage_.reset();
        }
        return true;
    }

    ExportResult finish() override
    {
        if (!anyData_)
            return nothingToExport(fileName_);
        options_.checkStop();
        if (codePage_)
            return writeExportBytes(fileName_, *codePage_, options_);
        utf8_.prepend("\xEF\xBB\xBF");
        return writeExportBytes(fileName_, utf8_, options_);
    }

private:
    const QString fileName_;
    const ExportOptions options_;
    DataGridBuilder grid_;
    SemicolonLines lines_;
    const QByteArray codePageName_;
    QByteArray utf8_;
    std::optional<QByteArray> codePage_ = QByteArray();
    bool anyData_ = false;
};

} // namespace

QString semicolonText(const DataGrid &grid, const ExportOptions &options)
{
    // A column in which no cell starts would be empty on every line: it gets no field.
    QVector<bool> fielded(grid.columnCount(), false);
    for (const DataGridCell &cell : grid.cells)
        fielded[cell.column] = true;
    QString out;
    SemicolonLines(fielded, options).append(grid, out);
    return out;
}

QByteArray textFileBytes(const QString &text, const QString &language)
{
    if (auto bytes = arvex::lang::toCodePageExactly(text, arvex::lang::ansiCodePageForLanguage(language)))
        return *bytes;
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

std::unique_ptr<PageWriter> openSemicolonTextWriter(const QString &fileName, const ExportOptions &options,
                                                   const PageSource &source)
{
    return std::make_unique<SemicolonTextWriter>(fileName, options, source);
}

ExportResult exportSemicolonText(const PreparedReport &report, const QString &fileName, const ExportOptions &options)
{
    return writePages(*openSemicolonTextWriter(fileName, options, PageSource{nullptr, &report.pages}), report.pages);
}

} // namespace report
