/*
 * Encodes float channels into an in-memory WAV file through JUCE and returns its bytes. A writer
 * is made over a memory stream, fed every channel's samples in one call, then destroyed so the
 * header is completed before the bytes are copied out. A writer that cannot be made or cannot
 * encode becomes an I/O failure for `run` to report.
 */
#include "WavFile.h"

#include "Commands.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace kivo::tool
{

std::vector<std::uint8_t> wavFile (const std::vector<const std::vector<float>*>& channels, double sampleRate)
{
    juce::MemoryBlock block;
    {
        juce::WavAudioFormat format;
        // The stream starts the block afresh rather than appending to whatever it held.
        auto* stream = new juce::MemoryOutputStream (block, false);
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (stream, sampleRate, (unsigned int) channels.size(), wavBitDepth, {}, 0));
        if (writer == nullptr)
        {
            delete stream; // the writer takes the stream only when it was made
            throw ioError ("cannot make a WAV file at " + std::to_string (sampleRate) + " Hz");
        }

        std::vector<const float*> data;
        for (const auto* channel : channels)
            data.push_back (channel->data());
        // The first channel's length sets the sample count for all; no channels writes a file with
        // no samples.
        const int numSamples = channels.empty() ? 0 : (int) channels.front()->size();
        if (! writer->writeFromFloatArrays (data.data(), (int) data.size(), numSamples))
            throw ioError ("cannot encode a WAV file");
    } // the writer completes the header when it is destroyed

    // Read only after the scope closes, or the header would be incomplete.
    const auto* bytes = static_cast<const std::uint8_t*> (block.getData());
    return { bytes, bytes + block.getSize() };
}

} // namespace kivo::tool
