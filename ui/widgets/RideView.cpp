/*
 * Draws a set's waveform, loudness and fader ride over time, and turns mouse input into seeking,
 * scrolling and zooming. New data, a new size or a new view range leads to rebuildColumns, which
 * condenses the analysis and the plan into one Column per pixel of plot width; paint reads those
 * records instead of the audio data. Zooming, scrolling and following the playhead go through
 * setViewRange, which keeps the view within the set. Seeks leave through onSeek, while the
 * playhead is moved by setPlayhead. The plan has to be set after the analysis, because setAnalysis
 * drops it.
 */
#include "RideView.h"

#include "DisplayFont.h"
#include "FlatScrollBar.h"
#include "Panels.h"
#include "Skin.h"
#include "TextFormat.h"
#include "TimeRuler.h"

#include "engine/texts/Translation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <thread>

namespace trevanta
{
    namespace
    {
        constexpr int binSamples = 32;              // samples per true-peak / mean-square bin
        constexpr double minimumViewLength = 10.0;  // the closest zoom, seconds
        constexpr float floorLufs = -60.0f;         // loudness points below this count as this in a mean
        constexpr int gutterWidth = 52;             // lane scales right of the plot
        constexpr int laneGap = 8;

        // Below this many bins a rebuild is faster on one thread than the cost of starting more.
        constexpr int64_t binsWorthThreads = 1 << 18;
        constexpr int mostRebuildThreads = 8;

        const RideView::Column initialColumn {};

        juce::String utf8 (const char* text)
        {
            return juce::String (juce::CharPointer_UTF8 (text));
        }

        bool isFinite (float v) noexcept { return std::isfinite (v); }

        /** Whether the fade envelope is exactly 1 at every position from x0 to x1 (x0 <= x1).
            Each fade only acts below some position (fade-ins) or above some position
            (fade-outs), so checking the low end against the first kind and the high end
            against the second is enough. Anything unusual (NaN fields) answers false, and
            the caller then asks the plan bin by bin. */
        bool fadeIsOneBetween (const Plan& plan, double x0, double x1) noexcept
        {
            // The strict comparison with fadeInStart matters when start and end coincide: a range
            // that begins exactly there is left to the plan instead of being counted as clear.
            const bool lowClear = (! (plan.microFadeIn > 0.0) || x0 >= plan.microFadeIn)
                               && (! (plan.fadeInEnd > 0.0) || (x0 > plan.fadeInStart && x0 >= plan.fadeInEnd));

            // Fade-outs are measured back from the last sample: with 1000 samples and a
            // microFadeOut of 48, positions up to 951 are clear of it.
            const double last = (double) (plan.numSamples - 1);
            const bool highClear = (! (plan.microFadeOut > 0.0) || x1 <= last - plan.microFadeOut)
                                && (! (plan.fadeOutEnd > 0.0) || (x1 < plan.fadeOutEnd && x1 <= plan.fadeOutStart));

            return lowClear && highClear;
        }

        /** One-pixel-wide bars mirrored about a row, as whole-pixel rectangles plus their end
            pixels at a coverage rounded to eighths. Filling them costs a fraction of filling the
            same bars as fractional rectangles (which the software renderer turns into one
            anti-aliased edge table over the whole lane), and looks the same. */
        class MirroredBars
        {
        public:
            void add (int x, int centreY, float halfHeight)
            {
                // A halfHeight of 10.4 gives 10 whole pixels each way and level 3 (0.4 * 8,
                // rounded), so one more pixel above and below is filled at 3/8 of the colour's
                // alpha. A fraction near 1 rounds to level 8, a full pixel. The height must not be
                // negative.
                const auto whole = (int) halfHeight;
                const auto level = (int) std::lround ((halfHeight - (float) whole) * (float) levels);

                if (whole > 0)
                    solid.push_back ({ x, centreY - whole, 1, 2 * whole });

                if (level > 0)
                {
                    // Level 0 has no entry, so level 1 to 8 is stored at index 0 to 7; fill adds
                    // the 1 back when it works out the alpha. Sorting the end pixels by level lets
                    // fill set the colour once per level instead of once per pixel.
                    edges[(size_t) level - 1].push_back ({ x, centreY - whole - 1, 1, 1 });
                    edges[(size_t) level - 1].push_back ({ x, centreY + whole, 1, 1 });
                }
            }

            void fill (juce::Graphics& g, juce::Colour colour) const
            {
                g.setColour (colour);

                for (const auto& r : solid)
                    g.fillRect (r);

                for (size_t level = 0; level < edges.size(); ++level)
                {
                    if (edges[level].empty())
                        continue;

                    g.setColour (colour.withMultipliedAlpha ((float) (level + 1) / (float) levels));

                    for (const auto& r : edges[level])
                        g.fillRect (r);
                }
            }

        private:
            static constexpr int levels = 8;
            std::vector<juce::Rectangle<int>> solid;
            std::array<std::vector<juce::Rectangle<int>>, levels> edges;
        };

