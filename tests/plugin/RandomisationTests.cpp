#include "HostFixture.h"

#include <array>
#include <cmath>
#include <random>
#include <string>

// Hosts offer "randomise all parameters", and users open damaged projects or projects from other
// versions while the transport runs. Whatever arrives, the output must stay finite and within full
// scale, block after block.

namespace
{

constexpr std::array blockSizes { 1, 7, 32, 64, 100, 128, 256, 441, 512, 1000, 1024, 2048 };
constexpr int maxBlockSize = 2048;
constexpr int numBlocks = 3000;
constexpr std::array ownParameters { "Mode", "Category", "Style", "New Sound", "More Like This" };
constexpr std::array drumNotes { 36, 38, 39, 42, 46, 49, 50, 56, 60 };

/** A float field value as a damaged or hand-edited file may hold it. */
std::string wildNumber (std::mt19937& random)
{
    constexpr std::array texts { "nan", "inf", "-inf", "1e38", "-1e38", "1e300", "0", "-1", "3.5", "1e-45", "", "x", "99999999999" };
    return texts[random() % texts.size()];
}

/** The patch text of a saved chunk with a few fields replaced by extreme values, and some unknown or
    duplicated lines. */
juce::String damagedPatchText (const juce::String& patch, std::mt19937& random)
{
    auto lines = juce::StringArray::fromLines (patch);
    lines.removeEmptyStrings();
    for (int i = 0, n = 1 + (int) (random() % 12); i < n && ! lines.isEmpty(); ++i)
    {
        auto& line = lines.getReference ((int) (random() % (unsigned) lines.size()));
        line = line.upToFirstOccurrenceOf ("=", true, false) + juce::String (wildNumber (random));
    }
    if (random() % 2 == 0)
        lines.add ("unknown=" + juce::String (wildNumber (random)));
    if (random() % 3 == 0 && ! lines.isEmpty())
        lines.add (lines[(int) (random() % (unsigned) lines.size())]);
    return lines.joinIntoString ("\n") + "\n";
}

juce::String damagedMelodyText (std::mt19937& random)
{
    juce::String text;
    for (int field = 0; field < 4; ++field)
        text << juce::String (wildNumber (random)) << (random() % 5 == 0 ? "" : "|");
    for (int note = 0, n = (int) (random() % 40); note < n; ++note)
        text << (int) (random() % 200) - 50 << "," << juce::String (wildNumber (random)) << "," << (int) (random() % 300) - 100
             << "," << (int) (random() % 300) - 100 << ";";
    return text;
}

/** A chunk the plug-in might be handed: its own saved state, that state with damaged values, cut
    short or with flipped bytes, or noise behind the right header. */
juce::MemoryBlock randomChunk (const juce::MemoryBlock& saved, std::mt19937& random)
{
    switch (random() % 6)
    {
        case 0:
            return saved;
        case 1:
        case 2:
        {
            auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
            if (xml == nullptr)
                return saved;
            xml->setAttribute ("patch", damagedPatchText (xml->getStringAttribute ("patch"), random));
            if (random() % 2 == 0)
                xml->setAttribute ("melody", damagedMelodyText (random));
            for (const char* name : { "kitSeed", "kitBright", "kitStyle", "kitVer", "kitCode" })
                if (random() % 3 == 0)
                    xml->setAttribute (name, juce::String (wildNumber (random)));
            for (auto* parameter : xml->getChildIterator())
                if (random() % 2 == 0)
                    parameter->setAttribute ("value", juce::String (wildNumber (random)));
            juce::MemoryBlock chunk;
            juce::AudioProcessor::copyXmlToBinary (*xml, chunk);
            return chunk;
        }
        case 3:
            return juce::MemoryBlock (saved.getData(), random() % (saved.getSize() + 1));
        case 4:
        {
            auto chunk = saved;
            for (int i = 0, n = 1 + (int) (random() % 8); i < n && chunk.getSize() > 0; ++i)
                chunk[(int) (random() % chunk.getSize())] = (char) random();
            return chunk;
        }
        default:
        {
            juce::MemoryBlock chunk (1 + random() % 400);
            for (size_t i = 0; i < chunk.getSize(); ++i)
                chunk[(int) i] = (char) random();
            chunk.copyFrom (saved.getData(), 0, (int) std::min<size_t> (8, chunk.getSize()));
            return chunk;
        }
    }
}

} // namespace

