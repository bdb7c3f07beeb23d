#pragma once

#include <QObject>
#include <QString>

namespace kvr {

class Container;

// What the receive page, the receive options page and their dialogs do
// (QML singleton `ReceiveActions`, import Qinghedu). Every answer to
// the waiting offer goes through ServerNotifier; errors are logged or shown
// as a toast and never reach QML.
class ReceiveActions : public QObject {
    Q_OBJECT
public:
    explicit ReceiveActions(Container &container, QObject *parent = nullptr) : QObject(parent), m_container(container)
    {}

    // The receive page is shown: every offered file is selected under its
    // own name. Nothing without a session.
    Q_INVOKABLE void start();

    // "接受": closes the page, answers with the selection and pushes the
    // progress page of the session. Nothing without a session.
    Q_INVOKABLE void accept();
    // "拒绝": declines and closes the page.
    Q_INVOKABLE void decline();
    // The back action: declines; the navigator then removes the page.
    Q_INVOKABLE void declineOnBack();
    // "关闭" under a message: accepts nothing and closes the page.
    Q_INVOKABLE void closeMessage();
    // "复制": the text goes to the clipboard (toast), then as accept().
    Q_INVOKABLE void copyMessage(const QString &text);
    // "打开": only a web link (WebLink::isWebLink) is handed to the
    // desktop's URL handler, then as closeMessage(). Answers false, changing
    // nothing, for any other text.
    Q_INVOKABLE bool openLink(const QString &text);
    // "关闭" after the sender cancelled: drops the session, closes the page.
    Q_INVOKABLE void closeCanceled();

    // The options page.
    Q_INVOKABLE void select(const QString &fileId);
    Q_INVOKABLE void unselect(const QString &fileId);
    Q_INVOKABLE void resetSelection();
    // Asks for a new name in FileNameInputDialog; a returned name becomes
    // the file's desired name.
    Q_INVOKABLE void renameFile(const QString &fileId);
    // An empty path (no folder chosen) changes nothing.
    Q_INVOKABLE void setDestination(const QString &path);

    // The dialogs.
    Q_INVOKABLE QString completeFileName(const QString &offeredName, const QString &typed) const;
    Q_INVOKABLE QString newRandomName() const;

private:
    void closePage();

    Container &m_container;
};

} // namespace kvr
