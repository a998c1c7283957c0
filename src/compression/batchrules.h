#pragma once

#include "platform/encodercomponent.h"

#include <QList>
#include <QString>
#include <QtGlobal>

// The arithmetic of the batch driver, kept apart from the window so it can be checked on its own.
namespace batch {

// Ticker interval for a start status S: S / 20 ms rounded half to even (50 -> 2, 70 -> 4), but never
// 0 — a timer at 0 ms never ticks, and the batch would hang — and never above the timer's limit.
int tickInterval(qint32 startStatus);

// The ticker reads the status as a 16-bit value; a status beyond that range keeps its sign.
qint16 narrowStatus(qint32 status);

// The progress value the ticker shows for a non-negative status, and the counter it leaves.
struct Step {
    qint16 value;
    qint16 contcuad;
};
Step progressStep(qint16 contcuad, float max);
// The counter after any tick: +1, held at the 16-bit limit instead of wrapping.
qint16 nextCount(qint16 contcuad);

// A file that did not end as a clean, complete MP3.
struct Problem {
    QString source;
    EncodeOutcome outcome;
};
// True when the outcome must be reported: failed, or made from an incomplete source. A file the
// user stopped is not a failure.
bool mustReport(const EncodeOutcome& outcome);
// The prompt of the one message box that lists them; at most `shown` files are named.
QString problemReport(const QList<Problem>& problems, int shown = 15);

}  // namespace batch
