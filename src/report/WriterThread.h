#pragma once
// A page writer run in a thread of its own, so that a report's next pages are laid out (the
// database read, the texts measured) while the pages before them are written: an export then
// takes about as long as the slower of the two rather than both added up. Pages wait for the
// writer in a short queue, so memory stays that of a few pages.

#include "report/PageWriter.h"

#include <memory>

namespace report {

// `writer` in a thread of its own. Its addPage() and finish() run there, in order; what they
// raise (a stop, a lack of memory) is raised again by the next addPage() or by finish() here.
// Painting text (the PDF) outside the program's main thread is supported by Qt on every
// platform.
std::unique_ptr<PageWriter> inWriterThread(std::unique_ptr<PageWriter> writer);

} // namespace report
