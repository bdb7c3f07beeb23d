#pragma once

#include "model/nearby/device.h"
#include "nearby/transfer/transfer_status.h"

#include <QObject>
#include <QVariant>

#include <optional>

namespace kvr {

class Container;

// The view state of the send page (QML type `SendPageModel`, import
// Qinghedu): the offer stored under `sessionId` while it waits for the
// receiver's answer, or how that answer ended it. Follows every change of
// the send sessions and of the interface's language.
class SendPageModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString sessionId READ sessionId WRITE setSessionId NOTIFY changed)
    Q_PROPERTY(bool hasSession READ hasSession NOTIFY changed)
    // The receiver; an empty device without a session.
    Q_PROPERTY(kvr::Device target READ target NOTIFY changed)
    // The offer's line ("等待响应中...", "对方拒绝了请求。", ...), empty when
    // there is nothing to say.
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    // Still waiting for the answer: the line is plain and the button cancels.
    Q_PROPERTY(bool waiting READ waiting NOTIFY changed)
    // Why the offer failed, when it ended with an error; empty otherwise.
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)
public:
    explicit SendPageModel(QObject *parent = nullptr);
    SendPageModel(Container &container, QObject *parent = nullptr);

    QString sessionId() const { return m_sessionId; }
    void setSessionId(const QString &id);

    bool hasSession() const { return m_status.has_value(); }
    Device target() const { return m_targetDevice.value_or(Device{}); }
    QString statusText() const;
    bool waiting() const { return m_status == SessionStatus::waiting; }
    QString errorMessage() const { return m_errorMessage; }

    // Cancels this page's offer (telling the receiver); nothing without a session.
    Q_INVOKABLE void cancel();

signals:
    void changed();

private:
    void rebuild();

    Container &m_container;
    QString m_sessionId;
    std::optional<SessionStatus> m_status;
    std::optional<Device> m_targetDevice;
    QString m_errorMessage;
};

} // namespace kvr
