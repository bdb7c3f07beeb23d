/*
 * Acts as an assistive program: it finds and presses another program's buttons over the AT-SPI
 * accessibility bus. The session bus gives the address of that second bus, where the registry
 * lists the running applications. A ScreenReader looks up its program there by name, remembers its
 * root, and walks the tree below it for showing, enabled buttons. Pressing sets the focus through
 * the control and then sends a key through the registry. Failed calls become empty or false
 * results.
 */
#include "support/screen_reader.h"

#include <QDBusArgument>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDebug>

#include <atomic>

namespace kvr::test {

namespace {

const QString kBusService = QStringLiteral("org.a11y.Bus");
const QString kBusPath = QStringLiteral("/org/a11y/bus");
const QString kRegistry = QStringLiteral("org.a11y.atspi.Registry");
const QString kRootPath = QStringLiteral("/org/a11y/atspi/accessible/root");
const QString kAccessible = QStringLiteral("org.a11y.atspi.Accessible");
const QString kAction = QStringLiteral("org.a11y.atspi.Action");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kDeviceEvents = QStringLiteral("org.a11y.atspi.DeviceEventController");
const QString kDeviceEventsPath = QStringLiteral("/org/a11y/atspi/registry/deviceeventcontroller");
const QString kFocusAction = QStringLiteral("SetFocus");

// AT-SPI's numbers for what a control is and shows.
constexpr uint kRolePushButton = 43;
constexpr uint kStateSensitive = 24;
constexpr uint kStateShowing = 25;

// A key pressed and let go, named by its key symbol.
constexpr uint kKeySymbol = 3;
constexpr uint kSpace = 0x20;

// Deeper than any window's tree: a guard against a cycle.
constexpr int kMaxDepth = 64;

// Waits up to five seconds without running an event loop, so the program asked must not depend on
// this thread to answer. A timeout comes back as an error message, which is why callers check the
// type before reading arguments.
QDBusMessage call(QDBusConnection &bus, const ScreenReader::Control &node, const QString &interface,
                  const QString &method, const QVariantList &args = {})
{
    QDBusMessage message = QDBusMessage::createMethodCall(node.service, node.path.path(), interface, method);
    message.setArguments(args);
    return bus.call(message, QDBus::Block, 5000);
}

// The (service, path) pairs of an a(so) answer.
QList<ScreenReader::Control> controlsOf(const QDBusMessage &reply)
{
    QList<ScreenReader::Control> controls;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return controls;
    // A D-Bus argument is a stream: the begin and end calls and the reads must follow the
    // signature in order, service before path.
    const QDBusArgument argument = reply.arguments().constFirst().value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        ScreenReader::Control control;
        argument.beginStructure();
        argument >> control.service >> control.path;
        argument.endStructure();
        controls << control;
    }
    argument.endArray();
    return controls;
}

QString nameOf(QDBusConnection &bus, const ScreenReader::Control &node)
{
    const QDBusMessage reply =
        call(bus, node, kProperties, QStringLiteral("Get"), {kAccessible, QStringLiteral("Name")});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    // Properties.Get answers with a variant, so the text is unwrapped from a QDBusVariant first.
    return reply.arguments().constFirst().value<QDBusVariant>().variant().toString();
}

// The counterpart of call() that returns at once, so that many questions can be under way
// together. The caller waits on the pending call before using its reply.
QDBusPendingCall callLater(QDBusConnection &bus, const ScreenReader::Control &node, const QString &interface,
                           const QString &method, const QVariantList &args = {})
{
    QDBusMessage message = QDBusMessage::createMethodCall(node.service, node.path.path(), interface, method);
    message.setArguments(args);
    return bus.asyncCall(message, 5000);
}

// The first 32 state bits of a GetState answer, which hold those read here.
uint firstBits(const QDBusMessage &reply)
{
    // A failed answer gives 0, which has no showing bit, so collect() passes over a control that
    // went away in the meantime.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return 0;
    const QList<uint> bits = qdbus_cast<QList<uint>>(reply.arguments().constFirst());
    return bits.isEmpty() ? 0 : bits.constFirst();
}

// 0 stands for a failed answer. It differs from the push button role, so collect() treats such a
// control as a container and looks inside it.
uint firstUInt(const QDBusMessage &reply)
{
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
        ? reply.arguments().constFirst().toUInt()
        : 0;
}

// Asks the session bus where the accessibility bus listens; empty when there is no answer.
QString accessibilityBus(const QString &sessionBus)
{
    // connectToBus returns the existing connection when a name is already in use, so each call
    // takes a new one.
    static std::atomic<int> next{0};
    const QString name = QStringLiteral("kvr-session-%1").arg(next++);
    QString address;
    {
        // The inner block drops this object before disconnectFromBus below: a connection stays
        // open while a QDBusConnection still refers to it.
        QDBusConnection session = QDBusConnection::connectToBus(sessionBus, name);
        const QDBusMessage reply = session.call(
            QDBusMessage::createMethodCall(kBusService, kBusPath, kBusService, QStringLiteral("GetAddress")),
            QDBus::Block, 10000);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            address = reply.arguments().constFirst().toString();
        else
            qWarning() << "the accessibility bus does not answer:" << reply.errorMessage();
    }
    QDBusConnection::disconnectFromBus(name);
    return address;
}

} // namespace

