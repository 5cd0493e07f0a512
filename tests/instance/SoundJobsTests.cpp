// One instance's sounds without a host: presses become sounds in the order they were made, Undo walks
// back through them, a restored state spends no code, and every sound reaches the library as it was
// made.

#include "InstanceFixture.h"

#include "instance/Presses.h"
#include "library/SoundLibrary.h"
#include "sound/Companion.h"
#include "sound/Loudness.h"

namespace kivo::test
{
namespace
{

using SoundJobsTest = InstanceFixture;

// The code a fresh instance gets for a given counter, made from the fixture's fixed key. Tests can
// then name the code a sound should have without reading it back.
std::string codeOf (std::int64_t counter)
{
    return SoundGenerator (InstanceFixture::testIdentity().identity.key).makeCode ((std::uint64_t) counter);
}

// A move to on and back to off, so the next press on the same switch counts again.
void press (PressSwitches& switches, Press which)
{
    switches.moved (which, true, false);
    switches.moved (which, false, false);
}

TEST_F (SoundJobsTest, PressesBecomeSoundsInOrderAndUndoAndRedoWalkThroughThem)
{
    auto& jobs = start();
    PressSwitches switches;
    const PressSettings synth;
    for (int n = 0; n < 3; ++n)
        press (switches, Press::newSound);
    // Three new sounds spend counters 0, 1 and 2; the Undo then steps back to counter 1.
    takePresses (switches, jobs, synth);
    press (switches, Press::undo);
    takePresses (switches, jobs, synth);
    // Jobs run on another thread, so patch() is only read after they finish.
    waitForJobs();
    EXPECT_EQ (jobs.patch().code, codeOf (1)) << "three codes taken in order, one step back";
    EXPECT_EQ (jobs.history().all().size(), 3u);

    // From counter 1, the first Undo reaches counter 0 and the second finds nothing before it.
    press (switches, Press::undo);
    press (switches, Press::undo);
    takePresses (switches, jobs, synth);
    waitForJobs();
    EXPECT_EQ (jobs.patch().code, codeOf (0)) << "Undo stops at the first sound";

    press (switches, Press::redo);
    takePresses (switches, jobs, synth);
    // Counters 0 to 2 are spent, so the new sound takes 3. It replaces the step for counter 2,
    // leaving steps 0, 1 and 3.
    press (switches, Press::newSound);
    takePresses (switches, jobs, synth);
    waitForJobs();
    EXPECT_EQ (jobs.patch().code, codeOf (3)) << "a new sound after Undo takes the next code";
    EXPECT_EQ (jobs.history().all().size(), 3u) << "and replaces the steps ahead of it";
}

TEST_F (SoundJobsTest, MoreLikeThisKeepsTheCompanionAndIsRecordedWithItsOwnReading)
{
    auto& jobs = start();
    // The first sound spends counter 0, so the variation below takes counter 1.
    jobs.newSound (0, 0, false);
    waitForJobs();
    const auto base = jobs.material();
    ASSERT_NE (base, nullptr);
    jobs.moreLikeThis();
    waitForJobs();
    const auto varied = jobs.material();
    ASSERT_NE (varied, base);

    EXPECT_EQ (varied->sound.patch.code, codeOf (1));
    EXPECT_EQ (varied->sound.melody, base->sound.melody) << "the melody under the player's fingers stays";
    EXPECT_EQ (varied->sound.kit, base->sound.kit);
    EXPECT_EQ (varied->sound.groove, base->sound.groove);
    EXPECT_EQ (varied->kit.samples, base->kit.samples) << "a variation keeps the kit it plays";

    // The reading and the levelled gain are those of the variation's own patch as its search accepted it.
    Sound levelled;
    levelled.patch = varied->sound.patch;
    // Starts again from the gain the search accepted; levelling and reading must then reproduce
    // the stored gain and loudness exactly.
    levelled.patch.outGain = varied->sound.acceptedGain;
    levelSound (levelled);
    readAsPlayed (levelled);
    EXPECT_EQ (levelled.patch.outGain, varied->sound.patch.outGain);
    EXPECT_EQ (levelled.loudness, varied->sound.loudness);

    // The library is written off this thread; a reader opened before this wait could miss the row.
    jobs.waitForLibrary();
    const SoundLibrary library (SoundLibrary::defaultFile(), SoundLibrary::Access::read);
    const auto row = library.find (codeOf (1));
    ASSERT_TRUE (row.has_value());
    ASSERT_TRUE (row->loudnessLufs.has_value());
    EXPECT_EQ (*row->loudnessLufs, varied->sound.loudness);
    EXPECT_EQ (row->melodyCounter, base->sound.melodyCounter) << "the row rebuilds the melody it plays";
}

TEST_F (SoundJobsTest, LoadingSpendsNoCodeAndARestoredSoundTakesNone)
{
    auto& jobs = start();
    EXPECT_TRUE (jobs.needsFirstSound());
    EXPECT_FALSE (jobs.soundDecided());

    const auto key = testIdentity().identity.key;
    // A step that carries its own code, melody and kit, so restoring it needs no counter.
    SoundHistory::Step saved;
    saved.patch.code = "RESTORED1";
    saved.patch.category = 1;
    saved.melody = companionMelody (key, saved.patch, 7);
    saved.kit = newKitValues (key, saved.patch.code, 2);
    jobs.restore (saved, {}, 0);
    EXPECT_FALSE (jobs.needsFirstSound()) << "a restored sound is not followed by a first sound of its own";
    waitForJobs();
    EXPECT_EQ (jobs.patch(), saved.patch);
    EXPECT_EQ (jobs.material()->sound.melody, saved.melody);
    EXPECT_EQ (jobs.material()->sound.groove, grooveOf (key, saved.kit));

    jobs.newSound (-1, 0, false);
    waitForJobs();
    // Counter 0 was still unspent after the restore.
    EXPECT_EQ (jobs.patch().code, codeOf (0)) << "restoring spent no code";
    jobs.undo();
    waitForJobs();
    EXPECT_EQ (jobs.patch(), saved.patch) << "the restored sound is the first step of the history";
}

TEST_F (SoundJobsTest, TheKitFollowsTheRateTheAudioRunsAt)
{
    auto& jobs = start();
    jobs.newSound (0, 1, false);
    waitForJobs();
    const auto atFirst = jobs.material();
    // Before followRate the kit is built at 48 kHz.
    EXPECT_EQ (atFirst->kitRate, 48000.0);

    jobs.followRate (44100.0);
    waitForJobs();
    const auto rebuilt = jobs.material();
    EXPECT_EQ (rebuilt->kitRate, 44100.0);
    // The kit is rebuilt from the same kit values at the new rate, while the patch stays as it
    // was.
    EXPECT_EQ (rebuilt->kit.samples, makeKit (atFirst->sound.kit, 44100.0f).samples);
    EXPECT_EQ (rebuilt->sound.patch, atFirst->sound.patch);
    EXPECT_EQ (jobs.history().all().size(), 1u) << "a kit made again is no new sound";
}

} // namespace
} // namespace kivo::test
