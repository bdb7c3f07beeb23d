/*
 * Turns one line of text into one action on the running application and one answer line. run
 * splits off the verb, dispatch picks the handler, and a handler answers through ok or error,
 * mostly with compact JSON so that lists and texts stay on one line. Clicks first wait for their
 * item and then for it to stop moving, while the wait commands poll a condition through the app
 * until it holds or their time is up. Two hooks set in the constructor collect opened files and
 * clipboard changes in the background, and later commands read those records. Everything else is
 * read from or sent to the notifiers in the app's container.
 */
#include "peer_commands.h"

#include "core/navigation/navigator.h"
#include "core/settings/settings_notifier.h"
#include "core/state/container.h"
#include "home/connections/connections_list_notifier.h"
#include "nearby/discovery/nearby_devices_notifier.h"
#include "nearby/send/send_notifier.h"
#include "nearby/transfer/cross_file_converters.h"
#include "nearby/transfer/selected_sending_files_notifier.h"
#include "support/await_future.h"
#include "support/qml_app.h"
#include "support/screen_look.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QJSValue>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeySequence>
#include <QMetaProperty>
#include <QMimeData>
#include <QPointer>
#include <QSequentialIterable>
#include <QTest>

#include <chrono>

namespace kvr::test::e2e {

namespace {

// Fixed limit for an item to appear before a click, and the fallback for wait commands whose line
// gives no time-out of its own.
constexpr int kWaitMs = 10000;

QString ok(const QString &detail = {})
{
    return detail.isEmpty() ? QStringLiteral("ok") : QStringLiteral("ok ") + detail;
}
QString error(const QString &detail) { return QStringLiteral("error ") + detail; }

// Compact output has no line breaks of its own, and breaks inside texts are escaped, so the result
// fits into a one-line answer.
QString compact(const QJsonValue &value)
{
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    // A scalar: wrapped in an array, then unwrapped, so texts keep their quotes.
    const QString text = QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact));
    // Drops the array's brackets: the text hi becomes ["hi"], six characters, and mid(1, 4) leaves
    // "hi" with its quotes.
    return text.mid(1, text.size() - 2);
}

// A value as JSON; a Q_GADGET record (and a list of them) by its properties.
QJsonValue jsonOf(const QVariant &value)
{
    const QMetaType type = value.metaType();
    // Gadgets are tested first and walked property by property, each value going through jsonOf
    // again, so nested records and lists of records unfold as well.
    if (type.flags() & QMetaType::IsGadget) {
        const QMetaObject *meta = type.metaObject();
        QJsonObject object;
        for (int i = 0; i < meta->propertyCount(); ++i)
            object.insert(QString::fromLatin1(meta->property(i).name()),
                          jsonOf(meta->property(i).readOnGadget(value.constData())));
        return object;
    }
    // Texts and byte arrays are kept out of the list branch, so that they stay one JSON value and
    // are not taken apart into their elements.
    if (type != QMetaType::fromType<QString>() && type != QMetaType::fromType<QByteArray>() &&
        value.canConvert<QSequentialIterable>()) {
        QJsonArray list;
        for (const QVariant &item : value.value<QSequentialIterable>())
            list.append(jsonOf(item));
        return list;
    }
    return QJsonValue::fromVariant(value);
}

// Returns copies, so a caller can keep a device after the notifier's state has changed.
QList<Device> knownDevices(Container &container)
{
    QList<Device> devices;
    for (const KeyedDevice &entry : container.read(nearbyDevicesProvider).state().devices)
        devices << entry.device;
    return devices;
}

// Splits "<argument> [ms]": a trailing whole number after the argument is
// the time-out, else `fallbackMs`.
std::pair<QString, int> argumentAndTimeout(const QString &rest, int fallbackMs)
{
    // Splitting at the last space lets the argument hold spaces: "Living Room 500" gives "Living
    // Room" and 500 ms. A text that itself ends in a number needs a time-out behind it: "Page 3
    // 10000" waits for "Page 3", while "Page 3" alone waits 3 ms for "Page".
    const qsizetype space = rest.lastIndexOf(QLatin1Char(' '));
    if (space > 0) {
        bool number = false;
        const int ms = rest.mid(space + 1).toInt(&number);
        // A negative number is not taken as a time-out; it stays part of the argument.
        if (number && ms >= 0)
            return {rest.left(space).trimmed(), ms};
    }
    return {rest, fallbackMs};
}