bool ScreenReader::switchOn(const QString &sessionBus)
{
    const QString name = QStringLiteral("kvr-switch-on");
    bool on = false;
    {
        QDBusConnection session = QDBusConnection::connectToBus(sessionBus, name);
        QDBusMessage set = QDBusMessage::createMethodCall(kBusService, kBusPath, kProperties, QStringLiteral("Set"));
        // Properties.Set expects its value as a D-Bus variant, so the plain bool has to be
        // wrapped.
        set.setArguments(
            {QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled"), QVariant::fromValue(QDBusVariant(true))});
        const QDBusMessage reply = session.call(set, QDBus::Block, 10000);
        on = reply.type() == QDBusMessage::ReplyMessage;
        if (!on)
            qWarning() << "accessibility could not be switched on:" << reply.errorMessage();
    }
    QDBusConnection::disconnectFromBus(name);
    return on;
}

// The object's address makes the connection name differ between readers alive at the same time.
// m_bus is built from m_connectionName, so the class must declare the name before it.
ScreenReader::ScreenReader(const QString &sessionBus, const QString &program)
    : m_program(program), m_connectionName(QStringLiteral("kvr-screen-reader-%1").arg(quintptr(this))),
      m_bus(QDBusConnection::connectToBus(accessibilityBus(sessionBus), m_connectionName))
{}

// m_bus still refers to the connection here, so it closes when that member is destroyed, just
// after this body.
ScreenReader::~ScreenReader() { QDBusConnection::disconnectFromBus(m_connectionName); }

// False can simply mean that the program has not registered yet, so a caller may try again. Once
// found, the root is kept and not looked up anew, which ties the reader to that one run of the
// program.
bool ScreenReader::findProgram()
{
    if (!m_root.service.isEmpty())
        return true;
    if (!m_bus.isConnected())
        return false;
    const Control registry{kRegistry, QDBusObjectPath(kRootPath)};
    for (const Control &application : controlsOf(call(m_bus, registry, kAccessible, QStringLiteral("GetChildren")))) {
        if (nameOf(m_bus, application) == m_program) {
            m_root = application;
            return true;
        }
    }
    return false;
}

void ScreenReader::collect(const Control &root, const QString &name, QList<Control> &found)
{
    // Level by level, each level's questions sent together: the program
    // answers them one after the other, without a round trip for each.
    QList<Control> level{root};
    // Depth 0 examines the root's children, not the root itself. A tree that ends earlier stops
    // the loop by leaving the level empty.
    for (int depth = 0; depth < kMaxDepth && !level.isEmpty(); ++depth) {
        QList<QDBusPendingCall> childCalls;
        for (const Control &node : std::as_const(level))
            childCalls << callLater(m_bus, node, kAccessible, QStringLiteral("GetChildren"));
        QList<Control> children;
        // Waiting in sending order keeps the children in tree order. An error reply adds none.
        for (QDBusPendingCall &pending : childCalls) {
            pending.waitForFinished();
            children << controlsOf(pending.reply());
        }
        // Both lists are filled in step with children, so one index finds a control and its two
        // answers.
        QList<QDBusPendingCall> stateCalls, roleCalls;
        for (const Control &child : std::as_const(children)) {
            stateCalls << callLater(m_bus, child, kAccessible, QStringLiteral("GetState"));
            roleCalls << callLater(m_bus, child, kAccessible, QStringLiteral("GetRole"));
        }
        QList<Control> next, candidates;
        for (qsizetype i = 0; i < children.size(); ++i) {
            stateCalls[i].waitForFinished();
            roleCalls[i].waitForFinished();
            const uint state = firstBits(stateCalls[i].reply());
            if (!(state & (1u << kStateShowing)))
                continue; // nothing inside a control that does not show shows either
            // A button is a leaf for this search: its inside is not walked, and one that is
            // disabled is dropped altogether. For example, a state of 0x02000000 is showing but
            // not sensitive, while 0x03000000 is both.
            if (firstUInt(roleCalls[i].reply()) != kRolePushButton)
                next << children[i];
            else if (state & (1u << kStateSensitive))
                candidates << children[i];
        }
        // Names are asked for last and only for usable buttons, which keeps the number of calls
        // small.
        QList<QDBusPendingCall> nameCalls;
        for (const Control &candidate : std::as_const(candidates))
            nameCalls << callLater(m_bus, candidate, kProperties, QStringLiteral("Get"),
                                   {kAccessible, QStringLiteral("Name")});
        for (qsizetype i = 0; i < candidates.size(); ++i) {
            nameCalls[i].waitForFinished();
            const QDBusMessage reply = nameCalls[i].reply();
            // The name must match exactly, including case. Matches nearer the root come first in
            // found, since levels are handled from the top down.
            if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
                reply.arguments().constFirst().value<QDBusVariant>().variant().toString() == name)
                found << candidates[i];
        }
        level = next;
    }
}

// An empty list means either that the program was not found or that it shows no enabled button of
// this name.
QList<ScreenReader::Control> ScreenReader::buttons(const QString &name)
{
    QList<Control> found;
    if (findProgram())
        collect(m_root, name, found);
    return found;
}

bool ScreenReader::press(const Control &control)
{
    // Qt Quick's buttons do not answer the accessible press action itself;
    // they do take the focus, and the space bar presses a focused button.
    const QDBusMessage actions = call(m_bus, control, kAction, QStringLiteral("GetActions"));
    if (actions.type() != QDBusMessage::ReplyMessage || actions.arguments().isEmpty())
        return false;
    // DoAction takes an action's position in this list, not its name, so the position is counted
    // while reading; -1 means that the control cannot take the focus.
    int focus = -1;
    const QDBusArgument list = actions.arguments().constFirst().value<QDBusArgument>();
    list.beginArray();
    for (int index = 0; !list.atEnd(); ++index) {
        QString name, localized, keys;
        list.beginStructure();
        list >> name >> localized >> keys;
        list.endStructure();
        if (name == kFocusAction)
            focus = index;
    }
    list.endArray();
    if (focus < 0)
        return false;
    // The key goes to whatever holds the focus, so it is sent only after the control confirms with
    // true that it took it. Otherwise the space could press something else.
    const QDBusMessage focused = call(m_bus, control, kAction, QStringLiteral("DoAction"), {focus});
    if (focused.type() != QDBusMessage::ReplyMessage || focused.arguments().isEmpty() ||
        !focused.arguments().constFirst().toBool())
        return false;
    return key(kSpace);
}

// Sent to the registry, not to a control. True means that the registry accepted the event, not
// that a control has reacted, so the caller should wait for the effect.
bool ScreenReader::key(uint keySymbol)
{
    // D-Bus tells signed from unsigned numbers: the key goes as a signed int and the event kind as
    // unsigned. The text argument stays empty because the key is given by its symbol.
    const QDBusMessage reply = call(m_bus, {kRegistry, QDBusObjectPath(kDeviceEventsPath)}, kDeviceEvents,
                                    QStringLiteral("GenerateKeyboardEvent"), {int(keySymbol), QString(), kKeySymbol});
    return reply.type() == QDBusMessage::ReplyMessage;
}

} // namespace kvr::test
