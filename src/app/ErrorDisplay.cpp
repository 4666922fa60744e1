#include "app/ErrorDisplay.h"

#include "report/ReportTemplate.h"
#include "store/Connection.h"

#include <QApplication>
#include <QMessageBox>
#include <new>

namespace arvex::app {

namespace {
ErrorHandler &handler()
{
    static ErrorHandler h;
    return h;
}

ErrorHandler &unreachableHandler()
{
    static ErrorHandler h;
    return h;
}

ErrorHandler &informationHandler()
{
    static ErrorHandler h;
    return h;
}
} // namespace

void setInformationHandler(ErrorHandler h) { informationHandler() = std::move(h); }

void showInformation(QWidget *parent, const QString &text)
{
    if (informationHandler()) {
        informationHandler()(parent, text);
        return;
    }
    QMessageBox::information(parent, QStringLiteral("ARVEX TECHNOLOGY"), text);
}

void setErrorHandler(ErrorHandler h) { handler() = std::move(h); }

void setUnreachableHandler(ErrorHandler h) { unreachableHandler() = std::move(h); }

void showError(QWidget *parent, const QString &text)
{
    if (handler()) {
        handler()(parent, text);
        return;
    }
    QMessageBox::critical(parent, QStringLiteral("ARVEX TECHNOLOGY"), text);
}

void showErrorsOf(QWidget *parent, const std::function<void()> &work)
{
    try {
        work();
    } catch (const store::DatabaseError &e) {
        if (e.serverUnreachable() && unreachableHandler())
            unreachableHandler()(parent, e.text());
        else
            showError(parent, e.text());
    } catch (const report::ReportError &e) {
        showError(parent, e.text());
    } catch (const std::bad_alloc &) {
        showError(parent, QStringLiteral("There is not enough memory to finish this work; it was stopped."));
    } catch (const std::exception &e) {
        showError(parent, QString::fromLocal8Bit(e.what()));
    }
}

} // namespace arvex::app
