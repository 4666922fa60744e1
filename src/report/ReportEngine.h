#pragma once
// The band engine: lays a template's bands out over its datasets into prepared pages.

#include "Prepared.h"
#include "ReportTemplate.h"

#include <QDateTime>
#include <QList>
#include <QPicture>
#include <functional>
#include <optional>

namespace report {

class ReportDataset;

// The object about to be printed, as the before-print handler sees it: its name, kind and
// size in layout units (96 to the inch). A handler may give a picture object its picture.
struct PrintObject {
    QString name;
    PreparedObject::Kind kind = PreparedObject::Kind::Text;
    double widthPx = 0;
    double heightPx = 0;

    bool isPicture() const { return kind == PreparedObject::Kind::Picture; }
    void setPicture(const QPicture &p) { picture = p; }
    bool hasPicture() const { return picture.has_value(); }
    std::optional<QPicture> picture; // made only when given: most objects get none

};

struct PrepareOptions {
    QDateTime now;  // [Date] and [Time]; the current time when invalid
    std::function<void(PrintObject &sender)> beforePrint;
    // Asked before every band is laid out; true stops the preparation (ReportStopped).
    std::function<bool()> stopRequested;
    // Given, each page is handed to it as soon as it is finished (after its page footer) and
    // then dropped: the prepared report returned holds no pages, and memory stays that of one
    // page whatever the report's length. An exception it raises ends the preparation.
    std::function<void(PreparedPage &page)> pageSink;
    // The number of pages when known beforehand (a pass that only counted them): texts that
    // use [TotalPages#] are then completed as they are laid out. Unknown (0) without a page
    // sink, they are completed at the end over the kept pages; unknown with a page sink, their
    // page total stays empty.
    int totalPages = 0;
    // Only the layout is wanted (a pass that counts the pages): only the texts that grow are
    // made (a band without any is placed empty), no picture is made, the before-print handler
    // is not called and aggregates are summed only where a text that grows shows one, since
    // nothing else moves a band. The pages break where those of a full preparation do.
    bool layoutOnly = false;
};

// Whether a text on one of the bands `printed` accepts uses [TotalPages#].
bool usesTotalPages(const ReportTemplate &tpl, const std::function<bool(BandKind)> &printed);

// The preparation stopped because PrepareOptions::stopRequested asked it to.
class ReportStopped : public std::exception {
public:
    const char *what() const noexcept override { return "The report was stopped."; }
};

// Prepares the report. The template's master data band iterates its dataset; for each record
// its detail data band iterates its own dataset, which the caller keeps on the master's
// current record (the dataset's move events). Raises ReportError, naming the template file,
// the line and the object, for an expression that cannot be evaluated, a text that grows
// beyond TemplateLimits::TextChars, a picture that cannot be read or a data band whose
// dataset is not given; raises ReportStopped when asked to stop.
PreparedReport prepareReport(const ReportTemplate &tpl, const QList<ReportDataset *> &datasets,
                             const PrepareOptions &options = {});

// One line per prepared object: "p<page> <band>#<serial> <kind> <name> y=<mm> h=<mm> "<text>"",
// for reading a prepared report in tests and when adapting a template.
QString dumpPreparedReport(const PreparedReport &report);

} // namespace report
