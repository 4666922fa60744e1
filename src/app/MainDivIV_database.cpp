// The database menu beside the database's name: backing the database up, restoring it, and
// connecting again to a server that was lost. The work is done by store/Backup.h and the
// program's session; this file asks the user and shows the outcome.

#include "app/MainDivIV.h"

#include "app/ErrorDisplay.h"
#include "app/LabServer.h"
#include "app/Program.h"
#include "lang/LangMan.h"
#include "store/Backup.h"

#include <QAction>
#include <QApplication>
#include <QDate>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabWidget>

namespace {

QString translated(const char *designText) { return arvex::lang::TLangManClient::translated(QString::fromUtf8(designText)); }

QString native(const QString &path) { return QDir::toNativeSeparators(path); }

// Runs the engine's tool while a window says what it does and offers to stop it.
template <typename Work>
void withProgress(QWidget *parent, const QString &text, Work work)
{
    QProgressDialog progress(text, translated("Cancel"), 0, 0, parent);
    progress.setWindowTitle(QStringLiteral("ARVEX TECHNOLOGY"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(300);
    progress.setValue(0);
    arvex::store::DatabaseBackup tool;
    tool.setKeepGoing([&progress] {
        QApplication::processEvents();
        return !progress.wasCanceled();
    });
    QApplication::setOverrideCursor(Qt::BusyCursor);
    try {
        work(tool);
    } catch (...) {
        QApplication::restoreOverrideCursor();
        throw;
    }
    QApplication::restoreOverrideCursor();
}

// True when the tool's refusal asks for the owner's or the administrator's login.
bool wantsAdministrator(const arvex::store::BackupError &e)
{
    return e.text().contains(QLatin1String("SYSDBA"));
}

} // namespace

void TMainDivIVForm::setUpDatabase()
{
    actBackup = new QAction(QStringLiteral("Back up database…"), this);
    actBackup->setObjectName(QStringLiteral("actBackup"));
    actRestore = new QAction(QStringLiteral("Restore database…"), this);
    actRestore->setObjectName(QStringLiteral("actRestore"));
    actReconnect = new QAction(QStringLiteral("Connect again"), this);
    actReconnect->setObjectName(QStringLiteral("actReconnect"));
    connect(actBackup, &QAction::triggered, this, &TMainDivIVForm::actBackupExecute);
    connect(actRestore, &QAction::triggered, this, &TMainDivIVForm::actRestoreExecute);
    connect(actReconnect, &QAction::triggered, this, [this] { reconnectDatabase(); });

    // The corner of the page's tabs: the meter box (when the database holds several meters),
    // the database's name and this menu's button.
    auto *corner = new QWidget(PageControl1);
    corner->setObjectName(QStringLiteral("PageCorner"));
    auto *row = new QHBoxLayout(corner);
    row->setContentsMargins(0, 0, 4, 0);
    row->setSpacing(4);
    if (MeterPanel)
        row->addWidget(MeterPanel);
    row->addWidget(LabDatabase);
    btnDatabase = new QPushButton(QStringLiteral("Database"), corner);
    btnDatabase->setObjectName(QStringLiteral("btnDatabase"));
    btnDatabase->setFont(LabDatabase->font());
    auto *menu = new QMenu(btnDatabase);
    menu->setObjectName(QStringLiteral("PopDatabase"));
    menu->setFont(font());
    menu->addAction(actBackup);
    menu->addAction(actRestore);
    menu->addSeparator();
    menu->addAction(actReconnect);
    btnDatabase->setMenu(menu);
    row->addWidget(btnDatabase);
    const bool meterShown = MeterPanel && !MeterPanel->isHidden();
    PageControl1->setCornerWidget(corner, Qt::TopRightCorner); // hides the corner widget it replaces
    LabDatabase->show();
    if (MeterPanel)
        MeterPanel->setVisible(meterShown);
    corner->show();

    LangManClient1->add(actBackup);
    LangManClient1->add(actRestore);
    LangManClient1->add(actReconnect);
    LangManClient1->add(btnDatabase, QStringLiteral("Database"), [this](const QString &t) {
        btnDatabase->setText(t);
        relayoutPageCorner();
    });

    // A database error that means the server is gone offers to connect again, wherever the
    // window meets it.
    arvex::app::setUnreachableHandler([this](QWidget *, const QString &text) { offerReconnect(text); });
}

void TMainDivIVForm::relayoutPageCorner()
{
    // The tabs place their corner by its size: at once, not at the next event.
    if (QWidget *corner = PageControl1->cornerWidget(Qt::TopRightCorner)) {
        corner->adjustSize();
        QEvent relayout(QEvent::LayoutRequest);
        QCoreApplication::sendEvent(PageControl1, &relayout);
    }
}

bool TMainDivIVForm::offerReconnect(QString text)
{
    while (true) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("ARVEX TECHNOLOGY"),
                        translated("The connection to the database server is lost. Nothing half-stored is kept: what was "
                           "not finished was undone by the server.")
                            + QStringLiteral("\n\n") + text,
                        QMessageBox::NoButton, this);
        box.setObjectName(QStringLiteral("ReconnectQuestion"));
        QPushButton *again = box.addButton(translated("Connect again"), QMessageBox::AcceptRole);
        again->setObjectName(QStringLiteral("btnConnectAgain"));
        box.addButton(translated("Cancel"), QMessageBox::RejectRole);
        box.setDefaultButton(again);
        box.exec();
        if (box.clickedButton() != again)
            return false;
        if (reconnectDatabase(&text))
            return true;
    }
}

