#pragma once

// Headless Chromium driven through its DevTools protocol over a pipe, for the
// tests of the download page in a real browser.

#include "support/wait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <fcntl.h>
#include <locale.h>
#include <unistd.h>

namespace kvr::test {

// The download page's state ("waiting", "files", "rejected", ...), as a script.
inline const QString kPageState = QStringLiteral("document.body.dataset.state || ''");

// Chromium with its DevTools protocol on fds 3 (commands in) and 4 (answers
// and events out), messages separated by NUL.
class Chromium {
public:
    // With `ns`, Chromium runs on that test host (network namespace);
    // `extra` are further switches.
    bool start(const QString &program, const QString &profile, const QString &ns = {}, const QStringList &extra = {})
    {
        if (::pipe2(m_in, O_CLOEXEC) != 0 || ::pipe2(m_out, O_CLOEXEC) != 0)
            return false;
        ::fcntl(m_out[0], F_SETFL, O_NONBLOCK);
        const int childIn = m_in[0];
        const int childOut = m_out[1];
        m_process.setChildProcessModifier([childIn, childOut] {
            ::dup2(childIn, 3);
            ::dup2(childOut, 4);
        });
        m_process.setProcessEnvironment(environment());
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(QProcess::nullDevice()); // its complaints about the missing D-Bus
        QStringList args{"--headless=new",          "--no-sandbox",
                         "--disable-gpu",           "--no-first-run",
                         "--remote-debugging-pipe", "--user-data-dir=" + profile};
        args += extra;
        args << QStringLiteral("about:blank");
        if (ns.isEmpty())
            m_process.start(program, args);
        else
            m_process.start(QStringLiteral("ip"),
                            QStringList{QStringLiteral("netns"), QStringLiteral("exec"), ns, program} + args);
        if (!m_process.waitForStarted(10000))
            return false;
        ::close(m_in[0]);
        ::close(m_out[1]);
        return true;
    }
    ~Chromium()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
        ::close(m_in[1]);
        ::close(m_out[0]);
    }

    // Sends a command (to a page session, or to the browser) and answers its result.
    QJsonObject call(const QString &method, const QJsonObject &params = {}, const QString &session = {})
    {
        const int id = ++m_lastId;
        QJsonObject message{{"id", id}, {"method", method}, {"params", params}};
        if (!session.isEmpty())
            message.insert("sessionId", session);
        const QByteArray bytes = QJsonDocument(message).toJson(QJsonDocument::Compact) + '\0';
        if (::write(m_in[1], bytes.constData(), size_t(bytes.size())) != bytes.size())
            return {};
        QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired()) {
            pump();
            for (qsizetype i = 0; i < m_messages.size(); ++i) {
                if (m_messages[i].value("id").toInt() == id) {
                    const QJsonObject answer = m_messages.takeAt(i);
                    if (answer.contains("error"))
                        qWarning() << method << answer.value("error");
                    return answer.value("result").toObject();
                }
            }
        }
        return {};
    }
    // A new tab, attached: answers its session id.
    QString openTab(const QString &url)
    {
        const QString target = call("Target.createTarget", {{"url", url}}).value("targetId").toString();
        return call("Target.attachToTarget", {{"targetId", target}, {"flatten", true}}).value("sessionId").toString();
    }
    QString evaluate(const QString &session, const QString &expression)
    {
        const QJsonObject r = call("Runtime.evaluate", {{"expression", expression}, {"awaitPromise", true}}, session);
        return r.value("result").toObject().value("value").toVariant().toString();
    }
    // Polls the expression until it answers `expected`.
    bool waitFor(const QString &session, const QString &expression, const QString &expected, int timeoutMs = kWaitMs)
    {
        return waitUntil([&] { return evaluate(session, expression) == expected; }, timeoutMs);
    }

private:
    // Chromium writes a downloaded file's name in its locale's encoding:
    // under a locale that is not installed (LANG=zh_CN.UTF-8 on a host that
    // has only C.UTF-8), a name that is not ASCII cannot be written and the
    // file is saved as "download", whatever the server says. Such a browser
    // runs under C.UTF-8, as it would on a desktop whose locale exists.
    static QProcessEnvironment environment()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        QString name;
        for (const char *variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
            name = env.value(QString::fromLatin1(variable));
            if (!name.isEmpty())
                break;
        }
        if (name.isEmpty())
            return env;
        if (const locale_t installed = ::newlocale(LC_CTYPE_MASK, name.toLocal8Bit().constData(), locale_t(nullptr))) {
            ::freelocale(installed);
            return env;
        }
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        return env;
    }

    void pump()
    {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        char chunk[65536];
        for (;;) {
            const ssize_t n = ::read(m_out[0], chunk, sizeof chunk);
            if (n <= 0)
                break;
            m_buffer.append(chunk, n);
        }
        qsizetype end;
        while ((end = m_buffer.indexOf('\0')) >= 0) {
            const QJsonObject message = QJsonDocument::fromJson(m_buffer.left(end)).object();
            m_buffer.remove(0, end + 1);
            if (message.contains("id"))
                m_messages.append(message);
        }
    }

    QProcess m_process;
    int m_in[2] = {-1, -1};
    int m_out[2] = {-1, -1};
    QByteArray m_buffer;
    QList<QJsonObject> m_messages;
    int m_lastId = 0;
};

} // namespace kvr::test
