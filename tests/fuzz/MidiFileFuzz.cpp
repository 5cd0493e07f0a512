// Standard MIDI Files given to `kivo render` come from any sequencer. The tool reads them with JUCE's
// reader; this target feeds that reader any bytes and then walks the result the way a renderer does:
// tempo map, every track's note pairs, timestamps in seconds and in sixteenth-note steps.
#include "FuzzCheck.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace
{

/** A timestamp in ticks as a step of the melody grid, saturating instead of overflowing. */
int ticksToSteps (double ticks, int ticksPerQuarter)
{
    const double steps = std::floor (ticks * 4.0 / ticksPerQuarter);
    if (! std::isfinite (steps))
        return 0;
    return (int) std::clamp (steps, -1.0e9, 1.0e9);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    juce::MemoryInputStream in (data, size, false);
    juce::MidiFile file;
    int fileType = 0;
    if (! file.readFrom (in, true, &fileType))
        return 0;

    juce::MidiMessageSequence tempos;
    file.findAllTempoEvents (tempos);
    juce::MidiMessageSequence signatures;
    file.findAllTimeSigEvents (signatures);

    const int ticksPerQuarter = file.getTimeFormat();
    std::int64_t notes = 0;
    for (int t = 0; t < file.getNumTracks(); ++t)
    {
        auto track = *file.getTrack (t);
        track.updateMatchedPairs();
        for (const auto* event : track)
        {
            const auto& message = event->message;
            if (message.isTempoMetaEvent())
                (void) message.getTempoSecondsPerQuarterNote();
            if (message.isTrackNameEvent())
                (void) message.getTextFromTextMetaEvent();
            if (! message.isNoteOn())
                continue;
            // JUCE keeps data bytes as they are in the file: a note number or velocity can come back
            // as 128 to 255. A renderer must skip such notes instead of indexing with them.
            if (message.getNoteNumber() > 127 || message.getVelocity() > 127)
                continue;
            ++notes;
            const double end = event->noteOffObject != nullptr ? event->noteOffObject->message.getTimeStamp()
                                                                : track.getEndTime();
            if (ticksPerQuarter > 0)
                (void) (ticksToSteps (end, ticksPerQuarter) - ticksToSteps (message.getTimeStamp(), ticksPerQuarter));
        }
    }

    file.convertTimestampTicksToSeconds();
    (void) file.getLastTimestamp();
    return notes >= 0 ? 0 : 1;
}
