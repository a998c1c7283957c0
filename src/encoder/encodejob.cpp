#include "encoder/encodejob.h"

#include "encoder/encodefailure.h"
#include "encoder/lameblocks.h"
#include "encoder/lameid3.h"
#include "encoder/mp3check.h"
#include "encoder/pendingfile.h"
#include "encoder/splitencode.h"
#include "encoder/wavsource.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStorageInfo>

#include <lame/lame.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <sys/stat.h>

namespace {

// What the user reads when a file does not make it, or makes it with a remark.
QString remarkCleaned(std::size_t samples)
{
    return QString::fromUtf8("se comprimió, pero %1 muestras no válidas o fuera de rango se cambiaron por silencio "
                             "o por el valor máximo")
        .arg(samples);
}
// LAME gives each sample rate only the bit rates its MPEG version has, and takes the nearest one for any
// other without a word: 192 kbit/s at 22,050 Hz becomes 160.
QString remarkBitRate(int used, int asked, int sampleRate)
{
    return QString::fromUtf8("se comprimió a %1 kbit/s: LAME no admite %2 kbit/s con %3 Hz")
        .arg(used)
        .arg(asked)
        .arg(QLocale(QLocale::Spanish, QLocale::Spain).toString(sampleRate));
}
QString remarkCheckedAgain(const QString& caught)
{
    return QString::fromUtf8("el primer MP3 no pasó la comprobación (%1); se comprimió de nuevo con una sola "
                             "instancia de LAME y el nuevo sí la pasó")
        .arg(caught);
}
QString reasonCheckFailed(const QString& caught)
{
    return QString::fromUtf8("El MP3 no pasó la comprobación, tampoco comprimido de nuevo con una sola instancia de "
                             "LAME: %1")
        .arg(caught);
}

// MP3 bytes are gathered and written in large pieces: a few system calls per minute of audio. Not
// larger: the decode check follows the writes, and what it has left when the file ends is what its
// end costs the file's time (bench_window --check).
constexpr size_t kOutBufferBytes = 256 * 1024;

QString canonicalTarget(const QString& path)
{
    const QFileInfo fi(path);
    if (fi.exists())
        return fi.canonicalFilePath();
    const QString dir = fi.absoluteDir().canonicalPath();
    return dir.isEmpty() ? fi.absoluteFilePath() : dir + QLatin1Char('/') + fi.fileName();
}

// A failed write says "disk full" either through errno or through the space left.
QString writeFailure(int savedErrno, const QString& folder)
{
    if (savedErrno == ENOSPC
#ifdef EDQUOT
        || savedErrno == EDQUOT
#endif
    )
        return encodeFailureText(EncodeFailure::DiskFull);
    const QStorageInfo storage(folder);
    if (storage.isValid() && storage.bytesAvailable() >= 0 && storage.bytesAvailable() < 64 * 1024)
        return encodeFailureText(EncodeFailure::DiskFull);
    return encodeFailureText(EncodeFailure::Unwritable);
}

// Output that grows in memory and goes to the file in large pieces.
class Mp3Sink {
public:
    explicit Mp3Sink(PendingFile& file)
        : m_file(file)
        , m_buffer(kOutBufferBytes)
    {}

    unsigned char* room() { return m_buffer.data() + m_used; }
    int roomSize() const { return int(m_buffer.size() - m_used); }
    void produced(int n) { m_used += size_t(n); }

