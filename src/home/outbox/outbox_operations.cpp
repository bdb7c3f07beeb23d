/*
 * Mirrors the selected sending files as display rows and carries out the user's actions on them.
 * Actions change the notifier, not the rows; its stateChanged signal then runs refresh(), which
 * rebuilds the rows and total and emits changed(). Failures of the asynchronous changes go through
 * report(), while sendTo() catches its own.
 */
#include "home/outbox/outbox_operations.h"

#include "core/i18n/error_text.h"
#include "core/logging/logger.h"
#include "core/navigation/navigator.h"
#include "core/navigation/overlay_notifier.h"
#include "core/state/container.h"
#include "home/progress/file_size_text.h"
#include "model/nearby/device.h"
#include "nearby/send/send_notifier.h"
#include "nearby/transfer/cross_file_converters.h"
#include "nearby/transfer/selected_sending_files_notifier.h"

#include <QFileInfo>

namespace kvr {

namespace {
const Logger log("Outbox");

// Removing, resetting and adding are not awaited by the views; a failure is
// logged and shown.
void report(QFuture<void> future, QObject *context, const QString &what)
{
    // The handler is bound to the context object and is dropped if that object is destroyed first.
    future.onFailed(context, [what](const std::exception &e) {
        log.warning(what, QString::fromUtf8(e.what()));
        showToast(errorText(e));
    });
}

// A file of the text type without bytes in memory counts as an ordinary file, so refresh() can
// read the bytes of a text entry without a further check.
bool isTextEntry(const CrossFile &file) { return file.fileType == FileType::text && file.bytes.has_value(); }

// An entry is its path and name: the outbox keeps one entry per path, and
// texts (no path) differ by their names.
QString entryKey(const OutboxEntry &entry) { return entry.path + QLatin1Char('\n') + entry.name; }
} // namespace

OutboxOperations::OutboxOperations(Container &container, QObject *parent)
    : QObject(parent), m_container(container), m_model(new GadgetRowModel<OutboxEntry>(entryKey, this))
{
    connect(&m_container.read(selectedSendingFilesProvider), &NotifierBase::stateChanged, this,
            &OutboxOperations::refresh);
    // The signal tells only of later changes, so the files already selected are read here.
    refresh();
}

void OutboxOperations::refresh()
{
    QList<OutboxEntry> entries;
    qint64 total = 0;
    for (const CrossFile &file : m_container.read(selectedSendingFilesProvider).state()) {
        total += file.size;
        const bool text = isTextEntry(file);
        const QString shown = text ? QString::fromUtf8(*file.bytes) : QString();
        QString title = file.name;
        // The replacement works on a copy because replace() changes its string in place and the
        // entry's text must keep its line breaks. A text of two lines, a and b, gets the title "a
        // b", quotes included.
        if (text)
            title = QLatin1Char('"') + QString(shown).replace(QLatin1Char('\n'), QLatin1Char(' ')) + QLatin1Char('"');
        QString thumbnail;
        if (file.thumbnail && !file.thumbnail->isEmpty())
            thumbnail = QStringLiteral("data:image;base64,") + QString::fromLatin1(file.thumbnail->toBase64());
        entries.append(OutboxEntry{file.name, title, enumName(file.fileType), file.size, readableFileSize(file.size),
                                   file.path.value_or(QString()), text, shown, thumbnail});
    }
    m_totalSizeText = readableFileSize(total);
    // The total and the rows are set before changed() is emitted, since the property getters read
    // them directly.
    m_model->setRows(entries);
    emit changed();
}

void OutboxOperations::removeAt(int index)
{
    report(m_container.read(selectedSendingFilesProvider).removeAt(index), this,
           QStringLiteral("Could not remove the outbox entry"));
}

void OutboxOperations::reset()
{
    report(m_container.read(selectedSendingFilesProvider).reset(), this, QStringLiteral("Could not empty the outbox"));
}

void OutboxOperations::editText(int index)
{
    if (index < 0 || index >= m_model->count())
        return;
    const QString text = m_model->rows().at(index).text;
    m_container.read(navigatorProvider)
        .showDialog(QStringLiteral("MessageInputDialog"), {{QStringLiteral("text"), text}})
        .then(this, [this, index](const QVariant &answer) {
            // An invalid answer means no text was confirmed, and the entry stays as it is.
            if (!answer.isValid())
                return;
            const QString edited = answer.toString();
            auto &outbox = m_container.read(selectedSendingFilesProvider);
            // The new text is added only after the removal has succeeded. unwrap() flattens the
            // nested future, so a failure of either step reaches the same report.
            report(
                outbox.removeAt(index)
                    .then(this,
                          [this, edited] { return m_container.read(selectedSendingFilesProvider).addMessage(edited); })
                    .unwrap(),
                this, QStringLiteral("Could not change the text"));
        });
}

QString OutboxOperations::sendTo(const Device &device)
{
    try {
        const QList<CrossFile> files = m_container.read(selectedSendingFilesProvider).state();
        // This check comes before the one for the device: with neither files nor device, the
        // dialog is shown and no error is raised.
        if (files.isEmpty()) {
            m_container.read(navigatorProvider).showDialog(QStringLiteral("NoFilesDialog"));
            return {};
        }
        if (device.isEmpty())
            throw StateError(ErrorKind::stated, QStringLiteral("No device to send to"),
                             QStringLiteral("请先选择接收的设备"));
        return m_container.read(sendProvider).startSession(device, files).sessionId;
    } catch (const std::exception &e) {
        log.warning(QStringLiteral("Could not send the outbox"), QString::fromUtf8(e.what()));
        showToast(errorText(e));
    }
    return {};
}

} // namespace kvr
