#pragma once

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <atomic>
#include <cstring>

// Keeps the messages logged under one category while it lives; every message
// still goes on to the handler installed before it, so the test's output shows
// them as the program's standard error would.
class LogRecorder
{
public:
    explicit LogRecorder(const char *category) : m_category(category)
    {
        s_current.store(this);
        m_previous = qInstallMessageHandler(&LogRecorder::handle);
    }
    ~LogRecorder()
    {
        qInstallMessageHandler(m_previous);
        s_current.store(nullptr);
    }
    LogRecorder(const LogRecorder &) = delete;
    LogRecorder &operator=(const LogRecorder &) = delete;

    // The texts logged at `type` under the category, in order.
    QStringList texts(QtMsgType type) const
    {
        QMutexLocker lock(&m_mutex);
        QStringList out;
        for (const auto &[t, text] : m_entries)
            if (t == type)
                out.append(text);
        return out;
    }
    // Everything logged under the category, at any level.
    qsizetype count() const
    {
        QMutexLocker lock(&m_mutex);
        return m_entries.size();
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        LogRecorder *self = s_current.load();
        if (!self)
            return;
        if (context.category && std::strcmp(context.category, self->m_category) == 0) {
            QMutexLocker lock(&self->m_mutex);
            self->m_entries.append({type, text});
        }
        if (self->m_previous)
            self->m_previous(type, context, text);
    }

    inline static std::atomic<LogRecorder *> s_current = nullptr;
    const char *m_category;
    QtMessageHandler m_previous = nullptr;
    mutable QMutex m_mutex;
    QList<QPair<QtMsgType, QString>> m_entries;
};