    // Writes out when the next block might not fit; false when writing fails.
    bool makeRoom() { return roomSize() >= kMaxMp3PerBlock || flush(); }
    bool flush()
    {
        if (m_used == 0)
            return true;
        if (!m_file.write(reinterpret_cast<const char*>(m_buffer.data()), qint64(m_used)))
            return false;
        m_used = 0;
        return true;
    }

private:
    PendingFile& m_file;
    std::vector<unsigned char> m_buffer;
    size_t m_used = 0;
};

// One encoding's result, with what decoding the MP3 back must give.
struct WorkResult : JobResult {
    Mp3Expectation expected;
};

WorkResult fail(const QString& reason)
{
    return {{{EncodeOutcome::Kind::Failed, reason}, 0, 1, true}, {}};
}

WorkResult fail(EncodeFailure failure)
{
    return fail(encodeFailureText(failure));
}

WorkResult stopped()
{
    return {{{EncodeOutcome::Kind::Stopped, encodeFailureText(EncodeFailure::Stopped)}, 0, 1, true}, {}};
}

// Nothing usable was written: the caller encodes the file again in one piece.
WorkResult notJoined()
{
    return {{{EncodeOutcome::Kind::Running, {}}, 0, 1, true}, {}};
}

bool made(const WorkResult& r)
{
    return r.outcome.kind == EncodeOutcome::Kind::Compressed || r.outcome.kind == EncodeOutcome::Kind::Incomplete;
}

WorkResult finished(const WavSource& source, sf_count_t framesRead, std::size_t cleaned, int outChannels, int parts,
                    lame_global_flags* gfp = nullptr)
{
    const double work = double(framesRead) / source.sampleRate() * outChannels;
    QString remark = cleaned ? remarkCleaned(cleaned) : QString();
    Mp3Expectation expected;
    expected.sourceFrames = framesRead;
    expected.sourceRate = source.sampleRate();
    if (gfp) {
        expected.encoderDelay = lame_get_encoder_delay(gfp);
        expected.encoderPadding = lame_get_encoder_padding(gfp);
    }
    const auto kind = source.riff().truncated() ? EncodeOutcome::Kind::Incomplete : EncodeOutcome::Kind::Compressed;
    return {{{kind, remark}, work, parts, true}, expected};
}

// LAME over a source that is open and checked, writing to `out`, still without its final name.
struct Stream {
    LameEncoder::Job& job;
    WavSource& source;
    PendingFile& out;
    const QString& folder;
    LameSetup setup;
    LamePtr lame;
    qint64 streamStart = 0;  // after the ID3 tag

