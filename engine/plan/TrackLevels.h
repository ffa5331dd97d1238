#pragma once

#include <vector>

// Steps of computePlan that find the music, the track levels and the headroom.
// Used by ComputePlan.cpp and the tests; not part of the engine's public surface.
namespace trevanta::tracklevels
{
    /** Loudness at or below this has no level of its own (LUFS). */
    constexpr float silenceLufs = -50.0f;

    /** A ride style turned into point counts for one grid of points. */
    struct StyleConstants
    {
        double dt = 0.5;    // seconds per point
        double S = 4.0;     // smoothing width, seconds
        int Wp = 240;       // level window
        int Cmin = 24;      // fewest loud values a window needs
        int D = 24;         // how far each window reaches past the point
        int K = 24;         // half-width of the ride kernel and of the peak search
    };

    StyleConstants styleConstants (int rideStyle, int hop, double sampleRate);

    /** First and last point of the music; empty when last < first. */
    struct MusicSpan
    {
        int first = 0;
        int last = 0;
    };

    /** The span over a loudness curve of n + 1 points. */
    MusicSpan musicSpan (const std::vector<float>& curve);

    /** The track level of every point, NaN where it has none. */
    std::vector<float> trackLevels (const std::vector<float>& curve, MusicSpan span, const StyleConstants& style);

    /** level with every run of NaN filled from its measured ends; unchanged when no
        point has a level. */
    std::vector<float> fillGaps (const std::vector<float>& level);

    /** 20 log10 of the loudest true peak of the bins around each point, -200 for silence. */
    std::vector<float> peakDbPerPoint (const std::vector<float>& truePeak, int hop, int points, int threads = 1);

    /** How far the ride may lift each point: ceiling - 0.05 + limit - the loudest peakDb
        within K points. */
    std::vector<float> headroom (const std::vector<float>& peakDb, int K, float ceilingDbtp, float limitDb, int threads = 1);
}
