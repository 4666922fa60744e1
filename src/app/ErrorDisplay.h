#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace arvex::app {

// The application's default error display: a message box with the error's text. Tests
// install a recorder instead so that nothing waits for a click.
using ErrorHandler = std::function<void(QWidget *parent, const QString &text)>;
void showError(QWidget *parent, const QString &text);
// A message that is no error (what an operation came to): a message box that fits its text,
// or the information handler when one is set (tests).
void showInformation(QWidget *parent, const QString &text);
void setInformationHandler(ErrorHandler handler);
void setErrorHandler(ErrorHandler handler); // empty restores the message box

// Runs a handler's work; an error it raises (a database error, a report error, any other)
// goes to the error display and the program goes on. A database error that means the
// database server is gone goes to the unreachable handler instead, when one is set.
void showErrorsOf(QWidget *parent, const std::function<void()> &work);
void setUnreachableHandler(ErrorHandler handler);

} // namespace arvex::app
