/*
 * Holds the batch's decisions as functions on plain values: the ticker's pace, the progress
 * counter, the MP3 path of an entry and the closing texts. On each tick the status passes
 * narrowStatus; while it is not negative, progressStep gives the value to show, and nextCount then
 * advances the counter. OutputNames keeps the only state, a set that grows with each claim. An
 * outcome that mustReport picks out becomes a Problem, and problemReport writes a line for each
 * through problemReason.
 */
#include "batch/batchrules.h"

#include "encoder/encodefailure.h"

#include "platform/timer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace batch {

int tickInterval(qint32 startStatus)
{
    const double exact = std::nearbyint(double(startStatus) / 20.0);  // default rounding: halves to even
    // Zero and negative statuses land here as well, so an entry that failed at once, with status
    // -1, still gets the tick that notices it.
    if (exact < 1.0)
        return 1;
    if (exact > Timer::MaxInterval)
        return Timer::MaxInterval;
    return int(exact);
}

qint16 narrowStatus(qint32 status)
{
    // A plain cast would wrap 40000 to -25536, and the ticker takes a negative status as the end
    // of the entry.
    return qint16(std::clamp<qint32>(status, std::numeric_limits<qint16>::min(), std::numeric_limits<qint16>::max()));
}

Step progressStep(qint16 contcuad, float max)
{
    // With max 10, a counter of 11 steps back to 10 and nextCount makes it 11 again, so the bar
    // rests at 10 until the entry ends.
    if (float(contcuad) > max)
        --contcuad;
    return {contcuad, contcuad};
}

qint16 nextCount(qint16 contcuad)
{
    return contcuad < std::numeric_limits<qint16>::max() ? qint16(contcuad + 1) : contcuad;
}

QString numberedName(const QString& wanted, int n)
{
    const qsizetype nameStart = std::max(wanted.lastIndexOf(u'\\'), wanted.lastIndexOf(u'/')) + 1;
    const qsizetype dot = wanted.lastIndexOf(u'.');
    // A dot in a folder name does not count: C:\a.b\canto becomes C:\a.b\canto (2). Nor does a dot
    // that opens the name.
    const qsizetype cut = dot > nameStart ? dot : wanted.size();
    return wanted.left(cut) + QStringLiteral(" (%1)").arg(n) + wanted.mid(cut);
}

QString OutputNames::claim(const QString& wanted)
{
    QString path = wanted;
    // Each try starts from wanted, so the third claim gives "(3)" and not "(2) (3)".
    for (int n = 2; m_taken.contains(path.toCaseFolded()); ++n)
        path = numberedName(wanted, n);
    // Numbered paths are taken too: a later entry that wants "a (2).mp3" itself gets "a (2)
    // (2).mp3".
    m_taken.insert(path.toCaseFolded());
    return path;
}

bool mustReport(const EncodeOutcome& outcome)
{
    switch (outcome.kind) {
    case EncodeOutcome::Kind::Failed:
    case EncodeOutcome::Kind::Incomplete:
    case EncodeOutcome::Kind::Stopped:
        return true;
    case EncodeOutcome::Kind::Compressed:
        return !outcome.reason.isEmpty();
    default:
        return false;
    }
}

QString problemReason(const Problem& p)
{
    QStringList reasons;
    if (p.outcome.kind == EncodeOutcome::Kind::Incomplete)
        reasons << QString::fromUtf8("el archivo WAV está incompleto; el MP3 tiene solo el audio que había");
    // The encoder's own reason wins; the general texts only fill in when it gave none.
    if (!p.outcome.reason.isEmpty())
        reasons << p.outcome.reason;
    else if (p.outcome.kind == EncodeOutcome::Kind::Failed)
        reasons << QString::fromUtf8("no se pudo comprimir");
    else if (p.outcome.kind == EncodeOutcome::Kind::Stopped)
        reasons << encodeFailureText(EncodeFailure::Stopped);
    if (!p.renamedTo.isEmpty())
        reasons << QString::fromUtf8("su MP3 habría reemplazado al de otro archivo del lote; se guardó como %1")
                       .arg(p.renamedTo);
    return reasons.join(QStringLiteral("; "));
}

QString problemReport(const QList<Problem>& problems)
{
    // Files with no MP3, or a short one, before files that only carry a remark.
    const auto rank = [](const Problem& p) {
        switch (p.outcome.kind) {
        case EncodeOutcome::Kind::Failed:
            return 0;
        case EncodeOutcome::Kind::Incomplete:
            return 1;
        case EncodeOutcome::Kind::Stopped:
            return 2;
        default:
            return 3;
        }
    };
    QList<Problem> ordered = problems;
    // The sort must be stable to keep batch order within a rank: remark A, failed B, stopped C,
    // failed D come out as B, D, C, A.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [&rank](const Problem& a, const Problem& b) { return rank(a) < rank(b); });
    QString text = problems.size() == 1
                       ? QString::fromUtf8("Un archivo del lote requiere su atención:\n")
                       : QString::fromUtf8("%1 archivos del lote requieren su atención:\n").arg(problems.size());
    for (const Problem& p : ordered)
        text += QStringLiteral("\n") + p.source + QStringLiteral(": ") + problemReason(p);
    return text;
}

QString finishSummary(int made, int problems)
{
    QString text = made == 0   ? QString::fromUtf8("Ningún archivo comprimido")
                   : made == 1 ? QStringLiteral("1 archivo comprimido")
                               : QStringLiteral("%1 archivos comprimidos").arg(made);
    if (problems > 0)
        text += QStringLiteral(", %1 con problemas").arg(problems);
    return text;
}

}  // namespace batch