        /** Ends of a text drawn in a rectangle that may have collapsed. */
        void drawText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                       juce::Justification justification)
        {
            if (area.getWidth() > 0 && area.getHeight() > 0)
                g.drawText (text, area, justification, true);
        }
    }

    //==============================================================================
    RideView::RideView()
    {
        setMouseCursor (juce::MouseCursor::IBeamCursor);
        setOpaque (false);
    }

    RideView::~RideView()
    {
        columns.clear();
        analysis.reset();
        plan.reset();
        onSeek = nullptr;
    }

    //==============================================================================
    void RideView::setAnalysis (std::shared_ptr<const Analysis> newAnalysis)
    {
        // Order matters here: getDuration reads the new analysis, and rebuildColumns reads the
        // view set from it. The plan goes too, since its curves would otherwise be laid over
        // another set's bins. A null analysis leaves a view of 0 to 1 second and columns with
        // their initial values.
        analysis = std::move (newAnalysis);
        plan.reset();
        playheadSeconds = 0.0;
        viewStart = 0.0;
        viewLength = getDuration();
        columnsValid = false;
        rebuildColumns();
        takeHoverFromMouse();
        repaint();
    }

    // Leaves the view and the playhead as they are, so a new plan for the same analysis keeps the
    // user's zoom. A null plan is allowed: the waveform then shows without gain, and the loudness
    // and ride lanes show only their frames.
    void RideView::setPlan (std::shared_ptr<const Plan> newPlan)
    {
        plan = std::move (newPlan);
        columnsValid = false;
        rebuildColumns();
        takeHoverFromMouse();
        repaint();
    }

    void RideView::setViewMode (ViewMode newMode)
    {
        if (viewMode != newMode)
        {
            viewMode = newMode;
            takeHoverFromMouse();
            repaint();
        }
    }

    void RideView::setPlayingLeveled (bool shouldShowLeveled)
    {
        if (playingLeveled != shouldShowLeveled)
        {
            // A repaint is enough, because each column holds the values before and after levelling
            // and the flag only selects between them while painting.
            playingLeveled = shouldShowLeveled;
            repaint();
        }
    }

    //==============================================================================
    double RideView::getDuration() const
    {
        if (analysis == nullptr)
            return 1.0;

        // A rate that is not positive has no length to show.
        if (! (analysis->sampleRate > 0.0) || ! std::isfinite (analysis->sampleRate))
            return 0.0;

        // A negative sample count is taken as an empty set of 0 seconds.
        return (double) std::max<int64_t> (analysis->numSamples, 0) / analysis->sampleRate;
    }

    bool RideView::showHours() const
    {
        return getDuration() >= 3600.0;
    }

    // Inverse of timeToX, without limits: an x beside the plot gives a time outside the view,
    // which seekTo then limits. With a view of 300 s from 600 s and a plot 750 px wide, x = 250 is
    // 700 s. The minimum width of 1 avoids a division by zero before the first layout.
    double RideView::xToTime (float x) const
    {
        return viewStart + (double) (x - (float) plotArea.getX()) / (double) std::max (plotArea.getWidth(), 1) * viewLength;
    }

    float RideView::timeToX (double seconds) const
    {
        // A view length of 0 (a set of no length) would divide by zero.
        return (float) ((double) plotArea.getX()
                        + (seconds - viewStart) / std::max (viewLength, 1.0e-9) * (double) plotArea.getWidth());
    }

    float RideView::targetLufs() const
    {
        // A set without any track level has no automatic target (-120): the lane then sits
        // where it sits without a plan.
        if (plan != nullptr && std::isfinite (plan->effectiveTargetLufs) && plan->effectiveTargetLufs > -119.0f)
            return plan->effectiveTargetLufs;

        return -14.0f;
    }

    // The lane spans 18 LU around the target, from 5 above it to 13 below, with 4 px free at
    // either edge. In a lane 98 px high the span is 90 px, so the target lies 4 + 5 / 18 * 90 = 29
    // px below the lane's top. Values beyond the scale stay at its ends.
    float RideView::lufsToY (float lufs) const
    {
        const auto target = targetLufs();
        const auto top = (float) (loudnessLane.getY() + 4);
        const auto span = (float) std::max (loudnessLane.getHeight() - 8, 0);

        return top + (target + 5.0f - juce::jlimit (target - 13.0f, target + 5.0f, lufs)) / 18.0f * span;
    }

    // Maps +range to the top and -range to the bottom of the part above the limiter strip, with 6
    // px free at both ends. In a lane 146 px high with a range of 6, the span is 120 px and +3 dB
    // lies 36 px below the lane's top. rideRangeDb has to be positive, which rebuildColumns sees
    // to.
    float RideView::rideDbToY (float db) const
    {
        const auto range = rideRangeDb;
        const auto top = (float) (rideLane.getY() + 6);
        const auto span = (float) std::max (std::max (rideLane.getHeight() - limitStrip.getHeight(), 0) - 12, 0);

        return top + (range - juce::jlimit (-range, range, db)) / (2.0f * range) * span;
    }

    float RideView::curveValueAt (const std::vector<float>& curve, double x)
    {
        return curve.empty() ? 0.0f : interpolateCurve (curve, x);
    }

    //==============================================================================
    void RideView::resized()
    {
        // Space is handed out from the bottom up: scroll bar, then ruler, then plot, each limited
        // to what is left. A size of 800 x 400 gives 12 px for the bar, 20 for the ruler and a
        // plot of 748 x 368 beside the gutter.
        const auto W = getWidth();
        const auto H = getHeight();

        const auto s = std::min (12, H);
        auto rest = H - s;
        const auto r = std::min (20, rest);
        const auto plotHeight = rest - r;
        const auto gutter = std::min (gutterWidth, W);
        const auto plotWidth = W - gutter;

        scrollBar = { 0, H - s + 2, plotWidth, std::max (s - 4, 0) };
        ruler = { 0, plotHeight, plotWidth, r };
        plotArea = { 0, 0, plotWidth, plotHeight };

        // A plot lower than the lanes' fixed parts gives the lanes no height rather than
        // a negative one.
        const auto a = std::max (0, std::min (plotHeight, (int) ((float) (plotHeight - 16) * 0.4f)));
        // The three lanes and two gaps add up to the plot height. For a plot of 368 px that is 140
        // + 8 + 116 + 8 + 96: the first two lanes take 40 and 33 percent of the height less the
        // gaps, and the ride lane takes the remainder, including what truncation dropped.
        waveLane = { plotArea.getX(), plotArea.getY(), plotWidth, a };
        rest = plotHeight - a;
        auto gap = std::min (laneGap, rest);
        rest -= gap;
        const auto b = std::max (0, std::min (rest, (int) ((float) (plotHeight - 16) * 0.33f)));
        loudnessLane = { plotArea.getX(), waveLane.getBottom() + gap, plotWidth, b };
        rest -= b;
        gap = std::min (laneGap, rest);
        rest -= gap;
        rideLane = { plotArea.getX(), loudnessLane.getBottom() + gap, plotWidth, rest };
        // Lies inside the ride lane, along its bottom; rideDbToY takes its height off so that the
        // curve stays above it.
        limitStrip = { rideLane.getX(), rideLane.getBottom() - 14, rideLane.getWidth(), 14 };

        // Both layouts are worked out on every resize, so setViewMode can switch between them
        // without a new layout. The 368 px plot splits into 180 + 8 + 180.
        const auto beforeHeight = std::max (0, std::min (plotHeight, (plotHeight - laneGap) / 2));
        beforeLane = { plotArea.getX(), plotArea.getY(), plotWidth, beforeHeight };
        rest = plotHeight - beforeHeight;
        gap = std::min (laneGap, rest);
        afterLane = { plotArea.getX(), beforeLane.getBottom() + gap, plotWidth, rest - gap };

        // The number of columns equals the plot width, so a new size makes the old records
        // useless.
        columnsValid = false;
        rebuildColumns();
    }

    //==============================================================================
    void RideView::rebuildColumns()
    {
        columnsValid = true;
        const auto n = std::max (plotArea.getWidth(), 0);
        // One record per pixel, at the index of its distance from the plot's left edge; paint and
        // getHoverText rely on that. Where the function returns early, the columns keep these
        // initial values and can still be drawn.
        columns.assign ((size_t) n, initialColumn);

        if (analysis == nullptr || n == 0)
            return;

        // Rounds the plan's range up to a multiple of 3 dB, at least 3: 7.5 becomes 9 and 6 stays
        // 6. The scale lines at half and full range follow from it. Without a plan it is 6.
        rideRangeDb = plan != nullptr ? std::max (3.0f, std::ceil (plan->settings.rangeDb / 3.0f) * 3.0f) : 6.0f;

        // A RANGE that is not a number would make every ride y NaN.
        if (! std::isfinite (rideRangeDb))
            rideRangeDb = 6.0f;

        // The two arrays may differ in length; the shorter one sets the number of bins that can be
        // read from both.
        const auto bins = (int64_t) std::min (analysis->truePeak.size(), analysis->meanSquare.size());

        if (bins == 0 || ! (analysis->sampleRate > 0.0))
            return;

        // Every column reads its own bins and writes only its own record, so the columns can be
        // shared out between threads and give exactly what one thread gives.
        const auto visibleBins = (int64_t) std::min ((double) bins, viewLength * analysis->sampleRate / binSamples);
        // A positive maxRebuildThreads replaces the automatic choice. hardware_concurrency may
        // return 0 when the number is unknown, which the clamp below turns into 1; its upper limit
        // of n leaves no thread without a column.
        auto threads = maxRebuildThreads > 0 ? maxRebuildThreads
                                             : std::min ((int) std::thread::hardware_concurrency(), mostRebuildThreads);
        threads = std::clamp (threads, 1, std::max (n, 1));

        // The limit is 262144 visible bins of 32 samples, about 175 seconds of audio at 48000 Hz.
        if (threads == 1 || visibleBins < binsWorthThreads)
        {
            rebuildColumnRange (0, n);
            return;
        }

        std::vector<std::thread> workers;
        // With the room reserved, adding a worker does not reallocate the vector, so what can
        // still throw is the start of the thread. In that case no worker has taken the share, and
        // the catch block can compute it without doing it twice.
        workers.reserve ((size_t) threads - 1);
        for (int t = 1; t < threads; ++t)
        {
            // Each share ends where the next one begins, so no column is left out or done twice.
            // 748 columns on 8 threads give 0 to 93 for the calling thread, 93 to 187 for the
            // first worker, and so on up to 748. The product is taken in 64 bits before the
            // division.
            const auto from = (int) ((int64_t) n * t / threads);
            const auto to = (int) ((int64_t) n * (t + 1) / threads);

            try
            {
                workers.emplace_back ([this, from, to] { rebuildColumnRange (from, to); });
            }
            catch (...)
            {
                // No thread to be had: this one does the share itself.
                rebuildColumnRange (from, to);
            }
        }

        rebuildColumnRange (0, (int) ((int64_t) n / threads));

        // The workers read this object's members and write into columns, so all must have finished
        // before the function returns and the caller changes or paints anything.
        for (auto& worker : workers)
            worker.join();
    }

    // Fills columns firstColumn up to, not including, endColumn. May run on several threads at
    // once, so it must write nothing but its own records. The caller has to have sized columns and
    // made sure that there is an analysis with a positive rate and at least one bin.
    void RideView::rebuildColumnRange (int firstColumn, int endColumn)
    {
        const auto& a = *analysis;
        const auto* p = plan.get();
        const auto n = (int) columns.size();
        const auto rate = a.sampleRate;
        const auto bins = (int64_t) std::min (a.truePeak.size(), a.meanSquare.size());
        const auto* peaks = a.truePeak.data();
        const auto* squares = a.meanSquare.data();
        const auto* limiter = p != nullptr ? p->limiterGain.data() : nullptr;
        const auto limiterBins = p != nullptr ? (int64_t) p->limiterGain.size() : (int64_t) 0;
        const auto hop = p != nullptr ? (double) std::max (p->hop, 1) : 1.0;
        // The short-term and track loudness curves are read with one point per five analysis
        // blocks, here in samples; the ride curve has its own spacing, hop.
        const auto pointLength = (double) std::max (5 * a.blockSize, 1);

        // A bin index of a sample position, truncated, held at 0 .. limit (also for NaN).
        const auto binAt = [] (double samples, int64_t limit)
        {
            const auto bin = samples / binSamples;
            return bin > 0.0 ? (int64_t) std::min (bin, (double) limit) : (int64_t) 0;
        };

        for (int i = firstColumn; i < endColumn; ++i)
        {
            auto& c = columns[(size_t) i];
            // Both edges are computed from the index rather than by adding up a width, so one
            // column's end equals the next one's start and no rounding error builds up across the
            // plot.
            const auto t0 = viewStart + (double) i * viewLength / (double) n;
            const auto t1 = viewStart + (double) (i + 1) * viewLength / (double) n;
            const auto m = (t0 + t1) / 2.0 * rate;

            // Keeps at least one bin in every column: first stays below bins, and end is at least
            // first + 1. Neighbouring columns share a bin when a column is narrower than one. At
            // 48000 Hz, 10 seconds over 750 px come to 640 samples, or 20 bins, per column.
            const auto first = std::min (binAt (t0 * rate, bins), bins - 1);
            const auto end = std::clamp (binAt (t1 * rate, bins), first + 1, bins);

            float gr = 1.0f;

            if (p != nullptr && ! p->rideDb.empty())
            {
                // The ride is read once, at the column's middle, and applied to all its bins: -6
                // dB becomes a factor of about 0.5. A missing (NaN) value fails the comparison and
                // gives 0, so the waveform after levelling is empty there, just as the ride curve
                // is broken.
                const auto v = interpolateCurve (p->rideDb, m / hop);
                gr = v > -100.0f ? std::pow (10.0f, v / 20.0f) : 0.0f;
            }

            // Tests the start positions of the first and the last bin, the outermost ones
            // fadeGainAt would be asked for below.
            const bool noFade = p == nullptr
                             || fadeIsOneBetween (*p, (double) (binSamples * first), (double) (binSamples * (end - 1)));

            float peakBefore = 0.0f, peakAfter = 0.0f, smallestGain = 1.0f;
            double sumBefore = 0.0, sumAfter = 0.0;

            const auto addBin = [&] (int64_t j, float k, float gl)
            {
                const auto peak = peaks[j];
                const auto square = (double) squares[j];

                // The order of the arguments matters: with the running value first, a NaN bin
                // loses the comparison and drops out of the peaks. The sums do become NaN, and
                // drawWaveLane then leaves out the rms bar.
                peakBefore = std::max (peakBefore, peak);
                peakAfter = std::max (peakAfter, k * peak);
                smallestGain = std::min (smallestGain, gl);
                sumBefore += square;
                // k is an amplitude gain, so the mean square takes it twice: a gain of 0.5 leaves
                // a quarter.
                sumAfter += square * (double) k * (double) k;
            };

            // Most columns have no fade and a limiter gain for every bin: a loop without the
            // tests for either. A gain times a fade of exactly 1 is that gain, bit for bit.
            if (noFade && end <= limiterBins)
            {
                for (auto j = first; j < end; ++j)
                    addBin (j, limiter[j] * gr, limiter[j]);
            }
            else
            {
                for (auto j = first; j < end; ++j)
                {
                    // A limiter curve shorter than the bins counts as no reduction past its end.
                    // Without a plan limiterBins is 0 and noFade is true, so neither null pointer
                    // is read in this loop.
                    const auto gl = j < limiterBins ? limiter[j] : 1.0f;
                    const auto gf = noFade ? 1.0f : p->fadeGainAt ((double) (binSamples * j));
                    addBin (j, gl * gr * gf, gl);
                }
            }

            const auto count = (double) (end - first);
            c.peakBefore = peakBefore;
            c.peakAfter = peakAfter;
            c.rmsBefore = (float) std::sqrt (sumBefore / count);
            c.rmsAfter = (float) std::sqrt (sumAfter / count);

            // Without a plan the loudness, ride and limiter fields keep their initial values; the
            // waveform is complete at this point.
            if (p == nullptr)
                continue;

            const auto p0 = t0 * rate / pointLength;
            const auto p1 = t1 * rate / pointLength;
            const auto& shortTerm = p->shortTermLufs;

            // A column at least one point spacing wide averages the points inside it, so that none
            // is skipped when zoomed out; a narrower one interpolates between its neighbours.
            // Edges at 2.3 and 4.1 cover points 3 and 4.
            if (p1 - p0 >= 1.0)
            {
                // The points the column covers; a missing (NaN) point does not count, and
                // when every covered point is missing the column has no loudness either.
                const auto from = std::max (std::ceil (p0), 0.0);
                const auto to = std::min (std::floor (p1), (double) shortTerm.size() - 1.0);
                double sum = 0.0;
                int counted = 0, covered = 0;

                for (auto k = (int64_t) from; (double) k <= to; ++k)
                {
                    ++covered;
                    const auto v = shortTerm[(size_t) k];

                    if (! std::isnan (v))
                    {
                        // The mean is taken over LUFS values, where silence at -120 would weigh
                        // heavily. Held at -60, it gives -37 together with a point at -14, instead
                        // of -67.
                        sum += (double) std::max (v, floorLufs);
                        ++counted;
                    }
                }

                // Three outcomes: the mean of the present points, NaN where all covered points are
                // missing so that the curve breaks, and -120 where the column lies past the
                // curve's last point.
                c.loudnessBefore = counted > 0 ? (float) (sum / counted)
                                 : covered > 0 ? std::numeric_limits<float>::quiet_NaN()
                                               : -120.0f;
            }
            else
            {
                c.loudnessBefore = curveValueAt (shortTerm, m / pointLength);
            }

            c.trackBefore = curveValueAt (p->trackLufs, m / pointLength);
            c.rideDb = p->rideDb.empty() ? 0.0f : interpolateCurve (p->rideDb, m / hop);
            // Shows the strongest reduction within the column, so a short one stays visible when
            // zoomed out: a gain of 0.5 is about -6 dB. The result lies between -60 and 0, and a
            // gain of 0 never reaches the logarithm.
            c.limiterDb = smallestGain > 0.0f ? std::max (20.0f * std::log10 (smallestGain), -60.0f) : -60.0f;
            // A missing value on either side makes the sum missing too. The limiter's reduction is
            // not part of these two values.
            c.trackAfter = c.trackBefore + c.rideDb;
            c.loudnessAfter = c.loudnessBefore + c.rideDb;
        }
    }

    //==============================================================================
    void RideView::setViewRange (double start, double length)
    {
        // Every change of the view other than a new analysis comes through here, and each one
        // rebuilds all columns. A start or length that is not finite keeps its present value.
        const auto duration = getDuration();

        if (! std::isfinite (start))
            start = viewStart;
        if (! std::isfinite (length))
            length = viewLength;

        const auto minLength = std::min (duration, minimumViewLength);
        // The length is settled first, because the latest possible start depends on it. In a set
        // of 3600 s, a request for 10 s from 3595 becomes 3590 to 3600. A set shorter than 10 s is
        // shown whole, as its minimum length is its duration.
        viewLength = length < minLength ? minLength : std::min (duration, length);
        viewStart = start < 0.0 ? 0.0 : std::min (std::max (duration - viewLength, 0.0), start);
        columnsValid = false;
        rebuildColumns();
        repaint();
    }

    void RideView::showWholeSet()
    {
        setViewRange (0.0, getDuration());
    }

    void RideView::zoomAround (float x, double factor)
    {
        // f is how far across the plot x lies, and the new start is chosen so that the time there
        // keeps that place. In a view of 600 to 900 s with x a third across, a factor of 0.5 gives
        // 650 to 800, and 700 s is still a third across. setViewRange applies its limits
        // afterwards.
        const auto f = (double) (x - (float) plotArea.getX()) / (double) std::max (plotArea.getWidth(), 1);
        const auto anchor = viewStart + f * viewLength;
        const auto newLength = viewLength * factor;
        setViewRange (anchor - f * newLength, newLength);
    }

    void RideView::setPlayhead (double seconds)
    {
        // A step below 0.1 ms is dropped without being stored, so several tiny steps add up
        // against the old position until they count.
        if (! std::isfinite (seconds) || std::abs (seconds - playheadSeconds) < 0.0001)
            return;

        const auto old = playheadSeconds;
        const auto viewEnd = viewStart + viewLength;
        // The view follows only a playhead that leaves it, so a user who has scrolled elsewhere is
        // not pulled back, nor one who is holding the thumb.
        const auto wasInside = viewStart <= old && old <= viewEnd;
        const auto isOutside = seconds < viewStart || seconds > viewEnd;

        playheadSeconds = seconds;

        if (wasInside && ! draggingThumb && isOutside)
        {
            // Places the playhead a tenth into the view: passing 900 s in a view of 600 to 900
            // moves the start to 870. setViewRange repaints everything, so the strip below is not
            // needed.
            setViewRange (seconds - 0.1 * viewLength, viewLength);
            return;
        }

        // Only the strip the playhead crossed, held to the component so that a time far outside
        // the view never turns into an x beyond what an int holds.
        const auto limit = (double) getWidth() + 16.0;
        const auto xOld = juce::jlimit (-16.0, limit, (double) timeToX (old));
        const auto xNew = juce::jlimit (-16.0, limit, (double) timeToX (seconds));
        repaint (juce::roundToInt (std::min (xOld, xNew) - 3.0), 0,
                 juce::roundToInt (std::abs (xNew - xOld) + 6.0), getHeight());
    }

    //==============================================================================
    void RideView::mouseMove (const juce::MouseEvent& e)
    {
        hoverX = (float) e.x;
        repaint();
    }

    void RideView::mouseExit (const juce::MouseEvent&)
    {
        // The plot starts at x = 0, so -1 lies outside it and getHoverText returns nothing.
        hoverX = -1.0f;
        repaint();
    }

    void RideView::visibilityChanged()
    {
        takeHoverFromMouse();
        repaint();
    }

    void RideView::takeHoverFromMouse()
    {
        // New content under a mouse that has not moved: no move event comes to say where it is,
        // and the last one may be from another place (before a measurement, or before the view
        // was hidden), so the mouse is asked.
        if (! isVisible())
        {
            hoverX = -1.0f;
            return;
        }

        // mousePositionNow, when set, replaces the question to the desktop; its x has to be
        // relative to this component.
        const auto position = mousePositionNow != nullptr ? mousePositionNow() : askDesktopForMouse();
        hoverX = position.has_value() && std::isfinite (position->x) ? position->x : -1.0f;
    }

    std::optional<juce::Point<float>> RideView::askDesktopForMouse() const
    {
        // A visible component can still be off screen through a hidden parent, which isVisible in
        // the caller does not tell.
        if (! isShowing())
            return {};

        // The pointer as the system reports it now, not as the last mouse event left it.
        const auto screen = juce::Desktop::getMousePosition();
        auto* under = juce::Desktop::getInstance().findComponentAt (screen);

        // Another component lying over the view has the mouse in that case, so there is no hover;
        // one of the view's own children counts as the view.
        if (under != this && ! isParentOf (under))
            return {};

        return getLocalPoint (nullptr, screen).toFloat();
    }

    void RideView::seekTo (float x)
    {
        // Reports the wish to seek and leaves the playhead alone; it moves when setPlayhead is
        // called. The limits matter for a drag that runs past the plot's edges.
        if (analysis != nullptr && onSeek)
            onSeek (juce::jlimit (0.0, getDuration(), xToTime (x)));
    }

    void RideView::mouseDown (const juce::MouseEvent& e)
    {
        if (analysis == nullptr)
            return;

        const auto duration = getDuration();
        const auto x = (float) e.x;
        const auto y = (float) e.y;
        const auto sx = (float) scrollBar.getX();
        const auto sy = (float) scrollBar.getY();
        const auto width = (float) scrollBar.getWidth();
        const auto height = (float) scrollBar.getHeight();

        // The bar reacts only while part of the set is out of view, and 3 px above and below its
        // drawn height. It is tested before the ruler because the two areas touch: at a height of
        // 400 the bar takes presses from y = 387, and the ruler ends at 388.
        if (viewLength < duration - 0.001
            && sx <= x && x < sx + std::max (width, 0.0f)
            && sy - 3.0f <= y && y < sy - 3.0f + std::max (height + 6.0f, 0.0f))
        {
            // Kept for the whole drag, so that the thumb does not slip under the mouse.
            thumbGrabOffset = scrollBarGrabOffset (scrollBar, x, viewStart, viewLength, duration);
            draggingThumb = true;
            // Moves the view at once, so a press beside the thumb brings it to the mouse without
            // waiting for a movement. draggingThumb has to be set by then, or the call would seek.
            mouseDrag (e);
            return;
        }

        if (! e.mods.isLeftButtonDown())
            return;

        if ((float) plotArea.getX() <= x && x < (float) plotArea.getRight()
            && (float) plotArea.getY() <= y && y < (float) ruler.getBottom())
            seekTo (x);
    }

    void RideView::mouseDrag (const juce::MouseEvent& e)
    {
        if (draggingThumb && analysis != nullptr)
        {
            setViewRange (scrollBarStartForX (scrollBar, (float) e.x - thumbGrabOffset, viewLength, getDuration()),
                          viewLength);
            return;
        }

        // No move events come while a button is held, so the drag has to keep the hover position
        // current itself.
        hoverX = (float) e.x;
        seekTo ((float) e.x);
        repaint();
    }

    void RideView::mouseUp (const juce::MouseEvent&)
    {
        if (draggingThumb)
        {
            draggingThumb = false;
            repaint();
        }
    }

    void RideView::mouseDoubleClick (const juce::MouseEvent&)
    {
        showWholeSet();
    }

    void RideView::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
    {
        if (analysis == nullptr)
            return;

        const auto sideways = std::abs (wheel.deltaX) > std::abs (wheel.deltaY);

        // X11 has no sideways wheel: Shift turns the wheel into a scroll.
        if (e.mods.isShiftDown() || sideways)
        {
            const auto delta = (double) (sideways ? wheel.deltaX : wheel.deltaY);
            // A positive delta goes to earlier times, by 60 percent of the view per unit: 0.25 in
            // a view of 300 s moves it by 45 s. Tying the step to the view length keeps the
            // movement on screen the same at every zoom.
            setViewRange (viewStart - delta * viewLength * 0.6, viewLength);
            return;
        }

        // The exponential gives a positive factor for any delta and makes opposite turns cancel:
        // 0.25 gives about 0.74, -0.25 about 1.35, and their product is 1.
        zoomAround ((float) e.x, std::exp (-1.2 * (double) wheel.deltaY));
    }

    void RideView::mouseMagnify (const juce::MouseEvent& e, float scaleFactor)
    {
        // Spreading to a scale of 2 halves the visible length. A scale of 0 or one that is not
        // finite is ignored, as it has no usable inverse.
        if (analysis != nullptr && scaleFactor > 0.0f && std::isfinite (scaleFactor))
            zoomAround ((float) e.x, 1.0 / (double) scaleFactor);
    }

    //==============================================================================
    juce::Path RideView::buildCurvePath (int first, int end, float Column::* field, bool useLufs) const
    {
        // A missing value breaks the curve; the next present one starts a new sub-path.
        juce::Path path;
        bool drawing = false;
        const auto plotX = (float) plotArea.getX();

        for (int i = first; i < end; ++i)
        {
            const auto v = columns[(size_t) i].*field;
            // A value that is not finite is passed on as y, so the one test below catches it along
            // with a y that could not be computed.
            const auto y = isFinite (v) ? (useLufs ? lufsToY (v) : rideDbToY (v)) : v;

            if (! isFinite (y))
            {
                drawing = false;
                continue;
            }

            // Points sit at the middle of their pixel column, in line with the one-pixel bars of
            // the wave lanes.
            const auto x = plotX + (float) i + 0.5f;

            if (drawing)
                path.lineTo (x, y);
            else
                path.startNewSubPath (x, y);

            drawing = true;
        }

        return path;
    }

    void RideView::drawLaneFrame (juce::Graphics& g, juce::Rectangle<int> lane, const juce::String& label,
                                  juce::Colour colour) const
    {
        drawPanel (g, lane.toFloat(), 6.0f);
        g.setFont (makeFont (11.0f));
        g.setColour (colour);
        drawText (g, label,
                  { lane.getX() + 10, lane.getY() + 6, std::max (lane.getWidth() - 20, 0),
                    std::min (std::max (lane.getHeight() - 12, 0), 14) },
                  juce::Justification::topLeft);
    }

    void RideView::drawWaveLane (juce::Graphics& g, juce::Rectangle<int> lane, const juce::String& label,
                                 bool after, int first, int last) const
    {
        const auto colour = after ? SkinPalette::accent : SkinPalette::original;
        drawLaneFrame (g, lane, label, colour);

        // A whole row, as MirroredBars needs. A lane 140 px high has its centre at 70 and half =
        // 66, so a peak of 0.5 reaches 33 px up and down.
        const auto cy = lane.getY() + lane.getHeight() / 2;
        const auto half = std::max ((float) lane.getHeight() * 0.5f - 4.0f, 0.0f);

        if (analysis != nullptr && half > 0.0f)
        {
            MirroredBars peakBars, rmsBars;
            const auto plotX = plotArea.getX();

            for (int i = first; i < last; ++i)
            {
                const auto& c = columns[(size_t) i];
                const auto peak = after ? c.peakAfter : c.peakBefore;
                const auto rms = after ? c.rmsAfter : c.rmsBefore;

                // A missing value draws nothing.
                if (isFinite (peak) && peak > 0.0f)
                    peakBars.add (plotX + i, cy, std::min (peak, 1.0f) * half);

                // The factor of about the square root of 2 lets a steady sine's rms bar reach its
                // peak bar: 0.707 * 1.41 is nearly 1.
                if (isFinite (rms) && rms > 0.0f)
                    rmsBars.add (plotX + i, cy, std::min (rms * 1.41f, 1.0f) * half);
            }

            // Peaks go first and fainter, so that the denser rms bars stand out on top of them.
            peakBars.fill (g, colour.withAlpha ((juce::uint8) 0x52));
            rmsBars.fill (g, colour.withAlpha ((juce::uint8) 0xE6));
        }

        g.setColour (SkinPalette::grid);
        g.fillRect (lane.getX(), cy, lane.getWidth(), 1);
    }

    void RideView::drawLegendItem (juce::Graphics& g, juce::Rectangle<int>& row, juce::Colour colour,
                                   const juce::String& label) const
    {
        // Takes its space off the left of row, at most 14 + 5 + 150 px, so calls one after another
        // place their items side by side. Each step is limited to the width left, and a label
        // without any room is not drawn.
        const auto swatch = row.removeFromLeft (std::min (14, row.getWidth()));
        g.setColour (colour);
        g.fillRect (juce::Rectangle<float> (14.0f, 2.0f).withCentre (swatch.toFloat().getCentre()));
        row.removeFromLeft (std::min (5, row.getWidth()));

        const auto text = row.removeFromLeft (std::min (150, row.getWidth()));
        g.setColour (SkinPalette::textDim);
        g.setFont (makeFont (10.0f));
        drawText (g, label, text, juce::Justification::centredLeft);
    }

    void RideView::drawLoudnessLane (juce::Graphics& g, int curveFirst, int curveEnd) const
    {
        const auto& lane = loudnessLane;
        drawLaneFrame (g, lane, translate ("LOUDNESS (LUFS)"), SkinPalette::textDim);

        if (plan == nullptr)
            return;

        const auto target = targetLufs();
        const auto yTarget = lufsToY (target);
        g.setFont (makeFont (10.0f));

        for (int v = -60; v <= 0; v += 3)
        {
            const auto y = lufsToY ((float) v);

            // lufsToY holds values beyond the scale 4 px from the lane's edges, so this 6 px
            // margin also drops lines that do not belong to it. For a target of -14 the lines from
            // -12 to -24 remain.
            if ((float) (lane.getY() + 6) < y && y < (float) (lane.getBottom() - 6))
            {
                g.setColour (SkinPalette::grid);
                g.fillRect (lane.getX() + 1, (int) y, std::max (lane.getWidth() - 2, 0), 1);

                // Labels stand at every second line and keep clear of the target's own label,
                // which is drawn later in the same gutter. With a span of 90 px and a target of
                // -14, the -12 line is 10 px away and stays without a number.
                if (v % 6 == 0 && std::abs (y - yTarget) > 12.0f)
                {
                    g.setColour (SkinPalette::textDimOnBackground);
                    drawText (g, formatNumber ((float) v, 0), { lane.getRight() + 6, (int) y - 6, 44, 12 },
                              juce::Justification::centredLeft);
                }
            }
        }

        {
            juce::Graphics::ScopedSaveState clip (g);
            // Keeps the strokes inside the lane's border. The scope ends before the gutter labels,
            // which lie to the right of the lane and would be cut off.
            g.reduceClipRegion (lane.reduced (1));

            const juce::PathStrokeType thin (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
            const juce::PathStrokeType strong (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
            const juce::PathStrokeType weak (1.4f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);

            // The short-term loudness of the version being heard, thin and faint, goes under the
            // two track curves. Of those, the heard version gets the thicker and fully opaque
            // line.
            const auto heard = buildCurvePath (curveFirst, curveEnd,
                                               playingLeveled ? &Column::loudnessAfter : &Column::loudnessBefore, true);
            g.setColour ((playingLeveled ? SkinPalette::accent : SkinPalette::original).withAlpha (0.28f));
            g.strokePath (heard, thin);

            const float dashes[] = { 5.0f, 4.0f };
            g.setColour (SkinPalette::text.withAlpha (0.55f));
            g.drawDashedLine ({ (float) lane.getX(), yTarget, (float) lane.getRight(), yTarget }, dashes, 2, 1.0f);

            g.setColour (SkinPalette::original.withAlpha (playingLeveled ? 0.75f : 1.0f));
            g.strokePath (buildCurvePath (curveFirst, curveEnd, &Column::trackBefore, true), playingLeveled ? weak : strong);
            g.setColour (SkinPalette::accent.withAlpha (playingLeveled ? 1.0f : 0.75f));
            g.strokePath (buildCurvePath (curveFirst, curveEnd, &Column::trackAfter, true), playingLeveled ? strong : weak);
        }

        g.setFont (makeFont (10.0f));
        g.setColour (SkinPalette::textOnBackground);
        drawText (g, formatNumber (target, 1), { lane.getRight() + 6, (int) yTarget - 6, 46, 12 },
                  juce::Justification::centredLeft);
        g.setColour (SkinPalette::text.withAlpha (0.8f));
        drawText (g, translate ("TARGET"), { lane.getRight() - 120, (int) yTarget - 14, 112, 12 },
                  juce::Justification::centredRight);

        const auto inner = std::max (lane.getWidth() - 20, 0);
        // Leaves the first 150 px to the lane's caption; in a lane 748 px wide the legend starts
        // at x = 160 and has 578 px.
        const auto k = std::min (inner, 150);
        juce::Rectangle<int> row (lane.getX() + 10 + k, lane.getY() + 6, inner - k,
                                  std::min (std::max (lane.getHeight() - 12, 0), 14));
        drawLegendItem (g, row, SkinPalette::original, translate ("TRACK LEVEL BEFORE"));
        drawLegendItem (g, row, SkinPalette::accent, translate ("TRACK LEVEL AFTER"));
    }

    void RideView::drawRideLane (juce::Graphics& g, int first, int last, int curveFirst, int curveEnd) const
    {
        const auto& lane = rideLane;
        drawLaneFrame (g, lane, translate ("FADER RIDE"), SkinPalette::textDim);

        if (plan == nullptr)
            return;

        const auto range = rideRangeDb;
        const auto y0 = rideDbToY (0.0f);
        // The labels at half range are 12 px high and appear only if the lines are at least 13 px
        // apart. A ride lane of 96 px has a span of 70, so half the range is 17.5 px and they
        // show.
        const auto halfLabels = std::abs (rideDbToY (range / 2.0f) - y0) >= 13.0f;
        g.setFont (makeFont (10.0f));

        for (int k = -2; k <= 2; ++k)
        {
            const auto v = (float) k * range / 2.0f;
            const auto y = rideDbToY (v);

            if (lane.getWidth() - 2 > 0)
            {
                g.setColour (k == 0 ? SkinPalette::text.withAlpha (0.18f) : SkinPalette::grid);
                g.fillRect (lane.getX() + 1, (int) y, lane.getWidth() - 2, 1);
            }

            if (k == 0 || k == -2 || k == 2 || halfLabels)
            {
                g.setColour (SkinPalette::textDimOnBackground);
                drawText (g, formatSigned (v, 0) + " dB", { lane.getRight() + 6, (int) y - 6, 46, 12 },
                          juce::Justification::centredLeft);
            }
        }

        {
            juce::Graphics::ScopedSaveState clip (g);
            g.reduceClipRegion (lane.reduced (1));

            // The line and the area under it, both broken where the ride is missing.
            juce::Path line, area;
            const auto plotX = (float) plotArea.getX();
            float runEndX = 0.0f;
            bool inRun = false;

            for (int i = curveFirst; i < curveEnd; ++i)
            {
                const auto v = columns[(size_t) i].rideDb;
                const auto x = plotX + (float) i + 0.5f;

                if (! isFinite (v))
                {
                    if (inRun)
                    {
                        // Each run of present values becomes a closed shape of its own, dropped
                        // back to the 0 dB line at its last x. Without this the fill would stretch
                        // across the gap to the next run.
                        area.lineTo (runEndX, y0);
                        area.closeSubPath();
                    }

                    inRun = false;
                    continue;
                }

                const auto y = rideDbToY (v);

                if (inRun)
                {
                    line.lineTo (x, y);
                    area.lineTo (x, y);
                }
                else
                {
                    line.startNewSubPath (x, y);
                    area.startNewSubPath (x, y0);
                    area.lineTo (x, y);
                }

                runEndX = x;
                inRun = true;
            }

            // The loop closes a run when it meets a gap, so one that lasts to the final column is
            // closed here.
            if (inRun)
            {
                area.lineTo (runEndX, y0);
                area.closeSubPath();
            }

            g.setColour (SkinPalette::accent.withAlpha ((juce::uint8) 0x2E));
            g.fillPath (area);
            g.setColour (SkinPalette::accent);
            g.strokePath (line, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

            const auto& strip = limitStrip;
            g.setColour (SkinPalette::grid);
            g.fillRect (strip.getX() + 1, strip.getY(), std::max (strip.getWidth() - 2, 0), 1);

            const auto barRoom = (float) (strip.getHeight() - 2);

            for (int i = first; i < last; ++i)
            {
                const auto d = -columns[(size_t) i].limiterDb;

                if (d >= 0.05f)
                {
                    // Bars grow from the strip's bottom, and 6 dB or more fill it: with 12 px of
                    // room, 3 dB is 6 px high. The minimum of 1 px keeps small reductions visible,
                    // and the alpha rises with them up to about 2 dB.
                    const auto h = juce::jlimit (1.0f, barRoom, barRoom * d / 6.0f);
                    const auto alpha = juce::jlimit (0.35f, 1.0f, 0.35f + d / 3.0f);
                    g.setColour (SkinPalette::warning.withAlpha (alpha));
                    g.fillRect (plotX + (float) i, (float) strip.getBottom() - 1.0f - h, 1.0f, h);
                }
            }
        }

        g.setFont (makeFont (9.0f));
        g.setColour (currentSkin == (int) Skin::Medium ? SkinPalette::accentOnBackground
                                                       : SkinPalette::warning.withAlpha ((juce::uint8) 0xCC));
        drawText (g, translate ("LIMIT"), { lane.getRight() + 6, limitStrip.getY(), 46, limitStrip.getHeight() },
                  juce::Justification::centredLeft);
    }

    void RideView::drawTimeRuler (juce::Graphics& g) const
    {
        const auto duration = getDuration();
        drawTimeRulerTicks (g, plotArea, ruler, viewStart, viewLength, showHours());

        drawScrollBar (g, scrollBar, viewStart, viewLength, duration, draggingThumb);

        // The hint goes into the topmost lane of the present mode, right-aligned on the row that
        // holds the lane's label at the left.
        const auto& lane = viewMode == ViewMode::Compare ? beforeLane : waveLane;
        g.setColour (SkinPalette::textDim.withAlpha ((juce::uint8) 0x99));
        g.setFont (makeFont (10.0f));
        drawText (g, viewLength < duration - 0.5 ? translate ("SHIFT+SCROLL OR THE BAR BELOW TO MOVE  \xc2\xb7  DOUBLE-CLICK FOR THE WHOLE SET")
                                                 : translate ("SCROLL OR PINCH TO ZOOM"),
                  { lane.getX() + 10, lane.getY() + 6, std::max (lane.getWidth() - 20, 0),
                    std::min (std::max (lane.getHeight() - 12, 0), 14) },
                  juce::Justification::topRight);
    }

    void RideView::drawPlayhead (juce::Graphics& g) const
    {
        const auto x = timeToX (playheadSeconds);

        // Written as a negated range test so that an x that is NaN is rejected as well.
        if (! ((float) plotArea.getX() <= x && x <= (float) plotArea.getRight()))
            return;

        const auto bottom = (float) ruler.getBottom();
        g.setColour (SkinPalette::playhead.withAlpha ((juce::uint8) 0xE6));
        g.fillRect (x - 0.75f, (float) plotArea.getY(), 1.5f, bottom - (float) plotArea.getY());

        juce::Path triangle;
        // The marker stands in the ruler with its tip upwards, 16 px above the ruler's bottom
        // edge.
        triangle.addTriangle (x - 5.0f, bottom - 8.0f, x + 5.0f, bottom - 8.0f, x, bottom - 16.0f);
        g.fillPath (triangle);
    }

    juce::String RideView::getHoverText() const
    {
        const auto n = (int) columns.size();

        if (analysis == nullptr || plan == nullptr || n == 0
            || ! ((float) plotArea.getX() <= hoverX && hoverX < (float) plotArea.getRight()))
            return {};

        // Reads the same record the curves are drawn from, so the text agrees with the pixels
        // under the mouse. The index is limited in case the columns and the plot width differ.
        const auto& c = columns[(size_t) juce::jlimit (0, n - 1, (int) hoverX - plotArea.getX())];
        const juce::String separator ("    ");
        auto text = formatTime (xToTime (hoverX), showHours())
                  + separator + translate ("TRACK %1 LUFS").replace ("%1", formatNumber (c.trackBefore, 1)
                                                                             + utf8 (" \xe2\x86\x92 ")
                                                                             + formatNumber (c.trackAfter, 1))
                  + separator + translate ("RIDE %1 dB").replace ("%1", formatSigned (c.rideDb, 1));

        if (c.limiterDb < -0.05f)
            text += separator + translate ("LIMIT %1 dB").replace ("%1", formatNumber (c.limiterDb, 1));

        return text;
    }

    void RideView::drawHoverReadout (juce::Graphics& g) const
    {
        const auto text = getHoverText();

        if (text.isEmpty())
            return;

        g.setColour (SkinPalette::playhead.withAlpha ((juce::uint8) 0x40));
        g.fillRect (hoverX, (float) plotArea.getY(), 1.0f, (float) plotArea.getHeight());

        const auto font = makeFont (11.0f);
        const auto w = (int) std::ceil (font.getStringWidthFloat (text)) + 20;
        const auto h = 22;
        const auto y = (viewMode == ViewMode::Compare ? afterLane.getY() : waveLane.getY()) + 6;
        const auto mouseX = (int) hoverX;
        // The box goes to the side with more room, 10 px from the mouse: in a plot of 748 px, a
        // box of 300 px starts at 110 for a mouse at 100 and at 290 for one at 600.
        auto x = mouseX < plotArea.getX() + plotArea.getWidth() / 2 ? mouseX + 10 : mouseX - w - 10;
        // Stays 4 px inside the plot. The left edge is tested first.
        x = x < plotArea.getX() + 4 ? plotArea.getX() + 4 : std::min (x, plotArea.getRight() - w - 4);

        g.setColour (SkinPalette::card.withAlpha ((juce::uint8) 0xF2));
        g.fillRoundedRectangle ((float) x, (float) y, (float) w, (float) h, 4.0f);
        g.setColour (SkinPalette::border);
        g.drawRoundedRectangle ((float) x + 0.5f, (float) y + 0.5f, (float) std::max (w - 1, 0), 21.0f, 4.0f, 1.0f);
        g.setColour (SkinPalette::text);
        g.setFont (font);
        drawText (g, text, { x, y, w, h }, juce::Justification::centred);
    }

    //==============================================================================
    void RideView::paint (juce::Graphics& g)
    {
        // The columns were made when what they show last changed; a paint only draws them.
        const auto n = (int) columns.size();
        const auto clip = g.getClipBounds();
        // Only columns under the clip are drawn, with one to spare on each side; a clip beside the
        // plot gives an empty range and the loops do nothing. The curves take two more, so that
        // their joins at the clip's edge match a full paint. A clip from 100 to 120 draws bars 99
        // to 120 and curve points 97 to 122.
        const auto first = std::max (clip.getX() - plotArea.getX() - 1, 0);
        const auto last = std::min (clip.getRight() - plotArea.getX() + 1, n);
        const auto curveFirst = std::max (first - 2, 0);
        const auto curveEnd = std::min (last + 2, n);

        if (viewMode == ViewMode::Compare)
        {
            drawWaveLane (g, beforeLane, translate (playingLeveled ? "BEFORE" : "BEFORE  \xc2\xb7  PLAYING"), false, first, last);
            drawWaveLane (g, afterLane, translate (playingLeveled ? "AFTER  \xc2\xb7  PLAYING" : "AFTER"), true, first, last);
        }
        else
        {
            drawWaveLane (g, waveLane, translate (playingLeveled ? "LEVELED" : "ORIGINAL"), playingLeveled, first, last);
            drawLoudnessLane (g, curveFirst, curveEnd);
            drawRideLane (g, first, last, curveFirst, curveEnd);
        }

        // Without an analysis the lane frames still appear, but there is no time to show or point
        // at.
        if (analysis == nullptr)
            return;

        // The order is the stacking order: the playhead crosses the ruler, and the hover box
        // covers both.
        drawTimeRuler (g);
        drawPlayhead (g);
        drawHoverReadout (g);
    }
}
