// The Undo history travels in the saved state. These tests read and write chunks directly, the way the
// processor does, so that every damaged variant can be tried without a host.
#include "StateChunk.h"

#include "patterns/MelodyText.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

namespace
{

// The one key that builds every step's kit and that each read below is given, so the kits written
// and the kits read back come from the same key.
const auto key = kivo::UserKey::fromString ("history");

// Bpm, note and kit all follow style, so two steps differ in more than their code; for style 1 the
// bpm is 121 and the single note is {1, 2, 61, 100}.
kivo::SoundHistory::Step step (const char* code, int style)
{
    kivo::SoundHistory::Step s;
    s.patch.code = code;
    s.patch.style = style;
    s.melody.bpm = 120.0f + (float) style;
    s.melody.notes.push_back ({ style, 2, 60 + style, 100 });
    s.kit = kivo::newKitValues (key, code, style);
    return s;
}

// The current sound is always "CURRENT00" with style 1 and the parameter tree is empty, so only
// the history argument differs between chunks; nullptr writes no history.
juce::MemoryBlock chunkWith (const kivo::SoundHistory* history)
{
    const auto current = step ("CURRENT00", 1);
    kivo::SoundMaterial material;
    material.sound.melody = current.melody;
    material.sound.kit = current.kit;
    juce::MemoryBlock chunk;
    writeStateChunk (juce::ValueTree ("KivoSynth"), current.patch, &material, chunk, history);
    return chunk;
}

// Round-trips the chunk through XML so a case can damage one element or attribute; the chunk must
// parse, since the result is dereferenced unchecked.
juce::MemoryBlock edited (const juce::MemoryBlock& chunk, const std::function<void (juce::XmlElement&)>& edit)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
    edit (*xml);
    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary (*xml, result);
    return result;
}

TEST (StateHistory, TheHistoryComesBackStepForStepWithItsPosition)
{
    kivo::SoundHistory history;
    for (const auto* code : { "FIRST0000", "SECOND000", "THIRD0000" })
        history.commit (step (code, (int) std::string_view (code).size() % 4));
    // Moving off the last step checks that a position other than the end survives the round trip.
    history.undo();

    const auto chunk = chunkWith (&history);
    const auto restored = readStateChunk (chunk.getData(), (int) chunk.getSize(), key);
    ASSERT_TRUE (restored);
    EXPECT_EQ (restored->history, history.all());
    EXPECT_EQ (restored->historyPosition, 1u);
    // The parameters' tree is restored without the history in it.
    EXPECT_FALSE (restored->tree.getChildWithName ("HISTORY").isValid());
    EXPECT_EQ (restored->patch.code, "CURRENT00");
}

TEST (StateHistory, StatesWithoutOrWithDamagedHistoryStillRestore)
{
    kivo::SoundHistory history;
    history.commit (step ("FIRST0000", 0));
    history.commit (step ("SECOND000", 2));
    const auto chunk = chunkWith (&history);

    struct Case
    {
        const char* name;
        std::function<void (juce::XmlElement&)> edit;
        std::vector<std::string> codes;
        std::size_t position;
    };
    // Each case lists the codes expected to remain and the position; a missing or negative
    // position is expected to read as 2 with two steps, and a step without patch, or of another
    // tag, is dropped while the other stays.
    const Case cases[] = {
        { "saved before histories", [] (juce::XmlElement& xml) { xml.deleteAllChildElementsWithTagName ("HISTORY"); }, {}, 0 },
        { "position missing", [] (juce::XmlElement& xml) { xml.getChildByName ("HISTORY")->removeAttribute ("current"); },
          { "FIRST0000", "SECOND000" }, 2 },
        { "position damaged", [] (juce::XmlElement& xml) { xml.getChildByName ("HISTORY")->setAttribute ("current", "-7"); },
          { "FIRST0000", "SECOND000" }, 2 },
        { "a step without patch", [] (juce::XmlElement& xml) { xml.getChildByName ("HISTORY")->getChildElement (0)->removeAttribute ("patch"); },
          { "SECOND000" }, 1 },
        { "an element of another kind", [] (juce::XmlElement& xml) { xml.getChildByName ("HISTORY")->getChildElement (1)->setTagName ("OTHER"); },
          { "FIRST0000" }, 1 },
    };
    for (const auto& c : cases)
    {
        const auto damaged = edited (chunk, c.edit);
        const auto restored = readStateChunk (damaged.getData(), (int) damaged.getSize(), key);
        ASSERT_TRUE (restored) << c.name;
        std::vector<std::string> codes;
        for (const auto& s : restored->history)
            codes.push_back (s.patch.code);
        EXPECT_EQ (codes, c.codes) << c.name;
        // With no steps left the position is not compared, so the first case's 0 is never checked.
        if (! c.codes.empty())
            EXPECT_EQ (restored->historyPosition, c.position) << c.name;
        EXPECT_EQ (restored->patch.code, "CURRENT00") << c.name;
    }
}

TEST (StateHistory, AChunkWithoutHistoryIsWrittenAsBefore)
{
    kivo::SoundHistory empty;
    // A null history and an empty one must write identical bytes, and with no HISTORY element the
    // root has no children, as before.
    EXPECT_EQ (chunkWith (nullptr), chunkWith (&empty));
    const auto chunk = chunkWith (nullptr);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
    EXPECT_EQ (xml->getNumChildElements(), 0);
}

} // namespace
