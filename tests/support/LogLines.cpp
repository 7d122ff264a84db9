#include "LogLines.h"

#include <QMutexLocker>

#include <algorithm>

namespace {

// One lock for all captures: it guards the chain of them and their lines,
// which the program's threads fill while the test reads them.
QMutex chainMutex;
LogLines *innermost = nullptr;
// The handler in place before the outermost capture, for lines that reach
// ours just as the last capture ends.
QtMessageHandler beforeAll = nullptr;

} // namespace

LogLines::LogLines(const QString &needle, bool fromNeedle, const QByteArray &category)
    : m_needle(needle), m_fromNeedle(fromNeedle), m_category(category)
{
    const QMutexLocker locked(&chainMutex);
    m_outer = innermost;
    innermost = this;
    m_previous = qInstallMessageHandler(&LogLines::handle);
    if (!m_outer)
        beforeAll = m_previous;
}

LogLines::~LogLines()
{
    const QMutexLocker locked(&chainMutex);
    // Captures end in the reverse order of their making (they are scoped).
    Q_ASSERT(innermost == this);
    innermost = m_outer;
    qInstallMessageHandler(m_previous);
}

void LogLines::handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    QtMessageHandler onward = nullptr;
    {
        const QMutexLocker locked(&chainMutex);
        onward = beforeAll;
        for (LogLines *capture = innermost; capture; capture = capture->m_outer) {
            if (!capture->m_category.isEmpty() && capture->m_category != context.category)
                continue;
            const qsizetype at = capture->m_needle.isEmpty() ? 0 : text.indexOf(capture->m_needle);
            if (at >= 0)
                capture->m_lines.append(capture->m_fromNeedle ? text.mid(at) : text);
        }
    }
    if (onward)
        onward(type, context, text);
}

QStringList LogLines::lines() const
{
    const QMutexLocker locked(&chainMutex);
    return m_lines;
}

QStringList LogLines::take()
{
    const QMutexLocker locked(&chainMutex);
    return std::exchange(m_lines, {});
}

qsizetype LogLines::count(const QRegularExpression &pattern) const
{
    const QMutexLocker locked(&chainMutex);
    return std::count_if(m_lines.cbegin(), m_lines.cend(), [&](const QString &line) { return line.contains(pattern); });
}
