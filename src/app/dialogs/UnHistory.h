#pragma once

#include "store/ChangeLog.h"

#include <QDialog>
#include <vector>

class QLabel;
class QPushButton;
class QTableWidget;
namespace arvex::lang {
class TLangManClient;
}

// The history of an object: the entries of the database's change log that concern it, oldest
// first (downloads of its meter are not among them; `arvex-ph-cli log` shows them), each with
// its time, user, computer, action and details, in the interface language.
class THistoryForm : public QDialog {
    Q_OBJECT
public:
    explicit THistoryForm(QWidget *parent = nullptr);

    QLabel *LabObject = nullptr;       // the object the entries concern
    QTableWidget *GridHistory = nullptr;
    QPushButton *BitBtn1 = nullptr;    // Close

    enum Column { Time, User, Computer, Action, Details };

    // Fills the window: the object's description and its entries; numbers in the locale.
    void showEntries(const QString &object, const std::vector<arvex::store::LogEntry> &entries, const QLocale &locale);

private:
    arvex::lang::TLangManClient *LangManClient1 = nullptr;
};
