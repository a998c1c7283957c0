#pragma once

#include <QObject>

class QTimer;

// A timer with the old toolkit's rules: it ticks only while enabled with an interval above 0;
// an interval outside 0..65535 ms is refused and the previous one kept.
class Timer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    static constexpr int MaxInterval = 65535;

    virtual bool enabled() const = 0;
    virtual void setEnabled(bool on) = 0;
    virtual int interval() const = 0;
    virtual bool setInterval(qint64 ms) = 0;  // false when refused

signals:
    void tick();
};

class TimerFactory {
public:
    virtual ~TimerFactory() = default;
    virtual Timer* create(QObject* parent) = 0;
};

class QtTimer : public Timer {
    Q_OBJECT
public:
    explicit QtTimer(QObject* parent = nullptr);
    bool enabled() const override { return m_enabled; }
    void setEnabled(bool on) override;
    int interval() const override { return m_interval; }
    bool setInterval(qint64 ms) override;

private:
    void apply();
    QTimer* m_timer;
    bool m_enabled = true;
    int m_interval = 0;
};

class QtTimerFactory : public TimerFactory {
public:
    Timer* create(QObject* parent) override { return new QtTimer(parent); }
};