    WorkResult writeFailed() const { return fail(writeFailure(out.savedErrno(), folder)); }
};

LameSetup lameSetup(const LameEncoder::Job& job, const WavSource& source)
{
    LameSetup setup;
    setup.inRate = source.sampleRate();
    setup.outChannels = job.downMixOff && source.channels() >= 2 ? 2 : 1;
    setup.bitRate = job.bitRate;
    setup.original = job.original;
    setup.copyright = job.copyright;
    return setup;
}

// The stream on two instances at once; `inputPath` lets the second read the file too.
WorkResult encodeInParts(Stream& s, const QString& inputPath, const SplitPlan& plan)
{
    // Each instance would measure the loudness of its own part only: the split encoder measures the
    // whole source itself, as one instance would, and LAME's is not needed.
    s.setup.replayGain = false;
    s.lame.reset();  // one instance at a time: each holds about a megabyte
    s.lame = newLame(s.setup);
    if (!s.lame)
        return fail(EncodeFailure::Unencodable);
    LameEncoder::Job& job = s.job;
    const SplitResult split = encodeSplit(s.lame.get(), s.source, inputPath, s.setup, plan, s.out, s.streamStart,
                                          job.stopRequested, [&job] { job.release(1); });
    switch (split.kind) {
    case SplitResult::Kind::Done: {
        if (split.framesRead < s.source.frames())
            return fail(EncodeFailure::Unreadable);
        WorkResult done = finished(s.source, split.framesRead, split.cleanedSamples, s.setup.outChannels, split.parts);
        done.sameAsOne = !split.fillerDiffers;
        return done;
    }
    case SplitResult::Kind::Stopped:
        return stopped();
    case SplitResult::Kind::ReadFailed:
        return fail(EncodeFailure::Unreadable);
    case SplitResult::Kind::EncodeFailed:
        return fail(EncodeFailure::Unencodable);
    case SplitResult::Kind::WriteFailed:
        // Some volumes (FAT through FUSE, some network shares) refuse the second part's write far
        // past the end of the file. One instance writes straight on; a disk that is really full
        // fails there too, and is reported then.
    case SplitResult::Kind::NotJoined:
        break;
    }
    return notJoined();
}

// Every block of the source through LAME; a failure, or nothing once the source is read to its end.
std::optional<WorkResult> encodeBlocks(Stream& s, Mp3Sink& sink, sf_count_t& framesRead)
{
    BlockEncoder encoder(s.lame.get(), s.source, s.setup.outChannels);
    std::vector<float> in(size_t(kBlockFrames) * size_t(s.source.channels()));
    for (;;) {
        if (s.job.stopRequested.load(std::memory_order_relaxed))
            return stopped();
        const sf_count_t got = s.source.read(in.data(), kBlockFrames);
        if (got <= 0)
            return std::nullopt;
        framesRead += got;
        if (!sink.makeRoom())
            return s.writeFailed();
        const int bytes = encoder.encode(in.data(), int(got), sink.room(), sink.roomSize());
        if (bytes < 0)
            return fail(EncodeFailure::Unencodable);
        sink.produced(bytes);
    }
}

// What LAME still holds, then the Info frame; a failure, or nothing once the file is complete.
std::optional<WorkResult> endStream(Stream& s, Mp3Sink& sink)
{
    lame_global_flags* gfp = s.lame.get();
    if (!sink.makeRoom())
        return s.writeFailed();
    const int tail = lame_encode_flush(gfp, sink.room(), sink.roomSize());
    if (tail < 0)
        return fail(EncodeFailure::Unencodable);
    sink.produced(tail);
    if (!sink.flush())
        return s.writeFailed();

    // LAME left room for the Info frame where the audio starts; it is only complete now.
    std::array<unsigned char, 2880> infoFrame{};
    const size_t infoSize = lame_get_lametag_frame(gfp, infoFrame.data(), infoFrame.size());
    if (infoSize > 0 && infoSize <= infoFrame.size()
        && !s.out.writeAt(s.streamStart, reinterpret_cast<const char*>(infoFrame.data()), qint64(infoSize)))
        return s.writeFailed();
    return std::nullopt;
}

// The stream on one instance.
WorkResult encodeWhole(Stream& s)
{
    Mp3Sink sink(s.out);
    sf_count_t framesRead = 0;
    if (std::optional<WorkResult> failed = encodeBlocks(s, sink, framesRead))
        return *failed;
    if (s.job.stopRequested.load())
        return stopped();
    if (s.source.readFailed() || framesRead < s.source.frames())
        return fail(EncodeFailure::Unreadable);
    if (framesRead == 0)
        return fail(EncodeFailure::NoAudio);
    if (std::optional<WorkResult> failed = endStream(s, sink))
        return *failed;
    return finished(s.source, framesRead, s.source.cleanedSamples(), s.setup.outChannels, 1, s.lame.get());
}

// LAME over a source that is open and checked; the MP3 goes to `out`, still without its final name.
// `inputPath` lets a second instance read the file too.
WorkResult encodeStream(LameEncoder::Job& job, WavSource& source, const QString& inputPath, PendingFile& out,
                        const QString& folder, bool mayUseParts, Mp3Check& check)
{
    Stream s{job, source, out, folder, lameSetup(job, source), nullptr};
    s.lame = newLame(s.setup);
    if (!s.lame)
        return fail(EncodeFailure::Unencodable);
    check.compareWith(soundMatchSetup(s.lame.get(), inputPath));

    const QByteArray id3 = buildId3v2Tag(source.riff().tags);
    if (!id3.isEmpty() && !out.write(id3.constData(), id3.size()))
        return s.writeFailed();
    s.streamStart = id3.size();

    // What LAME settled on, read before a split run makes instances of its own with the same settings.
    const int usedRate = lame_get_brate(s.lame.get());
    const int outRate = lame_get_out_samplerate(s.lame.get());
    std::optional<SplitPlan> plan;
    if (mayUseParts)
        plan = planSplit(s.lame.get(), source.frames(), job.instances.load());
    // Counted as two until now (see newJob): on one, the other core goes to the next file at once.
    if (plan)
        job.instancesInUse.store(2);
    else if (job.instancesInUse.load() > 1)
        job.release(1);
    WorkResult result = plan ? encodeInParts(s, inputPath, *plan) : encodeWhole(s);
    job.instancesInUse.store(1);
    if (made(result) && usedRate != s.setup.bitRate) {
        const QString remark = remarkBitRate(usedRate, s.setup.bitRate, outRate);
        result.outcome.reason =
            result.outcome.reason.isEmpty() ? remark : remark + QStringLiteral("; ") + result.outcome.reason;
    }
    return result;
}

// The encodings of one file into pending MP3s, each decoded back as it is written, until one passes
// that check and takes the destination's name.
class FileRun {
public:
    // mayCommit, when given, is asked once the MP3 has passed its check: false leaves the destination alone.
    FileRun(LameEncoder::Job& job, const QString& input, const QString& output, const QString& folder,
            std::function<bool()> mayCommit)
        : m_job(job)
        , m_input(input)
        , m_output(output)
        , m_folder(folder)
        , m_mayCommit(std::move(mayCommit))
    {}

