/*
 * Measures one rendered note. An RMS envelope in 10 ms frames gives the peak time, decay and
 * level. A 4096-point Hann-windowed spectrum placed around the peak gives the centroid, rolloff,
 * octave bands and flatness, and a second window later in the note gives the centroid's drift.
 * `analyze` renders the category's note through `renderAnalysisNote` and passes the samples to
 * `measureSound`; every early exit leaves `valid` false.
 */
#include "SoundAnalysis.h"

#include "engine/Fft.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace kivo
{

namespace
{
    constexpr int fftSize = 4096;
    constexpr int windowLead = 1024; // the loudest frame starts a quarter into the attack window
    constexpr float frameSeconds = 0.01f;
    constexpr float silenceLevel = 1e-5f;
    // The level is the RMS over at most this many envelope frames from the peak, so about 100 ms.
    constexpr int levelFrames = 10;
    constexpr double rolloffShare = 0.85;
    constexpr float bandFloorDb = -48.0f;
    constexpr double flatnessLoHz = 100.0;
    constexpr double flatnessHiHz = 8000.0;
    constexpr float minimumDriftSpacing = 0.08f;
    // The later window counts only if its magnitude sum exceeds this share of the attack window's
    // sum; below that the drift stays 0.
    constexpr double driftEnergyShare = 0.02;
    constexpr float maximumDrift = 3.0f;

    const std::vector<double>& hannWindow()
    {
        // The literal and the divisor 4095 define the window; a textbook 2π would shift every
        // measurement by a rounding.
        static const std::vector<double> window = []
        {
            std::vector<double> w (fftSize);
            for (int n = 0; n < fftSize; ++n)
                w[(std::size_t) n] = 0.5 - 0.5 * std::cos (6.283185307 * n / 4095);
            return w;
        }();
        return window;
    }

    /** |X[k]| for k = 1 … 2047 of the windowed 4096 samples from `start` (zeros past the end). */
    std::vector<double> magnitudes (std::span<const float> mono, std::size_t start)
    {
        const auto& window = hannWindow();
        std::vector<std::complex<double>> x (fftSize);
        for (std::size_t n = 0; n < fftSize; ++n)
        {
            const auto i = start + n;
            const double sample = i < mono.size() ? (double) mono[i] : 0.0;
            x[n] = sample * window[n];
        }
        fft (x, false);

        std::vector<double> mag (fftSize / 2);
        // Bin 0, the DC term, stays zero, and every measure below starts at bin 1.
        for (std::size_t k = 1; k < fftSize / 2; ++k)
            mag[k] = std::hypot (x[k].real(), x[k].imag());
        return mag;
    }

    /** Bin frequencies, rounded to single precision as the measure defines them. */
    float binFrequency (float sampleRate, int k) { return sampleRate * (float) k / (float) fftSize; }

    struct Centroid
    {
        double sum = 0.0;         // S
        double weighted = 0.0;    // C
    };

    Centroid centroidOf (const std::vector<double>& mag, float sampleRate)
    {
        Centroid c;
        for (int k = 1; k < fftSize / 2; ++k)
        {
            c.sum += mag[(std::size_t) k];
            c.weighted += (double) binFrequency (sampleRate, k) * mag[(std::size_t) k];
        }
        return c;
    }
}

AnalysisNote analysisNoteFor (int category, float sampleRate)
{
    // The note is held 0.3 s for bass, 0.2 s for sequence, 1.6 s for atmos and 0.25 s otherwise;
    // at 48000 Hz a bass note holds 14400 samples and renders 62400 in all.
    const float hold = category == bass ? 0.3f : category == sequence ? 0.2f : category == atmos ? 1.6f : 0.25f;
    AnalysisNote a;
    a.note = category == bass ? 36 : 60;
    a.heldSamples = (int) (sampleRate * hold);
    a.totalSamples = a.heldSamples + (int) sampleRate;
    return a;
}

SoundFeatures measureSound (std::span<const float> mono, int note, float sampleRate)
{
    SoundFeatures f;
    const int total = (int) mono.size();
    const int frameLength = (int) (sampleRate * frameSeconds);
    // At 48000 Hz a frame is 480 samples; a zero rate or a recording shorter than one frame leaves
    // `valid` false.
    if (frameLength <= 0 || total < frameLength)
        return f;

    // Envelope: RMS per 10 ms frame.
    const int numFrames = total / frameLength;
    std::vector<float> env ((std::size_t) numFrames);
    for (int k = 0; k < numFrames; ++k)
    {
        double sum = 0.0;
        const auto* frame = mono.data() + (std::size_t) k * (std::size_t) frameLength;
        for (int i = 0; i < frameLength; ++i)
            sum += (double) (frame[i] * frame[i]);
        env[(std::size_t) k] = (float) std::sqrt (sum / frameLength);
    }

    // Ties go to the first loudest frame.
    const int peak = (int) (std::max_element (env.begin(), env.end()) - env.begin());
    const float peakLevel = env[(std::size_t) peak];
    if (peakLevel < silenceLevel)
        return f;

    f.peakTime = (float) peak * frameSeconds;

    int decayEnd = peak;
    // Counts frames until the envelope falls to 10% of the peak or lower; a sound that never falls
    // that far decays until the end of the recording.
    while (decayEnd < numFrames && env[(std::size_t) decayEnd] > 0.1f * peakLevel)
        ++decayEnd;
    f.decayTime = (float) (decayEnd - peak) * frameSeconds;

    const int levelEnd = std::min (peak + levelFrames, numFrames);
    double levelSum = 0.0;
    for (int k = peak; k < levelEnd; ++k)
        levelSum += (double) (env[(std::size_t) k] * env[(std::size_t) k]);
    f.level = (float) std::sqrt (levelSum / (levelEnd - peak));

    // Attack spectrum.
    const auto attackStart = (std::size_t) (std::max (peak * frameLength, windowLead) - windowLead);
    const auto mag = magnitudes (mono, attackStart);
    const auto attack = centroidOf (mag, sampleRate);
    if (attack.sum <= 0.0)
        return f;
    f.logCentroid = (float) std::log2 (attack.weighted / attack.sum);

    double running = 0.0;
    // The rolloff is the first bin at which the running magnitude sum reaches 85% of the total.
    int rolloffBin = fftSize / 2 - 1;
    for (int k = 1; k < fftSize / 2; ++k)
    {
        running += mag[(std::size_t) k];
        if (running >= rolloffShare * attack.sum)
        {
            rolloffBin = k;
            break;
        }
    }
    f.logRolloff = std::log2 (binFrequency (sampleRate, rolloffBin));

    // Octave bands above the note, the lowest just below its fundamental.
    const double ref = 440.0 * std::exp2 ((note - 69) / 12.0) * 0.7071;
    std::array<double, SoundFeatures::numBands> bandEnergy {};
    double totalEnergy = 1e-12;
    double logSum = 0.0, linearSum = 0.0;
    int flatBins = 0;
    for (int k = 1; k < fftSize / 2; ++k)
    {
        const double m = mag[(std::size_t) k];
        const double e = m * m;
        const double hz = (double) binFrequency (sampleRate, k);
        // Bins below `ref` fall into band 0 and bins above the top band fall into band 7, so the
        // energy of every bin is counted.
        const int band = std::clamp ((int) std::floor (std::log2 (std::max (hz, 1.0) / ref)), 0, SoundFeatures::numBands - 1);
        bandEnergy[(std::size_t) band] += e;
        totalEnergy += e;

        if (hz >= flatnessLoHz && hz <= flatnessHiHz)
        {
            logSum += std::log (m + 1e-9);
            linearSum += m;
            ++flatBins;
        }
    }
    for (std::size_t b = 0; b < bandEnergy.size(); ++b)
        f.bands[b] = std::max ((float) (10.0 * std::log10 (bandEnergy[b] / totalEnergy + 1e-12)), bandFloorDb);

    if (flatBins >= 1)
    {
        const double arithmetic = linearSum / flatBins;
        if (arithmetic > 0.0)
            f.flatness = (float) std::min (std::exp (logSum / flatBins) / arithmetic, 1.0);
    }

    // How the brightness moves: a second window half the decay (at least 80 ms) later.
    const auto laterStart = attackStart + (std::size_t) (int) (sampleRate * std::max (0.5f * f.decayTime, minimumDriftSpacing));
    // The drift is measured only when the whole later window lies inside the recording; otherwise
    // it stays 0.
    if (laterStart + fftSize < (std::size_t) total)
    {
        const auto later = centroidOf (magnitudes (mono, laterStart), sampleRate);
        if (later.sum > driftEnergyShare * attack.sum)
            f.centroidDrift = std::clamp ((float) std::log2 (later.weighted / later.sum) - f.logCentroid, -maximumDrift, maximumDrift);
    }

    f.valid = true;
    return f;
}

SoundFeatures analyze (const Patch& patch, float sampleRate)
{
    AnalysisTables tables;
    return analyze (patch, sampleRate, tables);
}

SoundFeatures analyze (const Patch& patch, float sampleRate, AnalysisTables& tables)
{
    const auto a = analysisNoteFor (patch.category, sampleRate);
    const auto mono = renderAnalysisNote (patch, sampleRate, tables);
    // A render with a non-finite sample gives default features, with `valid` false.
    if (mono.empty())
        return {};
    return measureSound (mono, a.note, sampleRate);
}

} // namespace kivo
