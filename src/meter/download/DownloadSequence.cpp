#include "meter/download/DownloadSequence.h"

#include "meter/usb/FTDIchip.h"
#include "meter/link/MeterProtocol.h"
#include "meter/download/ReplyChain.h"
#include "store/Connection.h"

namespace arvex::meter {

DownloadSequence::DownloadSequence(tftdichip &chip, MeterImport &import, Clock &clock,
                                   DownloadSurroundings &surroundings, DownloadFields fields)
    : chip_(chip), import_(import), clock_(clock), ui_(surroundings), fields_(fields)
{
}

int DownloadSequence::barPosition(int index, int count)
{
    if (count <= 0)
        return 60;
    const int num = index * 40;
    int q = num / count;
    const int twiceRest = 2 * (num % count);
    if (twiceRest > count || (twiceRest == count && (q % 2) != 0))
        ++q;
    return 60 + q;
}

QString DownloadSequence::closingMessage(int languageNumber, int count, const QString &row7, const QString &row8)
{
    const QString c = QString::number(count);
    switch (languageNumber) {
    case 1:
    case 4:
    case 5:
        return row7 + QLatin1Char(' ') + c + QLatin1Char(' ') + row8;
    default:
        return c + QLatin1Char(' ') + row7;
    }
}

DownloadOutcome DownloadSequence::run()
{
    // START stays enabled and the sequence lets the window handle events at fixed points, so a
    // second press can arrive while a download runs: it is refused rather than nested on the
    // same converter.
    if (running_)
        return DownloadOutcome::Refused;
    running_ = true;
    stored_ = 0;
    repairs_ = 0;
    error_.clear();
    DownloadOutcome outcome;
    bool busy = false;
    try {
        // Steps 1 to 3 run before the cursor changes.
        ui_.showProgressLabel(ProgressLabel::NoDevice, false);
        ui_.showProgressLabel(ProgressLabel::Import, false);
        ui_.showProgressLabel(ProgressLabel::Error, false);
        ui_.showProgressLabel(ProgressLabel::Search, true);
        ui_.showProgressLabel(ProgressLabel::Ftdi, false);
        ui_.setProgressPosition(0);
        ui_.showProgress();
        ui_.processMessages();

        const int found = ScanMeters(chip_, fields_.ListaPPDev, clock_, [this] { ui_.processMessages(); });
        fields_.FlagaJest = false;
        if (stopped()) {
            ui_.hideProgress();
            running_ = false;
            return DownloadOutcome::Interrupted;
        }
        if (found == 0) {
            ui_.showProgressLabel(ProgressLabel::Search, false);
            ui_.showProgressLabel(ProgressLabel::NoDevice, true);
            ui_.processMessages();
            clock_.sleepMs(PauseAfterMessageMs);
            ui_.hideProgress();
            running_ = false;
            return DownloadOutcome::NoDevice;
        }

        // From here on the progress display is hidden and the cursor restored however it ends.
        ui_.setBusyCursor(true);
        busy = true;
        outcome = sequence();
    } catch (const store::DatabaseError &e) {
        error_ = e.text();
        outcome = DownloadOutcome::Failed;
    } catch (const std::exception &e) {
        error_ = QString::fromLocal8Bit(e.what());
        outcome = DownloadOutcome::Failed;
    }
    ui_.hideProgress();
    if (busy)
        ui_.setBusyCursor(false);
    running_ = false;
    if (outcome == DownloadOutcome::Failed)
        ui_.showError(error_);
    return outcome;
}

DownloadOutcome DownloadSequence::sequence()
{
    // 5. Open and configure the first meter's converter.
    fields_.USBPortSerial = fields_.ListaPPDev[0]; // position 1: the first meter found
    if (chip_.fconnected)
        chip_.closeDevice();
    ui_.processMessages();
    chip_.openDeviceBySerial(fields_.USBPortSerial);
    ChipLine port(chip_);
    if (chip_.fconnected) // the line calls need an open converter
        port.configure();
    clock_.sleepMs(PauseAfterConfigureMs);

    // 6. Identity. Every reply is taken only once it can be trusted.
    CheckedLine line(port, clock_);
    line.setStop(stop_);
    ReplyChain chain(line, verify_);
    const auto ended = [&] {
        repairs_ = chain.repairs();
        return chain.state() == ReplyChain::State::Interrupted ? interrupted() : importError(chain.errorText());
    };
    QByteArray identityReply;
    const bool identified = chip_.fconnected && chain.identity(&identityReply);
    if (!identified && chain.state() != ReplyChain::State::NoDevice && chip_.fconnected)
        return ended();
    ui_.showProgressLabel(ProgressLabel::Search, false);
    ui_.processMessages();
    MeterIdentity identity;
    if (!identified || !DecodeIdentity(identityReply, &identity)) {
        ui_.showProgressLabel(ProgressLabel::NoDevice, true);
        ui_.processMessages();
        clock_.sleepMs(PauseAfterMessageMs);
        return DownloadOutcome::NoDevice;
    }

    // 7. Identified.
    ui_.showProgressLabel(ProgressLabel::Import, true);
    ui_.processMessages();
    fields_.FlagaJest = true;
    fields_.DevFirmWare = identityReply.mid(12, 4);
    ui_.showIdentity(QStringLiteral("pH meter"), identity.serial, identity.firmware);
    ui_.setProgressPosition(50);
    import_.UseMeter(identity); // its own device row, so that no two meters' objects mix

    // 8. The object list.
    QByteArray list;
    if (!chain.objectList(&list))
        return ended();
    ui_.processMessages();
    QList<QByteArray> objects;
    if (!SplitRecords(list, ObjectRecordSize, &objects))
        return importError(replyFault(ObjectListCommand, list, ObjectRecordSize));

    // 9. Objects and their results.
    ui_.setProgressPosition(60);
    const ImportOutcome imported = import_.ImportObjects(objects, chain, [this](int i, int n) {
        ui_.setProgressPosition(barPosition(i, n));
        ui_.processMessages();
    });
    repairs_ = chain.repairs();
    if (!imported.completed) {
        if (!chain.going())
            return ended();
        const int number = DecodeObject(objects.at(imported.failedIndex)).number;
        return importError(replyFault(ResultsCommand(number), imported.failedReply, ResultRecordSize));
    }

    // 10. Done.
    stored_ = imported.stored;
    ui_.setProgressPosition(100);
    ui_.refreshViews();
    const int lang = ui_.languageNumber();
    ui_.showMessage(
        closingMessage(lang, stored_, ui_.countedLexiconRow(7, stored_), ui_.countedLexiconRow(8, stored_)));
    ui_.setBusyCursor(false);
    return DownloadOutcome::Completed;
}

QString DownloadSequence::commandName(const QByteArray &command)
{
    if (command == IdentityCommand)
        return QStringLiteral("the identity command");
    if (command == ObjectListCommand)
        return QStringLiteral("the object list command");
    if (command.startsWith('M'))
        return QStringLiteral("the results command of object %1").arg(command.size() == 2 ? 13 : int(quint8(command.at(1))));
    return QStringLiteral("the command");
}

QString DownloadSequence::replyFault(const QByteArray &command, const QByteArray &reply, int recordSize)
{
    const QString name = commandName(command);
    if (reply.isEmpty())
        return QStringLiteral("The meter gave no reply to %1.").arg(name);
    return QStringLiteral("The reply to %1 cannot be read: %2.").arg(name, recordsFault(reply, recordSize));
}

DownloadOutcome DownloadSequence::interrupted()
{
    ui_.setBusyCursor(false);
    return DownloadOutcome::Interrupted;
}

DownloadOutcome DownloadSequence::importError(const QString &why)
{
    error_ = why;
    ui_.showProgressLabel(ProgressLabel::Import, false);
    ui_.showProgressLabel(ProgressLabel::Error, true);
    ui_.processMessages();
    clock_.sleepMs(PauseAfterMessageMs);
    ui_.hideProgress();
    fields_.FlagaJest = false;
    ui_.setBusyCursor(false);
    return DownloadOutcome::ImportError;
}

} // namespace arvex::meter
