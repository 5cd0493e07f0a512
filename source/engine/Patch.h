#pragma once

#include <array>
#include <string>

namespace kivo
{

/** The description of one oscillator's wavetable: two shape generators blended, then shaped in the
    harmonic domain. */
struct WaveSpec
{
    int tA = 0;
    int tB = 2;
    float mix = 0.0f;
    std::array<float, 4> a0 { 0.5f, 0.5f, 0.5f, 0.5f };
    std::array<float, 4> a1 { 0.5f, 0.5f, 0.5f, 0.5f };
    std::array<float, 4> b0 { 0.5f, 0.5f, 0.5f, 0.5f };
    std::array<float, 4> b1 { 0.5f, 0.5f, 0.5f, 0.5f };
    float tilt = 0.0f;
    float fh = 4.0f;
    float fg = 0.0f;
    float fw = 2.0f;
    float oe = 0.0f;
    float ph = 0.0f;

    bool operator== (const WaveSpec&) const = default;
};

/** One modulation route: source (0 filter envelope, 1 LFO, 2 velocity, 3 note random) to destination
    (0 morph A, 1 morph B, 2 cutoff, 3 pitch, 4 amplitude, 5 pan, 6 oscillator B level). */
struct ModSlot
{
    int src = 0;
    int dst = 0;
    float amt = 0.0f;

    bool operator== (const ModSlot&) const = default;
};

enum Category : int { stab = 0, bass = 1, sequence = 2, atmos = 3 };
enum Style : int { deep = 0, dub = 1, hypnotic = 2, raw = 3 };
enum InsertEffect : int { driveEffect = 0, chorusEffect = 1, delayEffect = 2 };

constexpr int numModSlots = 4;

/** The render version new sounds take (`Patch::render`). */
constexpr int currentRender = 3;

/** The render version a stored value plays as in this build: below 1 as 1, above the newest as the
    newest. */
constexpr int playedRender (int render) { return render < 1 ? 1 : (render > currentRender ? currentRender : render); }

/** The sample rate whose sample counts the first render version's crusher holds for; from version 2
    it holds for the same time at every rate. */
constexpr float crushReferenceRate = 48000.0f;
constexpr int numInsertSlots = 3;

/** The complete description of one synth sound. A default patch is a plain, valid sound; `sanitize`
    brings any patch into the ranges the engine is built for. */
struct Patch
{
    int version = 1;
    std::string code;
    std::string parent;
    int category = stab;
    int style = deep;
    WaveSpec wa;
    WaveSpec wb;

    float wtPosA = 0.0f;
    float wtPosB = 0.0f;
    float oscBLevel = 0.0f;
    float oscBSemi = 0.0f;
    float oscBDetune = 0.0f;
    int unison = 1;
    float unisonDetune = 0.0f;
    float unisonWidth = 0.0f;
    float subLevel = 0.0f;
    int subShape = 0;
    float noiseLevel = 0.0f;
    float noiseDecay = 0.02f;
    float noiseColor = 0.5f;

    int filterType = 0;
    float cutoff = 1000.0f;
    float reso = 0.2f;
    float filterEnvAmt = 0.0f;
    float keytrack = 0.5f;
    float preDrive = 0.0f;
    float aA = 0.002f;
    float aD = 0.3f;
    float aS = 0.0f;
    float aR = 0.2f;
    float fA = 0.001f;
    float fD = 0.2f;
    float fS = 0.0f;
    float fR = 0.2f;

    int lfoShape = 0;
    float lfoRate = 2.0f;
    float lfoDelay = 0.0f;
    int numMods = 0;
    std::array<ModSlot, numModSlots> mod {};
    float velToFilter = 0.3f;
    float velToAmp = 0.5f;
    float glide = 0.0f;

    std::array<int, numInsertSlots> fx { driveEffect, chorusEffect, delayEffect };
    int driveType = 0;
    float driveAmt = 0.0f;
    float driveMix = 0.0f;
    float chorusMix = 0.0f;
    float chorusRate = 0.5f;
    float chorusDepth = 0.5f;
    float delayMix = 0.0f;
    float delayFb = 0.3f;
    float delayTone = 0.5f;
    int delayDiv = 1;
    float revMix = 0.0f;
    float revSize = 0.5f;
    float revDamp = 0.5f;
    float tapeDrive = 0.15f;
    float tapeWow = 0.3f;
    float outGain = 1.0f;

    float fmRatio = 1.0f;
    float fmAmt = 0.0f;
    float fmDecay = 0.1f;
    float foldAmt = 0.0f;
    float ringRatio = 1.5f;
    float ringMix = 0.0f;
    float combRatio = 1.0f;
    float combFb = 0.0f;
    float combMix = 0.0f;
    float vowelA = 0.0f;
    float vowelB = 2.0f;
    float vowelMix = 0.0f;
    float pitchEnvAmt = 0.0f;
    float pitchEnvDecay = 0.03f;
    float crushAmt = 0.0f;

    /** How the engine plays the patch, so that a sound made once keeps its sound: 1 as the first
        sounds were played (and any value below), 2 with the crusher holding for a time whatever the
        rate, oscillator A's tables leaving room for the FM sidebands, every note starting its noise
        filter, sample-and-hold LFO and (on a voice that fell silent) filter envelope afresh, and a
        note that waits for its voice's fade starting on the sample after it, so that a bounce no
        longer depends on where the host cut its blocks; 3 with the wave folder, the pre-filter drive
        and the drive insert shaping at twice the rate, each step the mean of its curve, so that they
        no longer fold partials back onto the band (and any value above: a newer way this build does
        not know plays as its newest). New sounds take `currentRender`; every
        stored patch, project and library row keeps the value it was made with. The search and its
        analysis know nothing of it: they always play as 1. */
    int render = 1;

    /** Brings every field into its range in place; NaN floats become their defaults first. */
    void sanitize();

    /** One `key=value` line per field, each ending in a line feed. Values are printed as they are. */
    std::string serialize() const;

    /** Reads whatever keys it recognises over a default patch and sanitizes the result. Never fails. */
    static Patch deserialize (const std::string& text);

    /** Field-for-field equality, floats by bit pattern: a text round trip must restore every bit. */
    bool operator== (const Patch& other) const;
};

/** A number as patch text writes its floats: nine significant digits (every float reads back
    exactly), locale-independent, nan/inf/-inf. Other texts that show generated values use it too. */
std::string floatText (double value);

/** Delay time of a `delayDiv` value, in beats. */
float delayDivisionBeats (int delayDiv);

} // namespace kivo
