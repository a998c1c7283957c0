/*
 * Holds the batch's number rules and the wording of its problem report as functions that keep no
 * state between calls. The ticker's counter goes through progressStep to be shown and through
 * nextCount to advance, while mustReport picks the outcomes that problemReport can then list.
 */
#include "compression/batchrules.h"

#include "platform/timer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace batch {

int tickInterval(qint32 startStatus)
{
    const double exact = std::nearbyint(double(startStatus) / 20.0);  // default rounding: halves to even
    // A status of 9 gives 0.45, which rounds to 0 and is raised to 1; negative statuses end here
    // too.
    if (exact < 1.0)
        return 1;
    if (exact > Timer::MaxInterval)
        return Timer::MaxInterval;
    return int(exact);
}

qint16 narrowStatus(qint32 status)
{
    // 40000 becomes 32767, where a plain cast would wrap it to a negative number.
    return qint16(std::clamp<qint32>(status, std::numeric_limits<qint16>::min(), std::numeric_limits<qint16>::max()));
}

Step progressStep(qint16 contcuad, float max)
{
    // With a maximum of 100, a counter of 101 steps back to 100; nextCount then makes it 101
    // again, so the bar rests at its end.
    if (float(contcuad) > max)
        --contcuad;
    return {contcuad, contcuad};
}

qint16 nextCount(qint16 contcuad)
{
    return contcuad < std::numeric_limits<qint16>::max() ? qint16(contcuad + 1) : contcuad;
}

bool mustReport(const EncodeOutcome& outcome)
{
    return outcome.kind == EncodeOutcome::Kind::Failed || outcome.kind == EncodeOutcome::Kind::Incomplete;
}

QString problemReport(const QList<Problem>& problems, int shown)
{
    QString text = problems.size() == 1
        ? QString::fromUtf8("Un archivo no se comprimió correctamente:\n")
        : QString::fromUtf8("%1 archivos no se comprimieron correctamente:\n").arg(problems.size());
    for (int i = 0; i < problems.size() && i < shown; ++i) {
        const Problem& p = problems.at(i);
        QString reason = p.outcome.reason;
        // This must come before the general fallback, which would say that no MP3 could be made.
        if (p.outcome.kind == EncodeOutcome::Kind::Incomplete && reason.isEmpty())
            reason = QString::fromUtf8("el archivo WAV está incompleto; el MP3 tiene solo el audio que había");
        if (reason.isEmpty())
            reason = QString::fromUtf8("no se pudo comprimir");
        text += QStringLiteral("\n") + p.source + QStringLiteral(": ") + reason;
    }
    // With 18 problems and 15 shown, the last line speaks of 3 more.
    if (problems.size() > shown)
        text += QString::fromUtf8("\n\n... y %1 más.").arg(problems.size() - shown);
    return text;
}

}  // namespace batch
