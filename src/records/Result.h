#pragma once

#include <QString>

#include <utility>

// What a free function that can fail returns, where an object would hold
// the reason in its own errorString(): ok(), or the Japanese reason for the
// user, naming the file, in errorString().
class Result
{
public:
    // Success.
    Result() = default;

    static Result failure(QString reason)
    {
        Result r;
        r.m_ok = false;
        r.m_error = std::move(reason);
        return r;
    }

    bool ok() const { return m_ok; }
    // Empty after success.
    const QString &errorString() const { return m_error; }

private:
    bool m_ok = true;
    QString m_error;
};

// The two texts on separate lines, either of which may be empty: a reason
// put together from what failed, why, and what that left behind.
inline QString joinLines(const QString &first, const QString &second)
{
    if (first.isEmpty())
        return second;
    if (second.isEmpty())
        return first;
    return first + QLatin1Char('\n') + second;
}
