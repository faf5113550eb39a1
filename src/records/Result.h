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