    WorkResult run(WavSource& source)
    {
        WorkResult result = encodeOnce(source, m_job.instances.load() > 1);
        if (result.outcome.kind == EncodeOutcome::Kind::Running) {
            // The parts could not be joined: the same file once more, by one instance, from a fresh start.
            result = encodeAgain();
        }
        if (made(result))
            result = checked(std::move(result));
        if (!made(result))
            return result;
        m_check.reset();
        if (m_job.stopRequested.load() || (m_mayCommit && !m_mayCommit()))
            return stopped();
        errno = 0;
        if (!m_out->commit())
            return fail(writeFailure(m_out->savedErrno(), m_folder));
        return result;
    }

private:
    // One encoding of the file into a new pending MP3, decoded back as it is written.
    WorkResult encodeOnce(WavSource& from, bool mayUseParts)
    {
        m_check.reset();
        m_out = std::make_unique<PendingFile>();
        if (!m_out->open(m_output))
            return fail(EncodeFailure::Unwritable);
        m_check = std::make_unique<Mp3Check>(*m_out);
        m_out->setWriteObserver([c = m_check.get(), &job = m_job](qint64 offset, const char* data, qint64 size) {
            c->written(offset, data, size);
            if (job.writeWatch)
                job.writeWatch(job.stopRequested);
        });
        WorkResult r = encodeStream(m_job, from, m_input, *m_out, m_folder, mayUseParts, *m_check);
        if (m_job.tamper && made(r))
            m_job.tamper(*m_out, m_attempt);
        ++m_attempt;
        return r;
    }

    WorkResult encodeAgain()
    {
        WavSource fresh;
        if (!fresh.open(m_input))
            return fail(fresh.failure());
        return encodeOnce(fresh, false);
    }

    // Nothing replaces the destination before it decodes back whole; what fails the check is made
    // once more by one instance, the simplest way LAME has of writing it.
    WorkResult checked(WorkResult result)
    {
        const QString caught = m_check->finish(result.expected);
        if (caught.isEmpty())
            return result;
        if (m_job.stopRequested.load())
            return stopped();
        result = encodeAgain();
        if (!made(result))
            return result;
        if (const QString second = m_check->finish(result.expected); !second.isEmpty())
            return fail(reasonCheckFailed(second));
        const QString remark = remarkCheckedAgain(caught);
        result.outcome.reason =
            result.outcome.reason.isEmpty() ? remark : result.outcome.reason + QStringLiteral("; ") + remark;
        return result;
    }

    LameEncoder::Job& m_job;
    const QString m_input;
    const QString m_output;
    const QString m_folder;
    const std::function<bool()> m_mayCommit;
    std::unique_ptr<PendingFile> m_out;  // before m_check, which reads it until it goes
    std::unique_ptr<Mp3Check> m_check;
    unsigned m_attempt = 0;
};

// What a file's bytes and the destination's place were when a look-ahead began: any change means the
// work may be stale. The change time moves on every write, whatever the writer does to the others.
struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    bool operator==(const FileStamp& o) const
    {
        return exists == o.exists && device == o.device && inode == o.inode && size == o.size
               && modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec
               && changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
    }
};

