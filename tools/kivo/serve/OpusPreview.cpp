/*
 * Encodes one or two float channels into an in-memory Ogg Opus file with libopusenc. The encoder's
 * write callback appends each page to a byte vector, samples are fed in interleaved chunks of one
 * second at 48 kHz, and draining flushes what is left. If creating the comments or the encoder, or
 * any write or the drain, fails, the result is empty.
 */
#include "OpusPreview.h"

#include <opusenc.h>

#include <algorithm>
#include <memory>

namespace kivo::tool
{

namespace
{

/** The encoder hands its pages to these, and they go into memory. */
int appendPage (void* bytes, const unsigned char* page, opus_int32 length)
{
    auto& file = *static_cast<std::vector<std::uint8_t>*> (bytes);
    // Returning 0 tells libopusenc that the page was written.
    file.insert (file.end(), page, page + length);
    return 0;
}

int closeFile (void*)
{
    return 0;
}

/** Frames handed to the encoder at a time: a second keeps the interleaved copy small. */
constexpr std::size_t chunkFrames = 48000;

} // namespace

std::vector<std::uint8_t> opusFile (const std::vector<float>& left, const std::vector<float>& right, double sampleRate)
{
    std::vector<std::uint8_t> file;
    // An empty right channel means mono. In stereo, right is read at every index of left, so it
    // must be at least as long.
    const bool stereo = ! right.empty();
    const std::unique_ptr<OggOpusComments, decltype (&ope_comments_destroy)> comments (ope_comments_create(), ope_comments_destroy);
    if (comments == nullptr)
        return {};
    OpusEncCallbacks callbacks { appendPage, closeFile };
    int error = OPE_OK;
    // Mapping family 0 covers one or two channels, which is all this function gives the encoder.
    const std::unique_ptr<OggOpusEnc, decltype (&ope_encoder_destroy)> encoder (
        ope_encoder_create_callbacks (&callbacks, &file, comments.get(), (opus_int32) sampleRate, stereo ? 2 : 1, 0, &error),
        ope_encoder_destroy);
    if (encoder == nullptr || error != OPE_OK)
        return {};
    ope_encoder_ctl (encoder.get(), OPUS_SET_BITRATE (previewOpusBitrate));
    std::vector<float> interleaved;
    for (std::size_t start = 0; start < left.size(); start += chunkFrames)
    {
        // The last chunk takes what is left: 100000 frames give chunks of 48000, 48000 and 4000.
        const auto frames = std::min (chunkFrames, left.size() - start);
        interleaved.clear();
        for (std::size_t i = start; i < start + frames; ++i)
        {
            // Stereo samples go in as L R L R, while the count passed to the encoder is frames per
            // channel, not samples.
            interleaved.push_back (left[i]);
            if (stereo)
                interleaved.push_back (right[i]);
        }
        if (ope_encoder_write_float (encoder.get(), interleaved.data(), (int) frames) != OPE_OK)
            return {};
    }
    // Draining encodes the buffered tail and ends the stream; the bytes form a complete file only
    // after it succeeds.
    if (ope_encoder_drain (encoder.get()) != OPE_OK)
        return {};
    return file;
}

} // namespace kivo::tool
