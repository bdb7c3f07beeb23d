#pragma once

#include "core/state/container.h"

#include <QHash>

namespace kvr {

// How far each file of each running transfer has come (0 to 1), for both
// directions, keyed by session id and file id. Unlike the value notifiers it
// keeps one mutable map and tells its watchers after every change.
class ProgressNotifier : public NotifierBase {
    Q_OBJECT
public:
    // Session id → file id → progress.
    using State = QHash<QString, QHash<QString, double>>;

    void setProgress(const QString &sessionId, const QString &fileId, double progress);
    Q_INVOKABLE double getProgress(const QString &sessionId, const QString &fileId) const;
    // The files of the session whose value is exactly 1.0.
    Q_INVOKABLE int getFinishedCount(const QString &sessionId) const;
    void removeSession(const QString &sessionId);

    // "m:ss" for the remaining bytes at the speed in bytes per second;
    // minutes without an upper bound. A speed that is not positive throws.
    Q_INVOKABLE static QString getRemainingTime(qint64 bytesPerSecond, qint64 remainingBytes);

    // For QML: {sessionId: {fileId: progress}}.
    QVariant stateVariant() const override;

protected:
    void rebuild() override {}

private:
    void initialize() override {}
    State m_progress;
};

inline const NotifierProvider<ProgressNotifier> progressProvider{"progressProvider"};

} // namespace kvr