// Wall-clock time rather than a steady clock, so that stamps from different processes on one host
// can be compared.
qint64 epochMicros()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

PeerCommands::PeerCommands(QmlApp &app) : m_app(app)
{
    // From here on, file URLs passed to QDesktopServices::openUrl reach m_opened, which the
    // "opened" command reads back.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_opened, "openUrl");
    QClipboard *clipboard = QGuiApplication::clipboard();
    // The context object is the clipboard, not this object, which is no QObject. The connection
    // therefore does not end with this object, which has to stay alive as long as clipboard
    // changes can arrive.
    QObject::connect(clipboard, &QClipboard::dataChanged, clipboard, [this, clipboard] {
        m_clipboardChanges.append({clipboard->text(), epochMicros()});
    });
}

QString PeerCommands::run(const QString &line)
{
    // Only the first space separates verb and rest: "wait sendButton 500" gives "wait" and
    // "sendButton 500". The handlers split the rest further, each by its own rule.
    const QString trimmed = line.trimmed();
    const qsizetype space = trimmed.indexOf(QLatin1Char(' '));
    const QString verb = space < 0 ? trimmed : trimmed.left(space);
    const QString rest = space < 0 ? QString() : trimmed.mid(space + 1).trimmed();
    try {
        return dispatch(verb, rest);
    } catch (const std::exception &e) {
        // An exception's text may span several lines; its line breaks become spaces because the
        // reader expects one answer line per command.
        return error(verb + QStringLiteral(": ") +
                     QString::fromUtf8(e.what()).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    }
}

// Verbs match exactly and with case. Whatever a handler throws is left to run, so handlers need no
// try blocks of their own.
QString PeerCommands::dispatch(const QString &verb, const QString &rest)
{
    if (verb == QLatin1String("click"))
        return click(rest, Qt::LeftButton);
    if (verb == QLatin1String("rightclick"))
        return click(rest, Qt::RightButton);
    if (verb == QLatin1String("ctrlclick"))
        return click(rest, Qt::LeftButton, Qt::ControlModifier);
    if (verb == QLatin1String("shiftclick"))
        return click(rest, Qt::LeftButton, Qt::ShiftModifier);
    if (verb == QLatin1String("wmname"))
        return windowManagerName();
    if (verb == QLatin1String("clicktext"))
        return clickText(rest);
    if (verb == QLatin1String("names"))
        return names(rest);
    // Goes out as a JSON string, so a text with line breaks still makes one line, and an empty
    // clipboard shows as a pair of quotes.
    if (verb == QLatin1String("clipboard"))
        return ok(compact(QGuiApplication::clipboard()->text()));
    if (verb == QLatin1String("clipboard-set")) {
        // Taken before setText, so that a delay measured from this stamp includes the setting
        // itself.
        const qint64 at = epochMicros();
        // A command cannot contain a real line break, so the two characters \n stand in for one;
        // clipboardWait decodes them the same way.
        QGuiApplication::clipboard()->setText(QString(rest).replace(QStringLiteral("\\n"), QStringLiteral("\n")));
        return ok(QString::number(at));
    }
    if (verb == QLatin1String("clipboard-wait"))
        return clipboardWait(rest);
    if (verb == QLatin1String("waitlog"))
        return waitLog(rest);
    if (verb == QLatin1String("clipboard-sync")) {
        // Only the exact word "on" switches it on; anything else, an empty rest included, switches
        // it off.
        m_app.container().read(settingsProvider).setAutoSyncClipboard(rest == QLatin1String("on"));
        return ok();
    }
    if (verb == QLatin1String("type")) {
        m_app.typeText(rest);
        return ok();
    }
    if (verb == QLatin1String("key"))
        return key(rest);
    if (verb == QLatin1String("wait"))
        return waitItem(rest, true);
    if (verb == QLatin1String("waitgone"))
        return waitItem(rest, false);
    if (verb == QLatin1String("waittext"))
        return waitText(rest, true);
    if (verb == QLatin1String("waitnotext"))
        return waitText(rest, false);
    if (verb == QLatin1String("texts"))
        return ok(compact(QJsonArray::fromStringList(m_app.visibleTexts())));
    if (verb == QLatin1String("prop"))
        return property(rest);
    if (verb == QLatin1String("state"))
        return state(rest);
    if (verb == QLatin1String("nav"))
        return navigation();
    if (verb == QLatin1String("outbox-add"))
        return outboxAdd(rest);
    if (verb == QLatin1String("outbox"))
        return outbox();
    if (verb == QLatin1String("drop"))
        return drop(rest);
    if (verb == QLatin1String("outbox-clear")) {
        // The answer is held back until the reset has finished, so the next command does not run
        // against a half-cleared outbox.
        await(m_app.container().read(selectedSendingFilesProvider).reset());
        return ok();
    }
    if (verb == QLatin1String("nearby"))
        return nearbyCounts();
    if (verb == QLatin1String("devices"))
        return devices();
    if (verb == QLatin1String("waitdevice"))
        return waitDevice(rest);
    if (verb == QLatin1String("send-to"))
        return sendTo(rest);
    if (verb == QLatin1String("shot"))
        return screenshot(rest);
    if (verb == QLatin1String("shots")) {
        test::shootInBothThemes(m_app, rest);
        return ok(rest);
    }
    if (verb == QLatin1String("opened"))
        return ok(compact(QJsonArray::fromStringList(m_opened.paths)));
    if (verb == QLatin1String("quit")) {
        // Only sets a flag. The input loop still prints this answer, then sees quitRequested and
        // runs no further queued line.
        m_quit = true;
        return ok();
    }
    return error(QStringLiteral("unknown command: ") + verb);
}

QString PeerCommands::click(const QString &name, Qt::MouseButton button, Qt::KeyboardModifiers modifiers)
{
    if (name.isEmpty())
        return error(QStringLiteral("click needs an objectName"));
    // Waits for the item to appear, but the enabled check below is made once: a disabled item is
    // an error at once, not something to wait out.
    QQuickItem *target = m_app.waitForItem(name, kWaitMs);
    if (!target)
        return error(QStringLiteral("no visible item ") + name);
    if (!target->isEnabled())
        return error(QStringLiteral("item is disabled: ") + name);
    // A list may make its rows anew while the item settles: it is looked up again.
    target = settle(target, name);
    // The item may have been destroyed while settling, with no shown item of that name to replace
    // it, so the pointer is checked again before use.
    if (!target)
        return error(QStringLiteral("no visible item ") + name);
    m_app.click(target, button, modifiers);
    // Lets the event loop run briefly, so that work queued by the click can start before the
    // answer goes out.
    QTest::qWait(20);
    return ok();
}

QString PeerCommands::windowManagerName()
{
    // What the window manager shows: the property the platform window set,
    // read back from the X server.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return error(QStringLiteral("wmname needs an X display"));
    QProcess xprop;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With a UTF-8 locale xprop prints non-ASCII characters of the title as they are instead of as
    // escapes, which the parsing below relies on.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    xprop.setProcessEnvironment(env);
    xprop.start(QStringLiteral("xprop"),
                {QStringLiteral("-id"), QString::number(m_app.window()->winId()), QStringLiteral("-notype"),
                 QStringLiteral("_NET_WM_NAME")});
    // waitForFinished also returns false when xprop could not be started, so a missing program
    // ends up here too.
    if (!xprop.waitForFinished(5000) || xprop.exitCode() != 0)
        return error(QStringLiteral("xprop failed: ") + QString::fromUtf8(xprop.readAllStandardError()));
    // _NET_WM_NAME = "青禾渡 - Alpha"
    const QString out = QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
    const qsizetype open = out.indexOf(QLatin1Char('"'));
    // A window without the property gives an answer with no quoted part, which is reported instead
    // of being cut up.
    if (open < 0 || !out.endsWith(QLatin1Char('"')))
        return error(QStringLiteral("unexpected xprop answer: ") + out);
    // Takes what lies between the first quote and the last character. For _NET_WM_NAME = "Alpha"
    // the quote is at 15 and the size is 22, so five characters from 16 on are kept: Alpha.
    return ok(compact(QJsonValue(out.mid(open + 1, out.size() - open - 2))));
}

QString PeerCommands::clickText(const QString &text)
{
    // An item without a text property reads as an empty string here, so an empty search text would
    // match such items.
    if (text.isEmpty())
        return error(QStringLiteral("clicktext needs a text"));
    // The last in tree order is the topmost: popups come after the page.
    QQuickItem *target = nullptr;
    m_app.waitUntil(
        [&] {
            const QList<QQuickItem *> shown = m_app.shownItems();
            // Walks backwards and stops at the first match, which is the last one in tree order.
            for (auto it = shown.crbegin(); it != shown.crend() && !target; ++it) {
                if ((*it)->property("text").toString() == text)
                    target = *it;
            }
            return target != nullptr;
        },
        kWaitMs);
    if (!target)
        return error(QStringLiteral("no item shows ") + text);
    // There is no name to look the item up by, so if it is destroyed while settling the result is
    // null.
    target = settle(target, {});
    if (!target)
        return error(QStringLiteral("the item showing this went away: ") + text);
    m_app.click(target);
    QTest::qWait(20);
    return ok();
}

QString PeerCommands::names(const QString &prefix)
{
    QStringList found;
    for (QQuickItem *item : m_app.shownItems()) {
        const QString name = item->objectName();
        // An empty prefix matches every name, and a name shared by several items, such as list
        // rows, is listed once.
        if (!name.isEmpty() && name.startsWith(prefix) && !found.contains(name))
            found.append(name);
    }
    return ok(compact(QJsonArray::fromStringList(found)));
}

QQuickItem *PeerCommands::settle(QQuickItem *item, const QString &name)
{
    // Becomes null by itself when the item is deleted, which can happen while the waits below run
    // the event loop.
    QPointer<QQuickItem> target(item);
    // A page that is still sliding in, or a dialog still opening, would let
    // the click land beside the item: wait until the page stack rests and
    // the item stays in place.
    QObject *stack = m_app.find(QStringLiteral("pageStack"));
    // Without a page stack there is nothing to wait for. The result is ignored: after two seconds
    // the work goes on even if the stack is still busy.
    m_app.waitUntil([&] { return !stack || !stack->property("busy").toBool(); }, 2000);
    QPointF last(-1, -1);
    int steady = 0;
    m_app.waitUntil(
        [&] {
            // A replacement is looked up only when the first item is gone and a name was given. If
            // that finds nothing, the wait ends at once and the caller gets null.
            if (!target && !name.isEmpty())
                target = m_app.item(name);
            if (!target)
                return true;
            // The centre in scene coordinates also shifts when a parent moves or the item is
            // resized, so those count as movement too.
            const QPointF at = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
            // Three repeats in a row are needed. Readings at x = 100, 120, 120, 120, 120 count 0,
            // 0, 1, 2, 3 and end the wait at the fifth; any shift starts the count again.
            steady = at == last ? steady + 1 : 0;
            last = at;
            return steady >= 3;
        },
        2000);
    // After a time-out this is the item even if it is still moving; only a vanished item gives
    // null.
    return target.data();
}

QString PeerCommands::key(const QString &sequence)
{
    const QKeySequence keys = QKeySequence::fromString(sequence, QKeySequence::PortableText);
    // The empty check has to come before keys[0], which needs at least one key in the sequence.
    if (sequence.isEmpty() || keys.isEmpty() || keys[0].key() == Qt::Key_unknown)
        return error(QStringLiteral("unknown key: ") + sequence);
    // Presses only the first combination: "Ctrl+A" becomes the A key with the control modifier,
    // and any further comma-separated part is ignored.
    m_app.pressKey(keys[0].key(), keys[0].keyboardModifiers());
    QTest::qWait(20);
    return ok();
}

QString PeerCommands::waitItem(const QString &rest, bool shown)
{
    const auto [name, ms] = argumentAndTimeout(rest, kWaitMs);
    // One condition serves both directions. Waiting for an item to be gone succeeds at once when
    // it was not shown to begin with.
    const bool reached = m_app.waitUntil([&] { return (m_app.item(name) != nullptr) == shown; }, ms);
    if (reached)
        return ok();
    return error((shown ? QStringLiteral("not shown in time: ") : QStringLiteral("still shown: ")) + name);
}

QString PeerCommands::clipboardWait(const QString &rest)
{
    const auto [text, ms] = argumentAndTimeout(rest, kWaitMs);
    // Decoded after the time-out has been split off, so both sides of the comparison below hold
    // real line breaks.
    const QString wanted = QString(text).replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    qint64 at = 0;
    m_app.waitUntil(
        [&] {
            // Searches all changes recorded since construction, so one that arrived before this
            // command counts as well. The loop runs on to the end, so the latest match wins: the
            // same text at 100 and 250 answers 250.
            for (const auto &[changed, when] : m_clipboardChanges)
                if (changed == wanted)
                    at = when;
            return at != 0;
        },
        ms);
    // Zero still means no match was recorded. The error shows the current clipboard, which may
    // even equal the wanted text if no change to it was noted.
    if (at == 0)
        return error(QStringLiteral("clipboard is ") + compact(QGuiApplication::clipboard()->text()));
    return ok(QString::number(at));
}

QString PeerCommands::waitText(const QString &rest, bool shown)
{
    const auto [text, ms] = argumentAndTimeout(rest, kWaitMs);
    if (m_app.waitUntil([&] { return m_app.showsText(text) == shown; }, ms))
        return ok();
    // Lists all texts visible now, so a failed wait shows what was on the screen instead.
    return error((shown ? QStringLiteral("text not shown: ") : QStringLiteral("text still shown: ")) + text +
                 QStringLiteral(" texts=") + compact(QJsonArray::fromStringList(m_app.visibleTexts())));
}

QString PeerCommands::waitLog(const QString &rest)
{
    const auto [text, ms] = argumentAndTimeout(rest, kWaitMs);
    if (m_app.waitUntil([&] { return m_log.seen(text); }, ms))
        return ok();
    return error(QStringLiteral("not logged: ") + text);
}

QString PeerCommands::property(const QString &rest)
{
    const QStringList parts = rest.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Exactly two words are expected, so an objectName containing a space cannot be addressed
    // here.
    if (parts.size() != 2)
        return error(QStringLiteral("prop needs <objectName> <property>"));
    QObject *object = m_app.find(parts[0]);
    if (!object)
        return error(QStringLiteral("no object ") + parts[0]);
    QVariant value = object->property(parts[1].toUtf8().constData());
    if (!value.isValid())
        return error(QStringLiteral("no property ") + parts[1]);
    // A QML `var` holding a list or an object comes as a script value.
    if (value.metaType() == QMetaType::fromType<QJSValue>())
        value = value.value<QJSValue>().toVariant();
    return ok(compact(jsonOf(value)));
}

QString PeerCommands::state(const QString &provider)
{
    NotifierBase *notifier = m_app.container().watch(provider);
    if (!notifier)
        return error(QStringLiteral("unknown provider ") + provider);
    // Unlike property, this goes through fromVariant without jsonOf, so gadgets are not unfolded
    // here: stateVariant has to deliver plain maps, lists and scalars for their content to show.
    return ok(compact(QJsonValue::fromVariant(notifier->stateVariant())));
}

QString PeerCommands::navigation()
{
    QJsonArray names;
    for (const NavigatorEntry &entry : m_app.container().read(navigatorProvider).state().entries)
        names.append(entry.name);
    return ok(compact(names));
}

QString PeerCommands::outboxAdd(const QString &path)
{
    // The whole rest is one path, so it may contain spaces. A relative path is resolved against
    // the working directory of this process.
    const QFileInfo info(path);
    if (!info.exists())
        return error(QStringLiteral("no such file: ") + path);
    auto &outbox = m_app.container().read(selectedSendingFilesProvider);
    if (info.isDir())
        await(outbox.addDirectory(info.absoluteFilePath()));
    else
        await(outbox.addFiles<QString>(&CrossFileConverters::convertFilePath, {info.absoluteFilePath()}));
    // The size is read after the await and counts everything in the outbox, not just what this
    // command added.
    return ok(QString::number(outbox.state().size()));
}

QString PeerCommands::outbox()
{
    QJsonArray names;
    for (const CrossFile &file : m_app.container().read(selectedSendingFilesProvider).state())
        names.append(file.name);
    return ok(compact(names));
}

QString PeerCommands::drop(const QString &rest)
{
    QList<QUrl> urls;
    // Paths are separated by spaces, so a path containing one cannot be dropped. A missing file
    // ends the command before any event has reached the window.
    for (const QString &path : rest.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (!QFileInfo::exists(path))
            return error(QStringLiteral("no such file: ") + path);
        urls << QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    }
    if (urls.isEmpty() || !m_app.window())
        return error(QStringLiteral("drop needs a path and a window"));
    QMimeData data;
    data.setUrls(urls);
    const QPoint at(m_app.window()->width() / 2, m_app.window()->height() / 2);
    // Enter, move and drop follow each other as in a real drag, so the window's drag handling sees
    // the whole sequence. sendEvent returns only after delivery, so the events and their data can
    // live on the stack.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(m_app.window(), &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(m_app.window(), &move);
    QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(m_app.window(), &dropped);
    // Only the drop's own accepted flag decides the answer; the enter and move events are not
    // checked.
    if (!dropped.isAccepted())
        return error(QStringLiteral("the window did not take the drop"));
    return ok();
}

QString PeerCommands::devices()
{
    QJsonArray list;
    for (const Device &device : knownDevices(m_app.container()))
        list.append(QJsonObject{{QStringLiteral("alias"), device.alias},
                                {QStringLiteral("ip"), device.ip},
                                {QStringLiteral("port"), device.port},
                                {QStringLiteral("https"), device.https}});
    return ok(compact(list));
}

QString PeerCommands::nearbyCounts()
{
    const auto &nearby = m_app.container().read(nearbyDevicesProvider).state();
    const auto &list = m_app.container().read(connectionsListProvider).state();
    // The listed count adds both groups of the connections list: two outside devices and one of
    // the user's own give listed=3.
    return ok(QStringLiteral("known=%1 online=%2 listed=%3")
                  .arg(nearby.devices.size())
                  .arg(nearby.onlineFPs.size())
                  .arg(list.outsideDevices.size() + list.myDevices.size()));
}

QString PeerCommands::waitDevice(const QString &rest)
{
    const auto [alias, ms] = argumentAndTimeout(rest, kWaitMs);
    std::optional<Device> found;
    m_app.waitUntil(
        [&] {
            for (const Device &device : knownDevices(m_app.container())) {
                // The alias must match exactly, case included. If several devices share it, the
                // last one in the list is answered.
                if (device.alias == alias)
                    found = device;
            }
            return found.has_value();
        },
        ms);
    if (!found)
        return error(QStringLiteral("device not found: ") + alias);
    return ok(QStringLiteral("%1 %2").arg(found->ip).arg(found->port));
}

QString PeerCommands::sendTo(const QString &rest)
{
    const QStringList parts = rest.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.isEmpty() || parts.size() > 2)
        return error(QStringLiteral("send-to needs <ip> [port]"));
    std::optional<Device> target;
    for (const Device &device : knownDevices(m_app.container())) {
        // Without a port any device at that address matches, and the last match is used; giving
        // the port tells apart several instances on one address.
        if (device.ip == parts[0] && (parts.size() < 2 || QString::number(device.port) == parts[1]))
            target = device;
    }
    if (!target)
        return error(QStringLiteral("no known device at ") + rest);
    // A copy of the list, so later changes to the outbox do not alter what is handed to the
    // session.
    const QList<CrossFile> files = m_app.container().read(selectedSendingFilesProvider).state();
    if (files.isEmpty())
        return error(QStringLiteral("the outbox is empty"));
    const SendStart start = m_app.container().read(sendProvider).startSession(*target, files);
    // Answers as soon as the session has been started; the command does not wait for the transfer
    // to finish.
    return ok(start.sessionId);
}

QString PeerCommands::screenshot(const QString &path)
{
    if (path.isEmpty() || !m_app.window())
        return error(QStringLiteral("shot needs a path and a window"));
    // save picks the image format from the path's suffix, so an unknown suffix fails here just
    // like a folder that cannot be written.
    if (!m_app.window()->grabWindow().save(path))
        return error(QStringLiteral("cannot save ") + path);
    return ok(path);
}

} // namespace kvr::test::e2e
