/*
 * Sets up LAME instances and feeds them blocks of float samples in the MP3's channel layout. Mono
 * input, and stereo kept as stereo, go straight to LAME; anything else is first mixed into buffers
 * the BlockEncoder owns. encode() and measure() take the same branches, so the meter gets the
 * samples LAME gets, and both overwrite those buffers, so one BlockEncoder serves one thread at a
 * time.
 */
#include "encoder/lameblocks.h"

#include "encoder/radiogain.h"

LamePtr newLame(const LameSetup& setup)
{
    LamePtr lame(lame_init());
    if (!lame)
        return lame;
    lame_global_flags* gfp = lame.get();
    lame_set_in_samplerate(gfp, setup.inRate);
    // The output's count, not the source's: BlockEncoder mixes before LAME sees a sample.
    lame_set_num_channels(gfp, setup.outChannels);
    lame_set_mode(gfp, setup.outChannels == 1 ? MONO : JOINT_STEREO);
    lame_set_VBR(gfp, vbr_off);
    lame_set_brate(gfp, setup.bitRate);
    lame_set_copyright(gfp, setup.copyright ? 1 : 0);
    lame_set_original(gfp, setup.original ? 1 : 0);
    lame_set_bWriteVbrTag(gfp, 1);                           // the Info frame tells decoders the exact length
    lame_set_write_id3tag_automatic(gfp, 0);                 // the ID3 tag is ours, written before the first frame
    lame_set_findReplayGain(gfp, setup.replayGain ? 1 : 0);  // as the lame tool does by default
    // LAME works out its inner state from the settings here, so the setters must come before. On
    // refusal reset() closes the instance and the caller gets null.
    if (lame_init_params(gfp) < 0)
        lame.reset();
    return lame;
}

BlockEncoder::BlockEncoder(lame_global_flags* lame, const WavSource& source, int outChannels)
    : m_lame(lame)
    , m_inChannels(source.channels())
    , m_outChannels(outChannels)
{
    if (m_inChannels > 2)
        m_weights = source.mixWeights();
    // Buffers exist only where mix() runs, and limit it to kBlockFrames a call: six channels to
    // stereo need both, stereo to mono only the left.
    if (m_inChannels > 1 && !(m_inChannels == 2 && m_outChannels == 2)) {
        m_left.resize(kBlockFrames);
        m_right.resize(m_outChannels == 2 ? kBlockFrames : 0);
    }
}

void BlockEncoder::mix(const float* in, int n)
{
    const float* frame = in;
    for (int i = 0; i < n; ++i, frame += m_inChannels) {
        float l = 0;
        float r = 0;
        if (m_inChannels == 2) {
            l = frame[0];
            r = frame[1];
        } else {
            for (int c = 0; c < m_inChannels; ++c) {
                l += frame[c] * m_weights[size_t(c)].left;
                r += frame[c] * m_weights[size_t(c)].right;
            }
        }
        if (m_outChannels == 2) {
            m_left[size_t(i)] = l;
            m_right[size_t(i)] = r;
        } else {
            // Half the sum, so two sides at 1.0 stay at 1.0 instead of reaching 2.0.
            m_left[size_t(i)] = 0.5f * (l + r);
        }
    }
}

int BlockEncoder::encode(const float* in, int n, unsigned char* out, int outSize)
{
    if (m_inChannels == 2 && m_outChannels == 2)
        return lame_encode_buffer_interleaved_ieee_float(m_lame, in, n, out, outSize);
    if (m_inChannels == 1)
        return lame_encode_buffer_ieee_float(m_lame, in, in, n, out, outSize);
    mix(in, n);
    return lame_encode_buffer_ieee_float(m_lame, m_left.data(), m_outChannels == 2 ? m_right.data() : m_left.data(), n,
                                         out, outSize);
}

void BlockEncoder::measure(RadioGainMeter& meter, const float* in, int n)
{
    // Step 2 walks one side of the interleaved pairs; the mixed buffers below hold one side each
    // and need step 1.
    if (m_inChannels == 2 && m_outChannels == 2)
        return meter.addCall(in, in + 1, 2, n);
    if (m_inChannels == 1)
        return meter.addCall(in, nullptr, 1, n);
    mix(in, n);
    meter.addCall(m_left.data(), m_outChannels == 2 ? m_right.data() : nullptr, 1, n);
}
