#include "app/DatePicker.h"

#include "lang/DateTexts.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

namespace arvex::app {

DatePicker::DatePicker(QDate date, QWidget *parent) : QDateEdit(date, parent) { lineEdit()->installEventFilter(this); }

void DatePicker::keyPressEvent(QKeyEvent *event)
{
    const QString text = event->text();
    const bool printable = !text.isEmpty() && text.at(0).isPrint()
                           && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    if (typing_) {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            finishTyping(true);
            event->accept();
            return;
        case Qt::Key_Escape:
            finishTyping(false);
            event->accept();
            return;
        case Qt::Key_Backspace:
            typed_.chop(1);
            lineEdit()->setText(typed_);
            event->accept();
            return;
        default:
            if (printable) {
                typed_ += text;
                lineEdit()->setText(typed_);
                event->accept();
                return;
            }
            // Any other key (arrows, page keys) works on the date typed so far.
            finishTyping(true);
            QDateEdit::keyPressEvent(event);
            return;
        }
    }
    // Typing over the whole date: the edit would keep only what fits the part under the
    // first key; the text is taken whole instead and read at the end.
    if (printable && !isReadOnly() && lineEdit()->hasSelectedText() && lineEdit()->selectedText() == lineEdit()->text()) {
        typing_ = true;
        typed_ = text;
        lineEdit()->setText(typed_);
        event->accept();
        return;
    }
    QDateEdit::keyPressEvent(event);
}

void DatePicker::focusInEvent(QFocusEvent *event)
{
    QDateEdit::focusInEvent(event);
    // Coming by the keyboard, the edit selects the date's first part only.
    if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason)
        selectAll();
}

bool DatePicker::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == lineEdit()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            if (typing_)
                finishTyping(true);
            break;
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            // A click selects the whole date once the edit has placed its cursor, ready to be
            // typed over; the arrow keys still step through its parts.
            QTimer::singleShot(0, this, [this] {
                if (!typing_)
                    selectAll();
            });
            break;
        default:
            break;
        }
    }
    return QDateEdit::eventFilter(watched, event);
}

void DatePicker::focusOutEvent(QFocusEvent *event)
{
    if (typing_)
        finishTyping(true);
    QDateEdit::focusOutEvent(event);
}

bool DatePicker::focusNextPrevChild(bool next)
{
    // Tab after a typed date leaves the picker (the edit would step through its parts).
    if (typing_) {
        finishTyping(true);
        return QWidget::focusNextPrevChild(next);
    }
    return QDateEdit::focusNextPrevChild(next);
}

void DatePicker::finishTyping(bool accept)
{
    if (!typing_)
        return;
    typing_ = false;
    if (accept) {
        const QDate typed = lang::parseTypedDate(typed_, displayFormat(), date().year());
        if (typed.isValid() && typed >= minimumDate() && typed <= maximumDate())
            setDate(typed);
        else
            QApplication::beep();
    }
    typed_.clear();
    showDate();
}

void DatePicker::showDate()
{
    // The text as the display format writes the date (setDate leaves an unchanged date's
    // text as it was, here the typed one).
    lineEdit()->setText(locale().toString(date(), displayFormat()));
    selectAll();
}

} // namespace arvex::app