FileStamp stampOf(const QString& path)
{
    struct stat st {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {true, st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

struct Stamps {
    FileStamp source;
    FileStamp destination;
    bool operator==(const Stamps&) const = default;
};

Stamps stampsOf(const LameEncoder::Job& job, const PathMapper& toNative)
{
    const auto native = [&](const QString& path) { return toNative ? toNative(path) : path; };
    return {stampOf(native(job.input)), stampOf(native(job.output))};
}

// Blocks a file started ahead until the driver reaches it or drops it; true when it is the file's turn.
bool awaitTurn(LameEncoder::Job& job, double& waitedSeconds)
{
    LameEncoder::Job::Turn& turn = *job.turn;
    const auto began = std::chrono::steady_clock::now();
    std::unique_lock lock(turn.mutex);
    if (turn.verdict == LameEncoder::Job::Turn::Verdict::Waiting)
        job.release(0);  // done with its core until its turn
    turn.changed.wait(
        lock, [&] { return turn.verdict != LameEncoder::Job::Turn::Verdict::Waiting || job.stopRequested.load(); });
    const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - began;
    waitedSeconds += waited.count();
    if (turn.verdict != LameEncoder::Job::Turn::Verdict::Adopted || job.stopRequested.load())
        return false;
    job.instances.store(1);
    return true;
}

JobResult encodeFile(LameEncoder::Job& job, const PathMapper& toNative, SweptFolders& swept,
                     std::function<bool()> mayCommit)
{
    if (job.output.isEmpty())
        return fail(EncodeFailure::NoOutput);
    const QString input = toNative ? toNative(job.input) : job.input;
    const QString output = toNative ? toNative(job.output) : job.output;
    if (input.isEmpty())
        return fail(EncodeFailure::Missing);

    WavSource source;
    if (!source.open(input))
        return fail(source.failure());
    if (output.isEmpty() || QFileInfo(output).isDir())
        return fail(EncodeFailure::Unwritable);
    if (canonicalTarget(output) == QFileInfo(input).canonicalFilePath())
        return fail(EncodeFailure::SameFile);
    if (job.stopRequested.load())
        return stopped();

    const QString folder = QFileInfo(output).absolutePath();
    if (swept.firstVisit(folder)) {
        // Left by a run that crashed or lost power: nobody will ever finish them.
        PendingFile::removeStale(folder);
    }
    FileRun file(job, input, output, folder, std::move(mayCommit));
    return file.run(source);
}

}  // namespace

void LameEncoder::Job::requestStop()
{
    stopRequested.store(true);
    if (turn) {
        // Under the lock, so that a worker about to wait for its turn cannot miss it.
        std::lock_guard lock(turn->mutex);
        turn->changed.notify_all();
    }
}

void LameEncoder::Job::adopt()
{
    if (!turn)
        return;
    std::lock_guard lock(turn->mutex);
    turn->verdict = Turn::Verdict::Adopted;
    // Counted before the worker wakes, so that no file is started on the instance it goes on with.
    instancesInUse.store(1);
    turn->changed.notify_all();
}

void LameEncoder::Job::drop()
{
    if (turn) {
        std::lock_guard lock(turn->mutex);
        turn->verdict = Turn::Verdict::Dropped;
    }
    requestStop();
}

bool SweptFolders::firstVisit(const QString& folder)
{
    std::lock_guard lock(m_mutex);
    if (m_folders.contains(folder))
        return false;
    m_folders.insert(folder);
    return true;
}

JobResult runJob(LameEncoder::Job& job, const PathMapper& toNative, SweptFolders& swept)
{
    if (!job.turn)
        return encodeFile(job, toNative, swept, {});

    // Ahead of its turn: whatever happens to the file, nothing reaches its destination before the turn.
    const Stamps before = stampsOf(job, toNative);
    double waited = 0;
    bool adopted = false;
    bool current = false;
    JobResult result = encodeFile(job, toNative, swept, [&] {
        adopted = awaitTurn(job, waited);
        current = adopted && stampsOf(job, toNative) == before;
        return current;
    });
    if (!current) {
        // Changed on disk meanwhile, or failed before its turn (the cause may be gone by then): the
        // file is encoded afresh at its turn, as if nothing had been done ahead.
        if (!adopted)
            adopted = awaitTurn(job, waited);
        result = adopted ? encodeFile(job, toNative, swept, {}) : JobResult(stopped());
    }
    result.waitedSeconds = waited;
    result.fromAhead = current;
    return result;
}
