#pragma once
// Expressions in report texts: "pH [<frxDBWyniki."DANE1">]", "[Page#] / [TotalPages#]",
// "[IIF(<frxUserDataSet1."TempFF"> = 0, <frxDBWyniki."DANE2">, <frxDBWyniki."TempF">)]",
// "[AVG(<frxDBWyniki."DANE1">, DetailData)]".
// A text is cut once into literal parts and bracket expressions; each expression is parsed
// once into a tree that is evaluated for every record. Values stay typed (numbers, texts,
// dates) until a display format writes them.

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

namespace report {

class ReportDataset;

// What an expression can read while it is evaluated.
struct ExprContext {
    // Finds a dataset by its user name; nullptr when there is none.
    std::function<const ReportDataset *(const QString &)> dataset;
    QDateTime now;        // the moment the report run began: [Date] and [Time]
    int page = 1;         // [Page#]
    int totalPages = 0;   // [TotalPages#], once known
    // The value of an aggregate call (AggregateCall::key) over the rows seen so far; unset:
    // an aggregate is an error.
    std::function<QVariant(const void *call)> aggregate;
};

struct ExprNode;

enum class AggregateFunction { Count, Sum, Avg, Min, Max, StDev };

// An aggregate in an expression: COUNT, SUM, AVG, MIN, MAX or STDEV of an argument over the
// rows of a data band, "AVG(<frxDBWyniki."DANE1">, DetailData)", or COUNT of the rows
// themselves, "COUNT(DetailData)". The band is DetailData (its rows of the current master
// record) or MasterData (its rows from the start of the report).
class AggregateCall {
public:
    const void *key() const { return node_; }
    AggregateFunction function() const { return function_; }
    QString band() const { return band_; }
    bool countsRows() const { return !argument_; }
    // The argument on the current row; raises ReportError as Expression::evaluate does.
    QVariant argument(const ExprContext &ctx) const;
    // The expression it is written in, cut for messages.
    const QString &source() const { return source_; }
    // The argument as written, empty for COUNT(band): calls with the same argument over the
    // same band can share its value on each row.
    QString argumentSource() const { return argumentSource_; }

private:
    friend class Expression;
    const ExprNode *node_ = nullptr;
    std::shared_ptr<const ExprNode> argument_; // shares the ownership of the whole tree
    AggregateFunction function_ = AggregateFunction::Count;
    QString band_, source_, argumentSource_;
};

// The running value of one aggregate call. Empty values (NULL) are left out, as SQL leaves
// them out. SUM, AVG and STDEV take numbers, MIN and MAX anything comparable. STDEV is the
// sample standard deviation (divided by n - 1), as laboratories and spreadsheets compute it;
// with fewer than two values it is empty, and so are AVG, MIN and MAX with none. COUNT and
// SUM of nothing are 0.
class AggregateValue {
public:
    explicit AggregateValue(const AggregateCall &call) : call_(call) {}
    void reset();
    // Adds the call's argument on the current row (or the row itself for COUNT(band)).
    void add(const ExprContext &ctx) { addValue(call_.argument(ctx)); }
    // Adds a value of the argument computed already (calls with the same argument share it).
    void addValue(const QVariant &value);
    QVariant result() const;
    const AggregateCall &call() const { return call_; }

private:
    AggregateCall call_;
    qint64 n_ = 0;
    double mean_ = 0, m2_ = 0;    // running mean and sum of squared deviations (Welford)
    double sum_ = 0, carry_ = 0;  // compensated sum (Neumaier)
    qint64 intSum_ = 0;
    bool integers_ = true;         // every value an integer and their sum without overflow
    QVariant best_;                // MIN or MAX so far
};

// Limits that keep a broken or hostile template from exhausting the stack or the time:
// crossing one is an error that names the limit.
struct ExprLimits {
    static constexpr int Length = 4096; // characters between the brackets
    static constexpr int Depth = 128;   // nesting of brackets, operators and IIF in one expression
    static constexpr int Steps = 100000; // values computed for one evaluation
};

// An expression or text cut for a message: at most `max` characters, "…" marking the cut.
QString abbreviated(const QString &text, int max = 60);

class Expression {
public:

    // Parses an expression (the text between the brackets); raises ReportError naming the
    // expression and what is wrong, a limit of ExprLimits crossed included.
    static Expression parse(const QString &source);
    QVariant evaluate(const ExprContext &ctx) const;
    QString source() const { return source_; }
    bool usesTotalPages() const { return usesTotalPages_; }
    // The aggregate calls in the expression, in the order they are written.
    const std::vector<AggregateCall> &aggregates() const { return aggregates_; }

private:
    std::shared_ptr<const ExprNode> root_; // shared: a compiled text is copied freely
    QString source_;
    bool usesTotalPages_ = false;
    std::vector<AggregateCall> aggregates_;
};

// Removes what looks like an HTML tag ("<b>", "</font>", "<br/>"), leaving a lone "<" alone.
QString stripHtmlTags(const QString &text);

// A text object's content: literal parts and expressions in their order. HTML tags in the
// literal parts are markup of the template, never drawn: they are left out. What the
// expressions give (values from the database) is kept as it is.
class CompiledText {
public:
    struct Part {
        QString literal;
        int expr = -1;    // index into expressions(), or -1 for a literal
    };
    static CompiledText compile(const QString &text);

    const std::vector<Part> &parts() const { return parts_; }
    const std::vector<Expression> &expressions() const { return exprs_; }
    bool isSingleExpression() const { return parts_.size() == 1 && parts_[0].expr >= 0; }
    bool hasExpressions() const { return !exprs_.empty(); }
    bool usesTotalPages() const;

private:
    void addLiteral(const QString &literal);

    std::vector<Part> parts_;
    std::vector<Expression> exprs_;
};

// Writes a value for display: `format` is empty, "number:<picture>" (the picture as
// arvex::store::formatFloat takes it) or "date:<pattern>" (a QLocale date-time pattern).
// Dates and times are written from their own fields, never converted between time zones.
QString formatValue(const QVariant &value, const QString &format, const QLocale &locale);

// A float read from the database as the double it was written as (7.12f gives 7.12, not
// 7.1199998856), so that arithmetic and rounding see the number the meter sent.
double cleanFloat(float f);

} // namespace report
