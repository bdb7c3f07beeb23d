/*
 * Keeps transfer progress in one nested hash and answers questions about it. Writers change the
 * hash in place and then emit stateChanged, so a watcher that reads in response sees the new
 * value. Readers look sessions up without inserting, so asking about an unknown one leaves the
 * hash as it was.
 */
#include "nearby/transfer/progress_notifier.h"

namespace kvr {

void ProgressNotifier::setProgress(const QString &sessionId, const QString &fileId, double progress)
{
    // The first report for a session creates its inner hash, so a report arriving after
    // removeSession brings the session back.
    m_progress[sessionId].insert(fileId, progress);
    emit stateChanged();
}

double ProgressNotifier::getProgress(const QString &sessionId, const QString &fileId) const
{
    const auto session = m_progress.constFind(sessionId);
    return session == m_progress.cend() ? 0.0 : session->value(fileId, 0.0);
}

int ProgressNotifier::getFinishedCount(const QString &sessionId) const
{
    const auto session = m_progress.constFind(sessionId);
    if (session == m_progress.cend())
        return 0;
    int count = 0;
    for (const double value : *session)
        if (value == 1.0)
            ++count;
    return count;
}

void ProgressNotifier::removeSession(const QString &sessionId)
{
    m_progress.remove(sessionId);
    emit stateChanged();
}

QString ProgressNotifier::getRemainingTime(qint64 bytesPerSecond, qint64 remainingBytes)
{
    if (bytesPerSecond <= 0)
        throw Error(QStringLiteral("the speed must be positive"));
    // Both divisions drop the remainder: 1250 bytes at 10 per second are 125 seconds, shown as
    // "2:05".
    const qint64 seconds = remainingBytes / bytesPerSecond;
    const qint64 minutes = seconds / 60;
    const qint64 rest = std::abs(seconds % 60);
    return QString::number(minutes) + QLatin1Char(':') + QStringLiteral("%1").arg(rest, 2, 10, QLatin1Char('0'));
}

QVariant ProgressNotifier::stateVariant() const
{
    QVariantMap sessions;
    for (auto s = m_progress.cbegin(); s != m_progress.cend(); ++s) {
        QVariantMap files;
        for (auto f = s->cbegin(); f != s->cend(); ++f)
            files.insert(f.key(), f.value());
        sessions.insert(s.key(), files);
    }
    return sessions;
}

} // namespace kvr