void TMainDivIVForm::showDatabaseError(const QString &text)
{
    if (store.FDConnection1.onServer() && !store.FDConnection1.reachable())
        offerReconnect(text);
    else
        arvex::app::showError(this, text);
}

bool TMainDivIVForm::reconnectDatabase(QString *why)
{
    if (refusedDuringDownload() || !session_)
        return false;
    const int meterShown = store.currentDeviceKey();
    try {
        session_->open(store);
        // Back to the meter the user was looking at, where the database still has it.
        if (meterShown != 0)
            store.locateDevice(meterShown);
        showDatabaseName();
        RefreshObjects();
        return true;
    } catch (const arvex::app::SessionError &e) {
        if (why)
            *why = e.text();
        else
            arvex::app::showError(this, e.text());
    } catch (const arvex::store::DatabaseError &e) {
        if (why)
            *why = e.text();
        else
            arvex::app::showError(this, e.text());
    }
    return false;
}

void TMainDivIVForm::checkConnection()
{
    if (store.FDConnection1.onServer() && store.FDConnection1.isOpen() && !store.FDConnection1.reachable())
        offerReconnect(translated("The database server does not answer."));
}

bool TMainDivIVForm::askAdministratorLogin(arvex::store::DatabaseTarget &target)
{
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("AdministratorLogin"));
    dialog.setWindowTitle(QStringLiteral("ARVEX TECHNOLOGY"));
    dialog.setMinimumWidth(440);
    auto *form = new QFormLayout(&dialog);
    auto *intro = new QLabel(translated("Backing up and restoring a database on a server are the work of its owner or of "
                                "the server's administrator. Their login is used for this once and not kept."),
                             &dialog);
    intro->setWordWrap(true);
    form->addRow(intro);
    auto *user = new QLineEdit(QStringLiteral("SYSDBA"), &dialog);
    user->setObjectName(QStringLiteral("AdministratorUser"));
    auto *password = new QLineEdit(&dialog);
    password->setObjectName(QStringLiteral("AdministratorPassword"));
    password->setEchoMode(QLineEdit::Password);
    form->addRow(translated("User:"), user);
    form->addRow(translated("Password:"), password);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Cancel)->setText(translated("Cancel"));
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
    password->setFocus();
    if (dialog.exec() != QDialog::Accepted || user->text().trimmed().isEmpty())
        return false;
    target.user = user->text().trimmed();
    target.password = password->text();
    return true;
}

void TMainDivIVForm::actBackupExecute()
{
    if (refusedDuringDownload() || !session_ || !startupCompleted_)
        return;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString suggested = QDir(QFileInfo(documents).isDir() ? documents : QDir::homePath())
                                  .filePath(QStringLiteral("ARVEXBASE-%1.fbk")
                                                .arg(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))));
    QString file = QFileDialog::getSaveFileName(this, translated("Back up database…"), suggested,
                                                translated("Database backup") + QStringLiteral(" (*.fbk)"));
    if (file.isEmpty())
        return;
    if (QFileInfo(file).suffix().isEmpty())
        file += QStringLiteral(".fbk");
    backupDatabaseTo(file);
}

