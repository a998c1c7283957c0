#include "encoder/splitplan.h"

#include <QTest>

// The shape LAME gives a stream at this sample rate and constant bit rate, taken as it is (no
// resampling): MPEG-1 from 32 kHz up, MPEG-2 and 2.5 below, with 576 samples of encoder delay.
static SplitShape shape(long long rate, int kbps, int channels)
{
    SplitShape s;
    s.inRate = rate;
    s.outRate = rate;
    s.mpeg1 = rate >= 32000;
    s.frameSamples = s.mpeg1 ? 1152 : 576;
    s.channels = channels;
    s.mono = channels == 1;
    s.kbps = kbps;
    s.encoderDelay = 576;
    return s;
}

Q_DECLARE_METATYPE(SplitShape)

class TestSplitPlan : public QObject {
    Q_OBJECT

private slots:
    // Expected plans worked out by hand: the stream has ceil((frames + 576 + 529) / spf) frames, the
    // second instance starts at the multiple of the padding period nearest half of them plus 20,
    // and the bytes before it are whole padding periods.
    void plan_data()
    {
        QTest::addColumn<SplitShape>("shape");
        QTest::addColumn<long long>("sourceFrames");
        QTest::addColumn<unsigned>("cores");
        QTest::addColumn<bool>("splits");
        QTest::addColumn<qulonglong>("secondFrom");
        QTest::addColumn<long long>("secondInputFrom");
        QTest::addColumn<long long>("bytesBefore");

        // 44.1 kHz at 128 kbit/s: 417.96 bytes a frame, the padding repeats every 49 frames (20480 bytes).
        // 2298 frames; half plus 20 is 1169, nearest multiple of 49 is 1176.
        QTest::newRow("44100 Hz 128 kbit/s stereo, a minute")
            << shape(44100, 128, 2) << 2646000LL << 2u << true << qulonglong(1176) << 1176LL * 1152 << 24LL * 20480;
        QTest::newRow("one core never splits")
            << shape(44100, 128, 2) << 2646000LL << 1u << false << qulonglong(0) << 0LL << 0LL;
        QTest::newRow("nothing to encode") << shape(44100, 128, 2) << 0LL << 2u << false << qulonglong(0) << 0LL << 0LL;
        // 8 s of one channel is the least worth a second instance: 308 frames, second from 196 of them.
        QTest::newRow("44100 Hz mono, exactly 8 s")
            << shape(44100, 128, 1) << 352800LL << 2u << true << qulonglong(196) << 196LL * 1152 << 4LL * 20480;
        QTest::newRow("44100 Hz mono, a sample short of 8 s")
            << shape(44100, 128, 1) << 352799LL << 2u << false << qulonglong(0) << 0LL << 0LL;
        // 4 s of stereo pays too, but 155 frames leave the second instance only 57 after frame 98.
        QTest::newRow("44100 Hz stereo, 4 s: too short to agree")
            << shape(44100, 128, 2) << 176400LL << 2u << false << qulonglong(0) << 0LL << 0LL;
        // 48 kHz at 128 kbit/s: 384 bytes, no padding. 239 frames leave exactly 100 after frame 139;
        // one source frame less makes 238 frames and 99.
        QTest::newRow("48000 Hz, 100 frames left for the second")
            << shape(48000, 128, 2) << 273072LL << 2u << true << qulonglong(139) << 139LL * 1152 << 139LL * 384;
        QTest::newRow("48000 Hz, 99 frames left for the second")
            << shape(48000, 128, 2) << 273071LL << 2u << false << qulonglong(0) << 0LL << 0LL;
        // The Info frame needs 4 + side information + 160 bytes: 196 in MPEG-1 stereo, 181 in mono.
        // 56 kbit/s at 44.1 kHz is 182 bytes (padding every 7 frames, 1280 bytes).
        QTest::newRow("44100 Hz 56 kbit/s mono holds the Info frame")
            << shape(44100, 56, 1) << 2646000LL << 2u << true << qulonglong(1169) << 1169LL * 1152 << 167LL * 1280;
        QTest::newRow("44100 Hz 56 kbit/s stereo does not")
            << shape(44100, 56, 2) << 2646000LL << 2u << false << qulonglong(0) << 0LL << 0LL;
        // 32 kHz: 48 kbit/s is 216 bytes, 40 kbit/s 180, a byte short even for mono.
        QTest::newRow("32000 Hz 48 kbit/s stereo")
            << shape(32000, 48, 2) << 1920000LL << 2u << true << qulonglong(854) << 854LL * 1152 << 854LL * 216;
        QTest::newRow("32000 Hz 40 kbit/s mono")
            << shape(32000, 40, 1) << 1920000LL << 2u << false << qulonglong(0) << 0LL << 0LL;
        // MPEG-2: 576 samples and half the bytes a frame, and 17 bytes of stereo side information (181
        // needed). 56 kbit/s at 22.05 kHz is 182 bytes, padding every 7 frames; at 24 kHz it is 168.
        QTest::newRow("22050 Hz 56 kbit/s stereo")
            << shape(22050, 56, 2) << 1323000LL << 2u << true << qulonglong(1169) << 1169LL * 576 << 167LL * 1280;
        QTest::newRow("24000 Hz 56 kbit/s stereo")
            << shape(24000, 56, 2) << 1440000LL << 2u << false << qulonglong(0) << 0LL << 0LL;
        // MPEG-2.5 at 11.025 kHz, 32 kbit/s: 208.98 bytes, padding every 49 frames (10240 bytes); 1151
        // frames, half plus 20 is 595, nearest multiple of 49 is 588.
        QTest::newRow("11025 Hz 32 kbit/s stereo")
            << shape(11025, 32, 2) << 661500LL << 2u << true << qulonglong(588) << 588LL * 576 << 12LL * 10240;
        // A source LAME resamples is never split.
        SplitShape resampled = shape(48000, 128, 2);
        resampled.inRate = 44100;
        QTest::newRow("resampled") << resampled << 2646000LL << 2u << false << qulonglong(0) << 0LL << 0LL;
        // The padding must repeat within half the frames kept to compare. No rate LAME writes comes
        // near that, so two made-up ones: 256 * 157 Hz repeats every 157 frames (72000 bytes), 256 *
        // 161 Hz every 161. 2095 frames: half plus 20 is 1067, nearest multiple of 157 is 1099.
        QTest::newRow("padding period 157")
            << shape(40192, 128, 2) << 2411520LL << 2u << true << qulonglong(1099) << 1099LL * 1152 << 7LL * 72000;
        QTest::newRow("padding period 161")
            << shape(41216, 128, 2) << 2472960LL << 2u << false << qulonglong(0) << 0LL << 0LL;
    }
    void plan()
    {
        QFETCH(SplitShape, shape);
        QFETCH(long long, sourceFrames);
        QFETCH(unsigned, cores);
        QFETCH(bool, splits);
        const std::optional<SplitPlan> plan = planSplit(shape, sourceFrames, cores);
        QCOMPARE(plan.has_value(), splits);
        if (!plan)
            return;
        QTEST(qulonglong(plan->secondFrom), "secondFrom");
        QTEST(plan->secondInputFrom, "secondInputFrom");
        QTEST(plan->bytesBefore, "bytesBefore");
    }
};

QTEST_GUILESS_MAIN(TestSplitPlan)
#include "tst_splitplan.moc"
