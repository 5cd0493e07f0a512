// Inputs the state chunk fuzz target found, kept as regular tests at the level a host sees them.
#include "HostFixture.h"

#include "patterns/DrumKit.h"

#include <cmath>
#include <string_view>
#include <vector>

class StateChunkFuzzRegression : public HostTest
{
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        ASSERT_TRUE (waitFor (*host, [this] { return stateAttribute (*host, "kitSeed").isNotEmpty(); })) << "no first kit";
    }
};

// A chunk's kit brightness was used as read: "nan", "inf" or a value far outside a user's range made a
// kit of non-finite samples, and Drums mode played them. Such a value falls back or is limited.
TEST_F (StateChunkFuzzRegression, DamagedKitBrightnessStillGivesAFiniteKit)
{
    const auto saved = host->getPluginChunk();
    const juce::StringArray brightnesses { "nan", "inf", "-inf", "-1e30", "-5" };
    for (int i = 0; i < brightnesses.size(); ++i)
    {
        const auto& brightness = brightnesses[i];
        // A seed of its own per case tells when this restore has arrived.
        const auto seed = juce::String::toHexString ((juce::int64) (0x5eed0 + i));
        auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
        ASSERT_NE (xml, nullptr);
        xml->setAttribute ("kitBright", brightness);
        xml->setAttribute ("kitSeed", seed);
        juce::MemoryBlock chunk;
        juce::AudioProcessor::copyXmlToBinary (*xml, chunk);
        host->setPluginChunk (chunk);
        ASSERT_TRUE (waitFor (*host, [&] { return stateAttribute (*host, "kitSeed") == seed; })) << brightness;

        const auto restored = stateAttribute (*host, "kitBright").getDoubleValue();
        EXPECT_TRUE (std::isfinite (restored) && std::abs (restored) <= 0.7) << brightness << " restored as " << restored;

        host->setChoice ("Mode", 1);
        juce::AudioBuffer<float> out;
        for (int note = 36; note < 52; ++note)
            host->sendMidi (juce::MidiMessage::noteOn (10, note, (juce::uint8) 120), note - 36);
        host->process (48000, &out);
        EXPECT_TRUE (std::isfinite (peakOrInfinity (out))) << brightness; // sixteen hits may add up beyond full scale
        host->setChoice ("Mode", 0);
    }
}

// Text with bytes that are no UTF-8 (0xff, a lead byte cut short at the end) made the framework's
// decoding read and write past its buffers (a report in the sanitizer build). Such a chunk is no
// saved state: it changes nothing.
TEST_F (StateChunkFuzzRegression, ChunksWithInvalidUtf8ChangeNothing)
{
    const auto patch = stateAttribute (*host, "patch");
    const auto saved = host->getPluginChunk();
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    const auto text = xml->toString (juce::XmlElement::TextFormat().singleLine());
    const auto half = (int) text.getNumBytesAsUTF8() / 2;

    for (const std::string_view bad : { "\xff\xff\xff\xff\xff\xff\xff\xff", "\xf0", "\xe2\x82", "\xc3" })
        for (const bool atTheEnd : { false, true })
        {
            juce::MemoryOutputStream body;
            body.write (text.toRawUTF8(), (size_t) (atTheEnd ? (int) text.getNumBytesAsUTF8() : half));
            body.write (bad.data(), bad.size());
            if (! atTheEnd)
                body.write (text.toRawUTF8() + half, text.getNumBytesAsUTF8() - (size_t) half);

            juce::MemoryBlock chunk;
            juce::MemoryOutputStream out (chunk, false);
            out.writeInt (0x21324356);
            out.writeInt ((int) body.getDataSize());
            out.write (body.getData(), body.getDataSize()); // no terminating zero
            out.flush();
            host->setPluginChunk (chunk);
        }

    host->process (4800);
    HeadlessHost::pump (50);
    EXPECT_EQ (stateAttribute (*host, "patch"), patch);
}

// Valid UTF-8 was not enough: the framework's XML parser steps over the end of its text when a
// hexadecimal character reference is cut short there, in text content or in an attribute, and reads
// past its buffer (a report in the sanitizer build, a read of foreign memory elsewhere). Such text is
// no saved state: it changes nothing, and the framework's parser never sees it.
TEST_F (StateChunkFuzzRegression, TextEndingInsideACharacterReferenceChangesNothing)
{
    const auto container = [] (std::string_view text)
    {
        juce::MemoryBlock chunk;
        juce::MemoryOutputStream out (chunk, false);
        out.writeInt (0x21324356);
        out.writeInt ((int) text.size());
        out.write (text.data(), text.size());
        out.writeByte (0);
        out.flush();
        return chunk;
    };

    // The input the fuzzer found, minimised: the text ends in "&#x" at the first zero byte.
    const std::string_view found ("VC2!\x18\0\0\0<xh pch=\"c;\"><e\"val&#x\0\0|/", 34);
    std::vector<juce::MemoryBlock> chunks { juce::MemoryBlock (found.data(), found.size()) };
    for (const std::string_view text : {
             "<KivoSynth patch=\"code=x&#10;\">&#x",
             "<KivoSynth patch=\"code=x&#10;\">&#x4",
             "<KivoSynth patch=\"code=x&#10;\"><PARAM id=\"mode\" value=\"1\"/>&#x4142434",
             "<KivoSynth patch=\"code=x&#x",
             "<KivoSynth patch=\"code=x&#10;\" melody=\"&#x41",
         })
        chunks.push_back (container (text));

    const auto patch = stateAttribute (*host, "patch");
    for (const auto& chunk : chunks)
        host->setPluginChunk (chunk);
    host->process (4800);
    HeadlessHost::pump (50);
    EXPECT_EQ (stateAttribute (*host, "patch"), patch);
}

