/*
 * Finds the written key order of one nested object by scanning the raw JSON bytes.
 * jsonMemberKeyOrder skips top-level values until the wanted key holds an object, then objectKeys
 * collects the keys from there. Both move the same Scanner forward, so each call relies on where
 * the previous one stopped.
 */
#include "model/record/json_key_order.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <optional>

namespace kvr {

namespace {

class Scanner {
public:
    explicit Scanner(QByteArrayView text) : m_text(text) {}

    bool atEnd() const { return m_at >= m_text.size(); }
    char peek() const { return atEnd() ? '\0' : m_text.at(m_at); }
    bool take(char c)
    {
        skipSpace();
        if (peek() != c)
            return false;
        ++m_at;
        return true;
    }
    void skipSpace()
    {
        while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r'))
            ++m_at;
    }

    // A string at the current place, decoded; nothing when there is none.
    std::optional<QString> string()
    {
        skipSpace();
        if (peek() != '"')
            return std::nullopt;
        const qsizetype start = m_at++;
        bool escaped = false;
        while (!atEnd() && peek() != '"') {
            if (peek() == '\\') {
                escaped = true;
                // Steps over the escaped byte too, so \" does not close the string. A trailing
                // backslash can push the position one past the end, which is why atEnd compares
                // with >=.
                ++m_at;
            }
            ++m_at;
        }
        if (atEnd())
            return std::nullopt;
        ++m_at;
        const QByteArrayView raw = m_text.sliced(start, m_at - start);
        if (!escaped)
            return QString::fromUtf8(raw.sliced(1, raw.size() - 2));
        // Qt decodes the escapes; the brackets are there because a QJsonDocument holds an array or
        // object at its top.
        const QByteArray wrapped = '[' + raw.toByteArray() + ']';
        return QJsonDocument::fromJson(wrapped).array().at(0).toString();
    }

    // Passes over one value of any kind.
    void skipValue()
    {
        skipSpace();
        if (peek() == '"') {
            string();
            return;
        }
        int depth = 0;
        while (!atEnd()) {
            const char c = peek();
            if (c == '"') {
                // Strings are passed whole, so brackets and commas inside them do not count.
                string();
                continue;
            }
            if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                // This bracket closes the enclosing object and stays for the caller. For
                // [1,{"a":2}] the depth goes 1, 2, 1, 0, and the scan stops just after the last
                // bracket.
                if (depth == 0)
                    return;
                if (--depth == 0) {
                    ++m_at;
                    return;
                }
            } else if (c == ',' && depth == 0) {
                return;
            }
            ++m_at;
        }
    }

private:
    QByteArrayView m_text;
    qsizetype m_at = 0;
};

QStringList objectKeys(Scanner &s)
{
    QStringList keys;
    QSet<QString> seen;
    if (s.take('}'))
        return keys;
    while (const auto key = s.string()) {
        if (!seen.contains(*key)) {
            seen.insert(*key);
            keys.append(*key);
        }
        if (!s.take(':'))
            break;
        s.skipValue();
        if (!s.take(','))
            break;
    }
    return keys;
}

} // namespace

QStringList jsonMemberKeyOrder(QByteArrayView text, const QString &member)
{
    Scanner s(text);
    if (!s.take('{'))
        return {};
    while (const auto key = s.string()) {
        if (!s.take(':'))
            return {};
        s.skipSpace();
        // If the value is not an object, take consumes nothing, so skipValue still starts at the
        // value and a later member of that name can match.
        if (*key == member && s.take('{'))
            return objectKeys(s);
        s.skipValue();
        if (!s.take(','))
            break;
    }
    return {};
}

} // namespace kvr
