#pragma once

#include "platform/encodercomponent.h"

#include <QList>
#include <QSet>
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

// "name (n).ext" for a path (program or native): the number goes before the name's last extension.
QString numberedName(const QString& wanted, int n);

// The MP3 paths given out in one batch. No output of a batch may replace another of the same batch:
// a later entry whose MP3 would land on an earlier one (same folder and name, letter case aside, as
// on a FAT or Windows drive) gets "name (2).mp3", then "(3)", and so on.
class OutputNames {
public:
    void clear() { m_taken.clear(); }
    // The path to use for `wanted`, now taken for the rest of the batch.
    QString claim(const QString& wanted);

private:
    QSet<QString> m_taken;  // case-folded
};

// A file that did not end as a clean, complete MP3 under the name it was meant to have.
struct Problem {
    QString source;
    EncodeOutcome outcome;
    QString renamedTo;  // the MP3's path when it had to take a free name
};
// True when the outcome must be reported: failed, stopped by the user, made from an incomplete
// source, or made with a remark (samples that had to be cleaned).
bool mustReport(const EncodeOutcome& outcome);
// Why one file is reported, in Spanish: its reasons joined by "; ".
QString problemReason(const Problem& problem);
// The prompt of the one message box that lists them: every file, those with no MP3 or a short one
// first, in batch order within each kind.
QString problemReport(const QList<Problem>& problems);
// What a batch came to in one line, for a notice seen away from the window: the MP3s made, and the files
// the report names.
QString finishSummary(int made, int problems);

}  // namespace batch