// Saved numbers were read with the framework's text-to-number functions: a kit brightness with a long
// exponent overflowed an int inside them (undefined behaviour, a report in the sanitizer build), and
// integers beyond an int wrapped around, so a kit style of 4294967297 restored as 1. A number beyond
// its range now reads as the nearest value there is; a brightness no double holds falls back as nan does.
TEST_F (StateChunkFuzzRegression, NumbersBeyondTheirRangeReadAsTheNearestValue)
{
    const auto saved = host->getPluginChunk();
    int restores = 0;
    const auto restoreWith = [&] (const char* attribute, const char* text)
    {
        // A seed of its own per restore tells when it has arrived.
        const auto seed = juce::String::toHexString ((juce::int64) (0x5eed0 + ++restores));
        auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
        xml->setAttribute (attribute, text);
        xml->setAttribute ("kitSeed", seed);
        juce::MemoryBlock chunk;
        juce::AudioProcessor::copyXmlToBinary (*xml, chunk);
        host->setPluginChunk (chunk);
        EXPECT_TRUE (waitFor (*host, [&] { return stateAttribute (*host, "kitSeed") == seed; })) << attribute << "=" << text;
        return stateAttribute (*host, attribute).getDoubleValue();
    };

    struct Case
    {
        const char* attribute;
        const char* text;
        double restored;
    };
    const Case cases[] {
        { "kitStyle", "4294967297", 3 },
        { "kitStyle", "-99999999999", 0 },
        { "kitVer", "99999999999", kivo::currentKitVersion },
        { "kitVer", "4294967298", kivo::currentKitVersion },
        { "kitBright", "-0E04857132956385612", 0 },
        { "kitBright", "1e-99999999999", restoreWith ("kitBright", "nan") },
        { "kitBright", "1e99999999999", restoreWith ("kitBright", "nan") },
    };
    for (const auto& c : cases)
        EXPECT_EQ (restoreWith (c.attribute, c.text), c.restored) << c.attribute << "=" << c.text;
}

// The framework's VST3 wrapper ends every chunk with a tail of its own: private data, their size in
// 8 bytes, then the word "JUCEPrivateData". It trusted that size: a damaged one sent it reading far
// outside the chunk, and the host crashed before the plug-in saw a byte. A chunk whose tail does not
// fit inside it is damaged: it changes nothing, and the host goes on.
TEST_F (StateChunkFuzzRegression, AChunkWhoseFrameworkTailDoesNotFitChangesNothing)
{
    const auto patch = stateAttribute (*host, "patch");
    const auto saved = host->getPluginChunk();
    constexpr std::string_view tailWord ("JUCEPrivateData");
    const auto sizeField = saved.getSize() - tailWord.size() - sizeof (juce::uint64);
    ASSERT_GT (saved.getSize(), tailWord.size() + sizeof (juce::uint64));
    ASSERT_EQ (std::string_view (static_cast<const char*> (saved.getData()) + sizeField + 8, tailWord.size()), tailWord);

    const juce::uint64 chunkSize = saved.getSize();
    const juce::uint64 sizes[] {
        chunkSize,                   // just beyond the start
        chunkSize - 30,              // leaves no room for the eight bytes before the private data
        juce::uint64 (1) << 56,      // one flipped high byte
        0xffffff00ull,               // wraps to a size past the end of the chunk
        0x7fffffffull,
        ~juce::uint64 (0),
    };
    for (const auto size : sizes)
    {
        auto chunk = saved;
        for (size_t byte = 0; byte < sizeof (size); ++byte) // little-endian, as the wrapper writes it
            chunk[sizeField + byte] = (char) (size >> (8 * byte));
        host->setPluginChunk (chunk);
        juce::AudioBuffer<float> out;
        host->sendMidi (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        host->process (4800, &out);
        host->sendMidi (juce::MidiMessage::noteOff (1, 60), 0);
        EXPECT_TRUE (std::isfinite (peakOrInfinity (out))) << "size field " << size;
        EXPECT_EQ (stateAttribute (*host, "patch"), patch) << "size field " << size;
    }
}
