#include "WavFile.h"

#include "LargePages.h"

#include "kivo/cli/Commands.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace kivo::tool
{

namespace
{

/** Room for the header's chunks, which the writer sizes itself. */
constexpr std::size_t wavHeaderAllowance = 4096;

/** A stream into a byte vector that the caller sized for the whole file: the writer's bytes land where
    they stay, with no growing copies of a long render, and the vector is the result. */
class ByteVectorStream final : public juce::OutputStream
{
public:
    explicit ByteVectorStream (std::vector<std::uint8_t>& destination) : bytes (destination) {}

    void flush() override {}

    bool setPosition (juce::int64 newPosition) override
    {
        if (newPosition < 0 || (std::size_t) newPosition > bytes.size())
            return false;
        position = (std::size_t) newPosition;
        return true;
    }

    juce::int64 getPosition() override { return (juce::int64) position; }

    bool write (const void* data, size_t count) override
    {
        if (position + count > bytes.size())
            bytes.resize (position + count);
        std::memcpy (bytes.data() + position, data, count);
        position += count;
        return true;
    }

private:
    std::vector<std::uint8_t>& bytes;
    std::size_t position = 0;
};

} // namespace

std::vector<std::uint8_t> wavFile (const std::vector<const std::vector<float>*>& channels, double sampleRate)
{
    const std::size_t numSamples = channels.empty() ? 0 : channels.front()->size();
    std::vector<std::uint8_t> bytes;
    bytes.reserve (wavHeaderAllowance + numSamples * channels.size() * (std::size_t) (wavBitDepth / 8));
    preferLargePages (bytes.data(), bytes.capacity());
    {
        juce::WavAudioFormat format;
        auto stream = std::make_unique<ByteVectorStream> (bytes);
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (stream.get(), sampleRate, (unsigned int) channels.size(), wavBitDepth, {}, 0));
        if (writer == nullptr)
            throw ioError ("cannot make a WAV file at " + std::to_string (sampleRate) + " Hz");
        stream.release(); // the writer owns the stream once it was made

        std::vector<const float*> data;
        for (const auto* channel : channels)
            data.push_back (channel->data());
        if (! writer->writeFromFloatArrays (data.data(), (int) data.size(), (int) numSamples))
            throw ioError ("cannot encode a WAV file");
    } // the writer completes the header when it is destroyed
    return bytes;
}

} // namespace kivo::tool
