#pragma once

#include <QString>

#include <optional>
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

// What something that can fail returns when it also gives a value: the
// value (value(), or * and ->) after success, or the Japanese reason for
// the user in errorString(). Converts to a plain Result for a caller that
// only needs to know whether it worked.
template <typename T>
class ResultOf
{
public:
    ResultOf(T value) : m_value(std::move(value)) {}
    ResultOf(Result failed) : m_result(std::move(failed)) {}

    static ResultOf failure(QString reason) { return ResultOf(Result::failure(std::move(reason))); }

    bool ok() const { return m_result.ok(); }
    const QString &errorString() const { return m_result.errorString(); }
    operator const Result &() const { return m_result; }

    // Only after success.
    T &value() { return *m_value; }
    const T &value() const { return *m_value; }
    T &operator*() { return *m_value; }
    const T &operator*() const { return *m_value; }
    T *operator->() { return &*m_value; }
    const T *operator->() const { return &*m_value; }

private:
    Result m_result;
    std::optional<T> m_value;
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