bool TMainDivIVForm::backupDatabaseTo(const QString &file)
{
    if (refusedDuringDownload() || !session_)
        return false;
    try {
        arvex::store::DatabaseTarget target = arvex::app::databaseTarget(*session_, session_->database().location);
        while (true) {
            try {
                withProgress(this, translated("Backing up the database…"),
                             [&](arvex::store::DatabaseBackup &tool) { tool.backup(target, file); });
                break;
            } catch (const arvex::store::BackupError &e) {
                if (!target.onServer() || !wantsAdministrator(e) || !askAdministratorLogin(target))
                    throw;
            }
        }
        arvex::app::showInformation(this, translated("The backup of the database is written to:") + QStringLiteral("\n") + native(file));
        return true;
    } catch (const arvex::app::SessionError &e) {
        arvex::app::showError(this, e.text());
    } catch (const arvex::store::BackupError &e) {
        arvex::app::showError(this, e.text());
    }
    return false;
}

void TMainDivIVForm::actRestoreExecute()
{
    if (refusedDuringDownload() || !session_)
        return;
    const QString file = QFileDialog::getOpenFileName(this, translated("Restore database…"), QString(),
                                                      translated("Database backup") + QStringLiteral(" (*.fbk);;* (*)"));
    if (!file.isEmpty())
        restoreDatabaseFrom(file);
}

bool TMainDivIVForm::restoreDatabaseFrom(const QString &file)
{
    if (refusedDuringDownload() || !session_)
        return false;
    using arvex::store::DatabaseBackup;
    bool restored = false;
    try {
        const arvex::app::DatabaseLocation location = session_->chooseDatabase().location;
        arvex::store::DatabaseTarget target = arvex::app::databaseTarget(*session_, location);
        // A database that holds measurements, or cannot be read, is replaced only when the
        // user says so.
        QString now;
        try {
            const arvex::store::DatabaseContent content = DatabaseBackup::contentOf(target);
            if (content.holdsData())
                now = QStringLiteral("%1 %2, %3 %4")
                          .arg(translated("Objects:"), interfaceLocale().toString(content.objects),
                               translated("Results:"), interfaceLocale().toString(content.results));
        } catch (const arvex::store::BackupError &e) {
            now = e.text();
        }
        if (!now.isEmpty()) {
            QMessageBox box(QMessageBox::Question, QStringLiteral("ARVEX TECHNOLOGY"),
                            translated("The database is replaced by the backup: what it holds now is lost, unless the "
                               "backup holds it too.")
                                + QStringLiteral("\n\n%1 %2\n%3\n\n%4 %5")
                                      .arg(translated("Database:"), target.text(), now, translated("Backup:"), native(file)),
                            QMessageBox::NoButton, this);
            box.setObjectName(QStringLiteral("RestoreQuestion"));
            QPushButton *yes = box.addButton(translated("Replace"), QMessageBox::AcceptRole);
            yes->setObjectName(QStringLiteral("btnReplace"));
            QPushButton *no = box.addButton(translated("Cancel"), QMessageBox::RejectRole);
            box.setDefaultButton(no);
            box.exec();
            if (box.clickedButton() != yes)
                return false;
        }

        // The window lets go of the database while it is replaced, and opens it again after.
        store.FDConnection1.close();
        DatabaseBackup::RestoreResult result;
        while (!restored) {
            try {
                withProgress(this, translated("Restoring the database…"),
                             [&](DatabaseBackup &tool) { result = tool.restore(file, target, true); });
                restored = true;
            } catch (const arvex::store::BackupError &e) {
                if (!target.onServer() || !wantsAdministrator(e) || !askAdministratorLogin(target)) {
                    arvex::app::showError(this, e.text());
                    break;
                }
            }
        }
        if (restored) {
            QString text = translated("The database is restored from:") + QStringLiteral("\n") + native(file);
            if (!result.keptCopy.isEmpty())
                text += QStringLiteral("\n\n") + translated("The database as it was is kept in:") + QStringLiteral("\n")
                    + native(result.keptCopy);
            arvex::app::showInformation(this, text);
        }
    } catch (const arvex::app::SessionError &e) {
        arvex::app::showError(this, e.text());
    }
    reconnectDatabase();
    return restored;
}
