#pragma once

#include "Patch.h"

#include <string>

namespace kivo
{

/** The range a field is kept in by `sanitize`; fields without one are stored as they are. */
struct FieldRange
{
    float lo = 0.0f;
    float hi = 0.0f;
    bool clamped = true;
    /** False for a field added after patches were first stored: its line is written only when the
        value is not the default, so the text of every patch made before it stays the same. */
    bool writtenAtDefault = true;
};

constexpr FieldRange unclamped { 0.0f, 0.0f, false };
constexpr FieldRange addedLater { 0.0f, 0.0f, false, false };

/** Visits every numeric field of a patch in text order, with its key and range. One table serves
    sanitizing, writing, reading and comparing, so the four can never disagree about a field.
    `visit (key, field, range)` receives an accessor `field (patch) -> T&` that works on any patch. */
template <typename Visit>
void forEachField (Visit&& visit)
{
#define KIVO_FIELD(name, lo, hi) visit (#name, [] (auto& p) -> auto& { return p.name; }, FieldRange { lo, hi })
    visit ("version", [] (auto& p) -> auto& { return p.version; }, unclamped);
    KIVO_FIELD (category, 0, 3);
    KIVO_FIELD (style, 0, 3);

    const auto waveFields = [&visit] (const std::string& prefix, auto wave)
    {
        visit (prefix + "tA", [wave] (auto& p) -> auto& { return wave (p).tA; }, FieldRange { 0, 5 });
        visit (prefix + "tB", [wave] (auto& p) -> auto& { return wave (p).tB; }, FieldRange { 0, 5 });
        visit (prefix + "mix", [wave] (auto& p) -> auto& { return wave (p).mix; }, FieldRange { 0, 1 });
        for (int i = 0; i < 4; ++i)
        {
            const auto index = std::to_string (i);
            visit (prefix + "a0" + index, [wave, i] (auto& p) -> auto& { return wave (p).a0[(size_t) i]; }, FieldRange { 0, 1 });
            visit (prefix + "a1" + index, [wave, i] (auto& p) -> auto& { return wave (p).a1[(size_t) i]; }, FieldRange { 0, 1 });
            visit (prefix + "b0" + index, [wave, i] (auto& p) -> auto& { return wave (p).b0[(size_t) i]; }, FieldRange { 0, 1 });
            visit (prefix + "b1" + index, [wave, i] (auto& p) -> auto& { return wave (p).b1[(size_t) i]; }, FieldRange { 0, 1 });
        }
        visit (prefix + "tilt", [wave] (auto& p) -> auto& { return wave (p).tilt; }, FieldRange { -12, 6 });
        visit (prefix + "fh", [wave] (auto& p) -> auto& { return wave (p).fh; }, FieldRange { 1, 64 });
        visit (prefix + "fg", [wave] (auto& p) -> auto& { return wave (p).fg; }, FieldRange { 0, 6 });
        visit (prefix + "fw", [wave] (auto& p) -> auto& { return wave (p).fw; }, FieldRange { 0.5f, 16 });
        visit (prefix + "oe", [wave] (auto& p) -> auto& { return wave (p).oe; }, FieldRange { -1, 1 });
        visit (prefix + "ph", [wave] (auto& p) -> auto& { return wave (p).ph; }, FieldRange { 0, 1 });
    };
    waveFields ("wa", [] (auto& p) -> auto& { return p.wa; });
    waveFields ("wb", [] (auto& p) -> auto& { return p.wb; });

    KIVO_FIELD (wtPosA, 0, 1);
    KIVO_FIELD (wtPosB, 0, 1);
    KIVO_FIELD (oscBLevel, 0, 1);
    KIVO_FIELD (oscBSemi, -36, 36);
    KIVO_FIELD (oscBDetune, -100, 100);
    KIVO_FIELD (unison, 1, 5);
    KIVO_FIELD (unisonDetune, 0, 60);
    KIVO_FIELD (unisonWidth, 0, 1);
    KIVO_FIELD (subLevel, 0, 1);
    KIVO_FIELD (subShape, 0, 1);
    KIVO_FIELD (noiseLevel, 0, 1);
    KIVO_FIELD (noiseDecay, 0.001f, 2);
    KIVO_FIELD (noiseColor, 0, 1);
    KIVO_FIELD (filterType, 0, 2);
    KIVO_FIELD (cutoff, 20, 18000);
    KIVO_FIELD (reso, 0, 0.95f);
    KIVO_FIELD (filterEnvAmt, -8, 8);
    KIVO_FIELD (keytrack, 0, 1.5f);
    KIVO_FIELD (preDrive, 0, 1);
    KIVO_FIELD (aA, 0.0005f, 10);
    KIVO_FIELD (aD, 0.001f, 10);
    KIVO_FIELD (aS, 0, 1);
    KIVO_FIELD (aR, 0.002f, 10);
    KIVO_FIELD (fA, 0.0005f, 10);
    KIVO_FIELD (fD, 0.001f, 10);
    KIVO_FIELD (fS, 0, 1);
    KIVO_FIELD (fR, 0.002f, 10);
    KIVO_FIELD (lfoShape, 0, 2);
    KIVO_FIELD (lfoRate, 0.01f, 40);
    KIVO_FIELD (lfoDelay, 0, 10);
    KIVO_FIELD (numMods, 0, numModSlots);

    for (int i = 0; i < numModSlots; ++i)
    {
        const auto prefix = "mod" + std::to_string (i);
        visit (prefix + "src", [i] (auto& p) -> auto& { return p.mod[(size_t) i].src; }, FieldRange { 0, 3 });
        visit (prefix + "dst", [i] (auto& p) -> auto& { return p.mod[(size_t) i].dst; }, FieldRange { 0, 6 });
        visit (prefix + "amt", [i] (auto& p) -> auto& { return p.mod[(size_t) i].amt; }, FieldRange { -4, 4 });
    }

    KIVO_FIELD (velToFilter, 0, 1);
    KIVO_FIELD (velToAmp, 0, 1);
    KIVO_FIELD (glide, 0, 2);

    for (int i = 0; i < numInsertSlots; ++i)
        visit ("fx" + std::to_string (i), [i] (auto& p) -> auto& { return p.fx[(size_t) i]; }, FieldRange { 0, 2 });

    KIVO_FIELD (driveType, 0, 2);
    KIVO_FIELD (driveAmt, 0, 1);
    KIVO_FIELD (driveMix, 0, 1);
    KIVO_FIELD (chorusMix, 0, 1);
    KIVO_FIELD (chorusRate, 0.01f, 10);
    KIVO_FIELD (chorusDepth, 0, 1);
    KIVO_FIELD (delayMix, 0, 1);
    KIVO_FIELD (delayFb, 0, 0.92f);
    KIVO_FIELD (delayTone, 0, 1);
    KIVO_FIELD (delayDiv, 0, 4);
    KIVO_FIELD (revMix, 0, 1);
    KIVO_FIELD (revSize, 0, 1);
    KIVO_FIELD (revDamp, 0, 1);
    KIVO_FIELD (tapeDrive, 0, 1);
    KIVO_FIELD (tapeWow, 0, 1);
    KIVO_FIELD (outGain, 0, 12);

    KIVO_FIELD (fmRatio, 0.25f, 12);
    KIVO_FIELD (fmAmt, 0, 4);
    KIVO_FIELD (fmDecay, 0.005f, 4);
    KIVO_FIELD (foldAmt, 0, 1);
    KIVO_FIELD (ringRatio, 0.1f, 12);
    KIVO_FIELD (ringMix, 0, 1);
    KIVO_FIELD (combRatio, 0.25f, 4);
    KIVO_FIELD (combFb, 0, 0.95f);
    KIVO_FIELD (combMix, 0, 1);
    KIVO_FIELD (vowelA, 0, 4);
    KIVO_FIELD (vowelB, 0, 4);
    KIVO_FIELD (vowelMix, 0, 1);
    KIVO_FIELD (pitchEnvAmt, -36, 36);
    KIVO_FIELD (pitchEnvDecay, 0.002f, 1);
    KIVO_FIELD (crushAmt, 0, 1);
    // Kept as stored: a value this build does not know still means what its maker meant.
    visit ("render", [] (auto& p) -> auto& { return p.render; }, addedLater);
#undef KIVO_FIELD
}

} // namespace kivo
