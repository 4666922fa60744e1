#pragma once

#include <QDateEdit>

namespace arvex::app {

// A date picker that takes a date typed as a whole, as users write dates: a click into the
// text, or focus by the keyboard, selects the whole date; typing over it replaces it freely,
// and Enter, Tab, a click elsewhere or leaving the picker reads what was typed in the display
// format's order of day, month and year (lang::parseTypedDate: "5.3.2024", "05.03.2024",
// "5/3/24" and "2024-03-05" alike). Text that makes no date is refused with a beep and the
// date stays; Escape gives up the typing. The arrow keys still select and step the date's
// parts one at a time, and the calendar works as before.
class DatePicker : public QDateEdit {
    Q_OBJECT
public:
    explicit DatePicker(QDate date, QWidget *parent = nullptr);

    // Whether a typed date waits to be read.
    bool isTyping() const { return typing_; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    // The clicks on the text reach the edit inside the picker.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Reads the typed text: the date it makes becomes the picker's, else a beep.
    void finishTyping(bool accept);
    void showDate();

    bool typing_ = false;
    QString typed_;
};

} // namespace arvex::app