/** 48 slots, each a full-scale one-shot at the loudest gain a hit gets (0.99 at velocity 1). */
constexpr float maxDrumPeak = 48.0f;

class RandomisationTest : public HostTest
{
protected:
    void SetUp() override
    {
        host = loadInstance (48000.0, maxBlockSize);
        ASSERT_NE (host, nullptr);
        ASSERT_TRUE (waitFor (*host, [this] { return patchCode (*host).isNotEmpty(); })) << "no first sound";
    }
};

TEST_F (RandomisationTest, RandomParametersAndDamagedStatesWhileNotesPlayKeepTheOutputFiniteAndBounded)
{
    std::mt19937 random (20240611);
    const auto saved = host->getPluginChunk();
    auto& parameters = host->plugin().getParameters();
    ASSERT_FALSE (parameters.isEmpty());

    juce::AudioBuffer<float> block;
    for (int index = 0; index < numBlocks; ++index)
    {
        const auto roll = random() % 1000;
        if (roll < 4)
        {
            // Every parameter at once, the hidden controller parameters included, as a host's
            // "randomise" button does.
            for (auto* parameter : parameters)
                parameter->setValueNotifyingHost (std::uniform_real_distribution<float> (0.0f, 1.0f) (random));
        }
        else if (roll < 60)
        {
            auto* parameter = parameters[(int) (random() % (unsigned) parameters.size())];
            if (random() % 2 == 0) // the plug-in's own, more often
                parameter = host->parameter (ownParameters[random() % ownParameters.size()]);
            ASSERT_NE (parameter, nullptr);
            parameter->setValueNotifyingHost (std::uniform_real_distribution<float> (0.0f, 1.0f) (random));
        }
        else if (roll < 70)
        {
            host->setPluginChunk (randomChunk (saved, random));
        }

        const int size = blockSizes[random() % blockSizes.size()];
        for (int n = (int) (random() % 4); n > 0; --n)
        {
            const int offset = (int) (random() % (unsigned) size);
            const auto velocity = (juce::uint8) (random() % 128);
            switch (random() % 5)
            {
                case 0: host->sendMidi (juce::MidiMessage::noteOn (1, 24 + (int) (random() % 84), velocity), offset); break;
                case 1: host->sendMidi (juce::MidiMessage::noteOff (1, 24 + (int) (random() % 84)), offset); break;
                case 2: host->sendMidi (juce::MidiMessage::noteOn (10, drumNotes[random() % drumNotes.size()], velocity), offset); break;
                case 3: host->sendMidi (juce::MidiMessage::pitchWheel (1, (int) (random() % 16384)), offset); break;
                default: host->sendMidi (juce::MidiMessage::allNotesOff (1 + (int) (random() % 16)), offset); break;
            }
        }

        // The synth stays within full scale, but drum hits add up without a limiter (48 at once are
        // meant to be loud), and a restored chunk may switch the mode before the host's view of the
        // parameter follows: the bound is what 48 full-scale hits can reach. Every sample is finite.
        host->processBlock (block, size);
        const auto peak = peakOrInfinity (block);
        ASSERT_TRUE (std::isfinite (peak)) << "block " << index << " of " << size << " samples";
        ASSERT_LE (peak, maxDrumPeak) << "block " << index << " of " << size << " samples";

        if (index % 50 == 0)
            HeadlessHost::pump (1); // let restored states and new sounds arrive while playing
    }
}
