#pragma once

#include <QString>

#include <optional>
#include <utility>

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
    // What failed, then why on a line of its own (either may be empty).
    static Result failure(const QString &what, const QString &reason)
    {
        return failure(joinLines(what, reason));
    }

    bool ok() const { return m_ok; }
    explicit operator bool() const { return m_ok; }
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
    // A failure only: a ResultOf that worked holds its value.
    ResultOf(Result failed) : m_result(std::move(failed)) { Q_ASSERT(!m_result.ok()); }

    static ResultOf failure(QString reason) { return ResultOf(Result::failure(std::move(reason))); }

    bool ok() const { return m_result.ok(); }
    explicit operator bool() const { return ok(); }
    const QString &errorString() const { return m_result.errorString(); }
    operator const Result &() const { return m_result; }

    // The value, or `fallback` after a failure.
    T value_or(T fallback) const { return m_value ? *m_value : fallback; }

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

// The reason for the last failure of an object whose operations return
// bool, or a ResultOf for what gives a value, and keep the reason for
// errorString() as well: the shared file, the session, the sort and the
// backups, whose callers look at the reason after a chain of steps.
class HeldReason
{
public:
    // Empty after success, where the operation says so.
    QString errorString() const { return m_error; }

protected:
    // Keeps what failed, then why on a line of its own, and returns false.
    bool fail(const QString &what, const QString &reason = QString())
    {
        m_error = joinLines(what, reason);
        return false;
    }
    // fail() for an operation that returns a Result or a ResultOf.
    Result failure(const QString &what, const QString &reason = QString())
    {
        fail(what, reason);
        return Result::failure(m_error);
    }
    void clearError() { m_error.clear(); }

private:
    QString m_error;
};
