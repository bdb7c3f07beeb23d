#pragma once

#include "support/log_watch.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

class QQuickItem;

namespace kvr::test {
class QmlApp;
}

namespace kvr::test::e2e {

// The command language of qml_peer: one command line in, one answer line out
// ("ok ..." or "error ..."). The commands drive the real screens (clicks,
// keys, texts) and read back what the user would see; a few reach the state
// where no screen exists for the step (adding files to the outbox).
//
//   click <objectName>              rightclick <objectName>
//   ctrlclick <objectName>          shiftclick <objectName>
//   clicktext <text>                (the topmost shown item showing exactly this text)
//   type <text>                     key <Escape|Return|Tab|Ctrl+A|Shift+Return|...>
//   wait <objectName> [ms]          waitgone <objectName> [ms]
//   waittext <text> [ms]            waitnotext <text> [ms]
//   texts                           prop <objectName> <property>
//   names <prefix>                  (objectNames of the shown items that start with it)
//   clipboard                       (the clipboard's text)
//   clipboard-set <text>            (as a copy of the user's; "\n" stands for a line break;
//                                    answers the microseconds since the epoch just before)
//   clipboard-wait <text> [ms]      (answers when the clipboard changed to the text, in
//                                    microseconds since the epoch)
//   clipboard-sync <on|off>         (the clipboard-sync switch of the settings)
//   waitlog <text> [ms]             (until a log message containing the text was logged)
//   state <providerName>            nav
//   outbox-add <path>               outbox          outbox-clear
//   drop <path> [<path> ...]        (files dragged from the desktop onto the window's middle)
//   devices                         waitdevice <alias> [ms]
//   nearby                          ("known=N online=N listed=N": the nearby list's
//                                    devices, those seen online, the connections list's rows)
//   send-to <ip> [port]             shot <png path>
//   shots <name>                    (the window in both themes, as <name>-light.png and
//                                    <name>-dark.png in KVR_SCREENSHOT_DIR; nothing without it)
//   wmname                          (the window's title as the X server holds it: _NET_WM_NAME)
//   opened                          (the files the screens asked the desktop to open)
//   quit
//
// A file the screens hand to the desktop is only recorded, never opened.
class OpenedFiles : public QObject {
    Q_OBJECT
public:
    QStringList paths;
public slots:
    void openUrl(const QUrl &url) { paths << url.toLocalFile(); }
};

class PeerCommands {
public:
    explicit PeerCommands(QmlApp &app);

    // Runs one command line; answers its answer line. Never throws.
    QString run(const QString &line);
    bool quitRequested() const { return m_quit; }

private:
    QString dispatch(const QString &verb, const QString &rest);

    QString click(const QString &name, Qt::MouseButton button, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    QString windowManagerName();
    QString clickText(const QString &text);
    QString names(const QString &prefix);
    // Waits until the page stack rests and the item stays in place; answers
    // the item, looked up again by `name` when the first one went away.
    QQuickItem *settle(QQuickItem *target, const QString &name);
    QString key(const QString &sequence);
    QString waitItem(const QString &rest, bool shown);
    QString waitText(const QString &rest, bool shown);
    QString property(const QString &rest);
    QString state(const QString &provider);
    QString navigation();
    QString outboxAdd(const QString &path);
    QString outbox();
    QString drop(const QString &rest);
    QString devices();
    QString nearbyCounts();
    QString waitDevice(const QString &rest);
    QString sendTo(const QString &rest);
    QString screenshot(const QString &path);
    QString clipboardWait(const QString &rest);
    QString waitLog(const QString &rest);

    QmlApp &m_app;
    OpenedFiles m_opened;
    bool m_quit = false;
    // Every change of the clipboard: its text and when it was seen.
    QList<std::pair<QString, qint64>> m_clipboardChanges;
    LogWatch m_log;
};

} // namespace kvr::test::e2e
