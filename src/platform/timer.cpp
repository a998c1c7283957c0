#include "platform/timer.h"

#include <QTimer>

QtTimer::QtTimer(QObject* parent)
    : Timer(parent)
    , m_timer(new QTimer(this))
{
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &Timer::tick);
}

void QtTimer::setEnabled(bool on)
{
    m_enabled = on;
    apply();
}

bool QtTimer::setInterval(qint64 ms)
{
    if (ms < 0 || ms > MaxInterval)
        return false;
    m_interval = int(ms);
    apply();
    return true;
}

void QtTimer::apply()
{
    // A QTimer with interval 0 would fire on every pass of the event loop; here 0 means silence.
    // Setting the interval again restarts the count, as the old toolkit did.
    if (m_enabled && m_interval > 0)
        m_timer->start(m_interval);
    else
        m_timer->stop();
}
