// The hostile WAV corpus and the figures of its run through travolen-lote (see corpus.sh, which drives it):
//   bench_corpus lista                 the files and what each is for
//   bench_corpus escribir CARPETA      writes them, and lista.tsv beside them
//   bench_corpus informe CARPETA       the figures of a run corpus.sh left in CARPETA
// A run compresses each file mono and stereo, with one instance and with two; the report counts crashes,
// hangs, what was compressed and what refused, groups the refusals by their reason (each must be Spanish
// and say something), and, for each file compressed by both one and two instances, whether the two MP3s
// decode alike (libmpg123, sample by sample) and whether they are the same bytes.
#include "corpuswavs.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <mpg123.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

void say(const QString& text)
{
    // The text goes out as UTF-8 bytes whatever the locale, so the accents and the «» around the
    // reasons survive when the output is sent to a file.
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

int list()
{
    for (const CorpusWav& w : corpusWavs())
        say(QStringLiteral("%1\t%2").arg(w.name, w.purpose));
    return 0;
}

// Returns 2 when the folder or the index cannot be made, 1 when at least one WAV failed, 0
// otherwise. One failed file does not stop the rest. report() looks for the index in the wav
// subfolder of its own folder, so that subfolder is what has to be given here.
int write(const QString& folder)
{
    if (!QDir().mkpath(folder))
        return 2;
    // Opened before any WAV is written and truncated, so a list left by an earlier corpus does not
    // mix with this one.
    QFile index(folder + QStringLiteral("/lista.tsv"));
    if (!index.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 2;
    int failed = 0;
    for (const CorpusWav& w : corpusWavs()) {
        if (!w.write(folder + u'/' + w.name)) {
            say(QStringLiteral("could not write %1 (%2)").arg(w.name, w.purpose));
            ++failed;
        }
        // Name, tab, purpose, newline: report() cuts each line at its first tab to get the name
        // back, so a name must not hold a tab.
        index.write(QStringLiteral("%1\t%2\n").arg(w.name, w.purpose).toUtf8());
    }
    say(QStringLiteral("%1 files in %2").arg(corpusWavs().size()).arg(folder));
    return failed == 0 ? 0 : 1;
}

// One decoded MP3. An empty error means the decoder reached the end; with an error, samples holds
// whatever was decoded before it. The channels are interleaved, so one second of 44.1 kHz stereo
// is 88200 samples.
struct Pcm {
    QString error;
    long rate = 0;
    int channels = 0;
    std::vector<float> samples;
};

// Decoded as players decode it: libmpg123 with its gapless trimming of the encoder's delay and padding.
Pcm decodeMp3(const QString& path)
{
    Pcm pcm;
    mpg123_handle* h = mpg123_new(nullptr, nullptr);
    if (!h) {
        pcm.error = QStringLiteral("mpg123_new failed");
        return pcm;
    }
    // Set before the file is opened, so that the output is float from the first block; the cast of
    // the read buffer to float below depends on it.
    mpg123_param(h, MPG123_ADD_FLAGS, MPG123_FORCE_FLOAT | MPG123_QUIET, 0.0);
    if (mpg123_open(h, QFile::encodeName(path).constData()) != MPG123_OK) {
        // The message is copied before the handle is deleted, because mpg123_strerror reads the
        // error from the handle.
        pcm.error = QString::fromUtf8(mpg123_strerror(h));
        mpg123_delete(h);
        return pcm;
    }
    int encoding = 0;
    mpg123_getformat(h, &pcm.rate, &pcm.channels, &encoding);
    // 65536 bytes, room for 16384 float samples in each read.
    std::vector<unsigned char> buffer(1 << 16);
    for (;;) {
        size_t got = 0;
        const int r = mpg123_read(h, buffer.data(), buffer.size(), &got);
        const float* f = reinterpret_cast<const float*>(buffer.data());
        // Appended before the return code is looked at: a read can hand over samples together with
        // a code other than MPG123_OK, and they would be lost otherwise. got counts bytes, hence
        // the division.
        pcm.samples.insert(pcm.samples.end(), f, f + got / sizeof(float));
        // A format notice is not an error. The rate and channels are taken again and reading goes
        // on, so the values kept are those of the last format announced.
        if (r == MPG123_NEW_FORMAT) {
            mpg123_getformat(h, &pcm.rate, &pcm.channels, &encoding);
            continue;
        }
        if (r == MPG123_DONE)
            break;
        if (r != MPG123_OK) {
            pcm.error = QString::fromUtf8(mpg123_strerror(h));
            break;
        }
    }
    mpg123_close(h);
    mpg123_delete(h);
    return pcm;
}

QByteArray readFile(const QString& path)
{
    // A file that cannot be opened and an empty one give the same empty array; the callers treat
    // both as nothing there.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Spanish and saying something: words of Spanish and none of the English a library's message would bring.
bool spanishReason(const QString& reason)
{
    // One of these words anywhere rejects the reason, even among Spanish ones. "error" is also a
    // Spanish word, so it is listed only with its colon, the way an English message would start.
    static const QSet<QString> english{
        QStringLiteral("the"),         QStringLiteral("of"),         QStringLiteral("is"),
        QStringLiteral("not"),         QStringLiteral("file"),       QStringLiteral("cannot"),
        QStringLiteral("unsupported"), QStringLiteral("invalid"),    QStringLiteral("format"),
        QStringLiteral("header"),      QStringLiteral("chunk"),      QStringLiteral("data"),
        QStringLiteral("failed"),      QStringLiteral("bad"),        QStringLiteral("unknown"),
        QStringLiteral("recognised"),  QStringLiteral("recognized"), QStringLiteral("internal"),
        QStringLiteral("unspecified"), QStringLiteral("supported"),  QStringLiteral("error:"),
        QStringLiteral("could"),       QStringLiteral("read"),       QStringLiteral("write"),
        QStringLiteral("too"),         QStringLiteral("short"),      QStringLiteral("end")};
    static const QSet<QString> spanish{QStringLiteral("el"),  QStringLiteral("la"),     QStringLiteral("los"),
                                       QStringLiteral("las"), QStringLiteral("de"),     QStringLiteral("no"),
                                       QStringLiteral("se"),  QStringLiteral("es"),     QStringLiteral("un"),
                                       QStringLiteral("una"), QStringLiteral("del"),    QStringLiteral("que"),
                                       QStringLiteral("en"),  QStringLiteral("archivo")};
    // Splits on whatever is neither a letter nor a colon; the colon stays so that "error:" can
    // match. "El archivo no es un WAV" gives el, archivo, no, es, un, wav and passes; "WAV 24"
    // leaves just wav, which is in neither list, and fails for want of a Spanish word.
    static const QRegularExpression separators(QStringLiteral("[^\\p{L}:]+"));
    const QStringList words = reason.toLower().split(separators, Qt::SkipEmptyParts);
    bool anySpanish = false;
    for (const QString& w : words) {
        if (english.contains(w))
            return false;
        anySpanish = anySpanish || spanish.contains(w);
    }
    return anySpanish;
}

// What one run of the program on one file left behind. present stays false when no exit code was
// found, and the other fields then keep their defaults.
struct Run {
    bool present = false;
    int exitCode = -1;
    QString result;  // hecho, incompleto, rechazado; empty when the program left no line
    QString reason;
    int instances = 0;
    QString stderrText;
    QString mp3;  // the MP3 it made
};

// Returns 2 without an index, 1 when there is something to look into, 0 when the run was
// faultless. It gathers all counts and faults first, a file and mode at a time, and prints them at
// the end.
int report(const QString& folder)
{
    const QByteArray index = readFile(folder + QStringLiteral("/wav/lista.tsv"));
    if (index.isEmpty()) {
        say(QStringLiteral("no %1/wav/lista.tsv").arg(folder));
        return 2;
    }
    QStringList names;
    for (const QByteArray& line : index.split('\n'))
        if (!line.isEmpty())
            names << QString::fromUtf8(line.left(line.indexOf('\t')));

    // Mode and count joined name the folder of a run under runs: mono1, mono2, estereo1, estereo2.
    // They must stay equal to the folder names the run was stored under.
    const QStringList modes{QStringLiteral("mono"), QStringLiteral("estereo")};
    const QStringList counts{QStringLiteral("1"), QStringLiteral("2")};
    int runs = 0, crashes = 0, hangs = 0, sanitizer = 0, noLine = 0, missing = 0;
    QMap<QString, int> results;
    QMap<QString, QStringList> reasons;  // reason -> runs
    QStringList badReasons, faults;
    int pairs = 0, pairsSplit = 0, alike = 0, alikeSplit = 0, identical = 0, identicalSplit = 0;
    int madeOnlyOne = 0;
    QStringList pairFaults;
    // Reads the .rc, .err and .json of one run. chopped(4) drops the ".wav", so a listed name must
    // have at least four characters. The .rc file decides whether the run took place; a missing
    // .json merely leaves result empty.
    const auto runOf = [&](const QString& name, const QString& config) {
        Run r;
        const QString base = QStringLiteral("%1/runs/%2/%3").arg(folder, config, name.chopped(4));
        const QByteArray rc = readFile(base + QStringLiteral(".rc")).trimmed();
        if (rc.isEmpty())
            return r;
        r.present = true;
        r.exitCode = rc.toInt();
        r.stderrText = QString::fromUtf8(readFile(base + QStringLiteral(".err")));
        const QByteArray json = readFile(base + QStringLiteral(".json")).trimmed();
        // Just the first line is parsed. Empty or broken JSON gives an empty object, so result and
        // output come out empty and instances 0.
        const QJsonObject o = QJsonDocument::fromJson(json.split('\n').value(0)).object();
        r.result = o.value(QStringLiteral("result")).toString();
        r.reason = o.value(QStringLiteral("reason")).toString();
        r.instances = o.value(QStringLiteral("instances")).toInt();
        const QString output = o.value(QStringLiteral("output")).toString();
        if (!output.isEmpty())
            r.mp3 = QDir(folder + QStringLiteral("/wav")).absoluteFilePath(output);
        return r;
    };
    for (const QString& name : std::as_const(names)) {
        for (const QString& mode : modes) {
            Run pair[2];
            for (int k = 0; k < 2; ++k) {
                const QString config = mode + counts[k];
                Run& r = pair[k];
                r = runOf(name, config);
                const QString label = QStringLiteral("%1 %2").arg(name, config);
                if (!r.present) {
                    ++missing;
                    faults << label + QStringLiteral(": not run");
                    continue;
                }
                ++runs;
                // timeout exits with 124, and 137 is 128 + 9, a SIGKILL. This has to come before
                // the test for crashes, which would otherwise take 137 for one.
                if (r.exitCode == 124 || r.exitCode == 137) {
                    ++hangs;
                    faults << label + QStringLiteral(": hang (killed by timeout)");
                } else if (r.exitCode > 128) {
                    // A shell reports death by a signal as 128 plus its number: 139 is signal 11,
                    // a segmentation fault.
                    ++crashes;
                    faults << label + QStringLiteral(": crash, signal %1").arg(r.exitCode - 128);
                }
                // Looked for apart from the exit code, since an undefined-behaviour report can be
                // printed by a program that then carries on. Its lines say "runtime error:" and
                // need not name the sanitizer.
                if (r.stderrText.contains(QStringLiteral("Sanitizer"))
                    || r.stderrText.contains(QStringLiteral("runtime error:"))) {
                    ++sanitizer;
                    faults << label + QStringLiteral(": sanitizer report");
                }
                if (r.result.isEmpty()) {
                    ++noLine;
                    // An exit code above 128 already has its entry as a crash or a hang.
                    if (r.exitCode <= 128)
                        faults << label + QStringLiteral(": no report line (exit %1)").arg(r.exitCode);
                    continue;
                }
                ++results[r.result];
                // The exit code and the report line must agree: 0 goes with hecho, 1 with any
                // other result.
                const bool expectedExit =
                    (r.result == u"hecho" && r.exitCode == 0) || (r.result != u"hecho" && r.exitCode == 1);
                if (!expectedExit)
                    faults << label + QStringLiteral(": %1 with exit %2").arg(r.result).arg(r.exitCode);
                if (r.result != u"hecho") {
                    reasons[r.reason] << label;
                    if (r.reason.trimmed().isEmpty() || !spanishReason(r.reason))
                        badReasons << QStringLiteral("%1: «%2»").arg(label, r.reason);
                }
                if (!r.mp3.isEmpty() && !QFile::exists(r.mp3))
                    faults << label + QStringLiteral(": its MP3 %1 is not there").arg(r.mp3);
            }
            // Goes by the MP3 named in the report line, not by the file on disk, whose absence was
            // noted above.
            const bool made0 = !pair[0].mp3.isEmpty(), made1 = !pair[1].mp3.isEmpty();
            if (made0 != made1) {
                ++madeOnlyOne;
                pairFaults << QStringLiteral("%1 %2: made by %3 only")
                                  .arg(name, mode,
                                       made0 ? QStringLiteral("one instance") : QStringLiteral("two instances"));
            }
            if (!made0 || !made1)
                continue;
            ++pairs;
            // The second run was allowed two instances but may report fewer; such a pair is
            // compared too, yet says nothing about joining the parts, so split pairs are counted
            // separately.
            const bool split = pair[1].instances >= 2;
            pairsSplit += split ? 1 : 0;
            const QByteArray a = readFile(pair[0].mp3), b = readFile(pair[1].mp3);
            // The emptiness test keeps two unreadable files from counting as identical.
            if (!a.isEmpty() && a == b) {
                ++identical;
                identicalSplit += split ? 1 : 0;
            }
            const Pcm da = decodeMp3(pair[0].mp3), db = decodeMp3(pair[1].mp3);
            // The sizes are compared before memcmp, which would otherwise read past the shorter
            // one. The comparison is bit for bit, with no tolerance.
            const bool same =
                da.error.isEmpty() && db.error.isEmpty() && da.rate == db.rate && da.channels == db.channels
                && da.samples.size() == db.samples.size()
                && std::memcmp(da.samples.data(), db.samples.data(), da.samples.size() * sizeof(float)) == 0;
            if (same) {
                ++alike;
                alikeSplit += split ? 1 : 0;
                continue;
            }
            // Taken over the common length: with 1000 and 1200 samples the first 1000 are
            // compared, so a difference of 0 here can still mean that one is longer.
            double worst = 0;
            for (size_t i = 0; i < std::min(da.samples.size(), db.samples.size()); ++i)
                worst = std::max(worst, double(std::fabs(da.samples[i] - db.samples[i])));
            pairFaults << QStringLiteral("%1 %2 (%3 instances): decode differs: %4 vs %5 samples, %6 vs %7 Hz, "
                                         "%8 vs %9 channels, largest difference %10%11")
                              .arg(name, mode)
                              .arg(pair[1].instances)
                              .arg(da.samples.size())
                              .arg(db.samples.size())
                              .arg(da.rate)
                              .arg(db.rate)
                              .arg(da.channels)
                              .arg(db.channels)
                              .arg(worst)
                              .arg(da.error.isEmpty() && db.error.isEmpty()
                                       ? QString()
                                       : QStringLiteral(" (mpg123: %1 / %2)").arg(da.error, db.error));
        }
    }

    // Each file counts for four runs when none is missing: 50 files make 200.
    say(QStringLiteral("%1 files, %2 runs (mono and stereo, one and two instances)").arg(names.size()).arg(runs));
    say(QStringLiteral("crashes %1, hangs %2, sanitizer reports %3, runs without a report line %4, not run %5")
            .arg(crashes)
            .arg(hangs)
            .arg(sanitizer)
            .arg(noLine)
            .arg(missing));
    QStringList kinds;
    for (auto it = results.cbegin(); it != results.cend(); ++it)
        kinds << QStringLiteral("%1 %2").arg(it.key()).arg(it.value());
    say(QStringLiteral("results: %1").arg(kinds.join(QStringLiteral(", "))));
    say(QStringLiteral("reasons (runs with each):"));
    // A label is "name config", so the part before the first space is the file. One file can give
    // the same reason in up to four runs; it is listed once, while the count in front remains that
    // of the runs.
    for (auto it = reasons.cbegin(); it != reasons.cend(); ++it) {
        QStringList files;
        for (const QString& label : it.value())
            files << label.section(u' ', 0, 0);
        files.removeDuplicates();
        say(QStringLiteral("  %1 x «%2»: %3").arg(it.value().size()).arg(it.key(), files.join(QStringLiteral(" "))));
    }
    say(QStringLiteral("reasons not Spanish or empty: %1").arg(badReasons.size()));
    for (const QString& b : std::as_const(badReasons))
        say(QStringLiteral("  ") + b);
    say(QStringLiteral("pairs made by both one and two instances: %1 (%2 of them split by the two-instance run); "
                       "decoding alike %3 (%4 split); byte-identical %5 (%6 split); made by only one side %7")
            .arg(pairs)
            .arg(pairsSplit)
            .arg(alike)
            .arg(alikeSplit)
            .arg(identical)
            .arg(identicalSplit)
            .arg(madeOnlyOne));
    for (const QString& f : std::as_const(pairFaults))
        say(QStringLiteral("  ") + f);
    say(QStringLiteral("faults: %1").arg(faults.size()));
    for (const QString& f : std::as_const(faults))
        say(QStringLiteral("  ") + f);
    // Runs without a line need no term of their own, as each left a fault or counts as a crash or
    // hang. MP3s that differ in bytes but decode alike do not spoil the result.
    const bool clean =
        crashes + hangs + sanitizer + missing == 0 && faults.isEmpty() && badReasons.isEmpty() && pairFaults.isEmpty();
    return clean ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    // Held as a QByteArray so that == compares the text and not the pointers. A command that lacks
    // its folder falls through to the usage message and exit code 2.
    const QByteArray command = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (command == "lista")
        return list();
    if (command == "escribir" && argc > 2)
        return write(QString::fromLocal8Bit(argv[2]));
    if (command == "informe" && argc > 2)
        return report(QString::fromLocal8Bit(argv[2]));
    std::fprintf(stderr, "usage: %s lista | escribir FOLDER | informe FOLDER\n", argv[0]);
    return 2;
}
