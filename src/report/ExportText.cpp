#include "report/ExportText.h"

#include "lang/AnsiCodePage.h"

#include <QIODevice>
#include <QLocale>
#include <QRegularExpression>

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

QString semicolonText(const DataGrid &grid, const ExportOptions &options)
{
    // Read as the spreadsheet of the user's language reads numbers.
    const QChar decimalPoint = QLocale(options.language).decimalPoint().front();
    QString out;
    const int cols = grid.columnCount();
    // For each slot of the row being written: 0 free, 1 an object starts here, 2 covered.
    QVector<char> slot(cols);
    QVector<QString> texts(cols);
    QVector<int> coveredUntil(cols, -1); // last row a span from above covers in each column
    // A column in which no cell starts would be empty on every line: it gets no field.
    QVector<bool> fielded(cols, false);
    for (const DataGridCell &cell : grid.cells)
        fielded[cell.column] = true;
    const int firstField = int(std::find(fielded.begin(), fielded.end(), true) - fielded.begin());
    int i = 0;
    const auto &cells = grid.cells;
    for (int r = 0; r < grid.rowCount(); ++r) {
        if (r % 1024 == 0)
            options.checkStop();
        std::fill(slot.begin(), slot.end(), 0);
        for (int c = 0; c < cols; ++c)
            if (coveredUntil[c] >= r)
                slot[c] = 2;
        for (; i < cells.size() && cells[i].row == r; ++i) {
            const DataGridCell &cell = cells[i];
            slot[cell.column] = 1;
            texts[cell.column] = semicolonCell(cell.text, cell.type == DataGridCell::Type::Number, decimalPoint);
            for (int c = cell.column; c < cell.column + cell.columnSpan; ++c) {
                if (c != cell.column)
                    slot[c] = 2;
                coveredUntil[c] = std::max(coveredUntil[c], r + cell.rowSpan - 1);
            }
        }
        if (std::find(slot.begin(), slot.end(), 1) == slot.end())
            continue; // a row that only spans from above passes through
        // One field per column on every line, so that a column holds one kind of value: a
        // column that a cell spans, or that one spans from above, is an empty field.
        for (int c = firstField; c < cols; ++c) {
            if (!fielded[c])
                continue;
            if (c > firstField)
                out += QLatin1Char(';');
            if (slot[c] == 1)
                out += texts[c];
        }
        out += QLatin1String("\r\n");
    }
    return out;
}

QByteArray textFileBytes(const QString &text, const QString &language)
{
    if (auto bytes = arvex::lang::toCodePageExactly(text, arvex::lang::ansiCodePageForLanguage(language)))
        return *bytes;
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

ExportResult exportSemicolonText(const PreparedReport &report, const QString &fileName, const ExportOptions &options)
{
    DataGridOptions gridOptions;
    gridOptions.checkStop = [&options] { options.checkStop(); };
    const DataGrid grid = buildDataGrid(report.pages, gridOptions);
    if (grid.cells.isEmpty())
        return nothingToExport(fileName);
    options.checkStop();
    return writeExportBytes(fileName, textFileBytes(semicolonText(grid, options), options.language), options);
}

} // namespace report
