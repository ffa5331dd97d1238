#include "engine/playback/Player.h"

#include "engine/measuring/Analysis.h"
#include "engine/plan/Plan.h"
#include "engine/reading/SampleSanitiser.h"
#include "engine/reading/SetReader.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace trevanta
{
    namespace
    {
        constexpr int readAheadSamples = 32768;
        // Covers the short gap in which an audio block has loaded a pointer from currentPlan but
        // not yet published it as in use.
        constexpr juce::uint32 retireGraceMs = 1000;

        // Lock-free maximum: a failed exchange reloads held, so the loop ends once the stored peak
        // is at least value. A NaN compares false and leaves the peak alone.
        void raiseTo (std::atomic<float>& peak, float value) noexcept
        {
            float held = peak.load();

            while (value > held && ! peak.compare_exchange_weak (held, value))
            {
            }
        }
    }

    Player::Player (bool shouldOpenDevice)
        : openDevice (shouldOpenDevice)
    {
        readAheadThread.startThread (juce::Thread::Priority::high);

        if (openDevice)
        {
            // Without a usable device the player simply never gets blocks; the user can pick
            // another output later.
            deviceManager.initialiseWithDefaultDevices (0, 2);
            sourcePlayer.setSource (this);   // prepares this player when the rate is known
            deviceManager.addAudioCallback (&sourcePlayer);
        }

        startTimer (250);
    }

    Player::~Player()
    {
        stopTimer();

        if (openDevice)
        {
            // No audio block may run while anything below is torn down.
            deviceManager.removeAudioCallback (&sourcePlayer);
            sourcePlayer.setSource (nullptr);
        }

        // The transport keeps a plain pointer to readerSource and buffers on readAheadThread, so
        // it lets go first, then the source is deleted, and the thread stops last.
        transport.setSource (nullptr);
        readerSource.reset();
        readAheadThread.stopThread (2000);
    }

    bool Player::load (const Analysis& analysis)
    {
        unload();

        auto reader = openPartReader (analysis);

        if (reader == nullptr)
            return false;

        const double rate = reader->sampleRate;
        const int numChannels = (int) reader->numChannels;
        fileSampleRate.exchange (rate);
        mono.exchange (numChannels == 1);

        auto source = std::make_unique<juce::AudioFormatReaderSource> (reader.release(), true);
        attachToTransport (*source);

        // The transport has let go of the previous source by now.
        auto previous = std::exchange (readerSource, std::move (source));
        previous.reset();

        jumpPending.exchange (true);
        return true;
    }

    void Player::attachToTransport (juce::AudioFormatReaderSource& source)
    {
        auto* reader = source.getAudioFormatReader();
        transport.setSource (&source, readAheadSamples, &readAheadThread, reader->sampleRate,
                             std::min ((int) reader->numChannels, 2));
    }

    void Player::unload()
    {
        // Letting go of the source stops the transport as well, without waiting; a running
        // device first plays its fade-out.
        if (isAudioCallbackRunning (millisecondCounter()))
            transport.stop();

        transport.setSource (nullptr);
        readerSource.reset();
        setPlan (nullptr);
        jumpPending.exchange (true);
    }

    // Retires the former entry, publishes the raw pointer and stores the new owner. The argument
    // keeps the plan alive until push_back() has taken it over; a null plan adds no entry and
    // means a gain of 1.
    void Player::setPlan (std::shared_ptr<const Plan> plan)
    {
        const auto now = millisecondCounter();

        for (auto& entry : retiredPlans)
        {
            if (entry.inUse)
            {
                entry.inUse = false;
                entry.retiredAtMs = now;
            }
        }

        currentPlan.exchange (plan.get());

        if (plan != nullptr)
            retiredPlans.push_back ({ std::move (plan), true, now });
    }

    void Player::play()
    {
        if (readerSource == nullptr)
            return;

        if (transport.hasStreamFinished())
            transport.setPosition (0.0);

        transport.start();
    }

    void Player::stop()
    {
        if (! transport.isPlaying())
            return;

        // The transport's own stop waits up to a second for one more device block, in which
        // it fades out. Without a device calling back that block never comes: the transport
        // lets go of the part and takes it back at the same place, which stops it at once.
        if (isAudioCallbackRunning (millisecondCounter()) || readerSource == nullptr)
        {
            transport.stop();
            return;
        }

        const auto position = transport.getNextReadPosition();
        attachToTransport (*readerSource);
        transport.setNextReadPosition (position);
    }

    void Player::setLeveled (bool shouldBeLeveled)
    {
        leveled.store (shouldBeLeveled);
    }

    bool Player::isAudioCallbackRunning (juce::uint32 nowMs) const noexcept
    {
        // Unsigned difference: correct across a wrap of the counter.
        return blockPulled.load() && (juce::uint32) (nowMs - lastBlockMs.load()) <= audioCallbackSilenceMs;
    }

    Player::Levels Player::getLevels()
    {
        Levels levels;
        // exchange() reads and clears in one step, so a peak raised just afterwards is kept for
        // the next call.
        levels.peakLeftDb = linearToDb (peakLeft.exchange (0.0f));
        levels.peakRightDb = linearToDb (peakRight.exchange (0.0f));
        levels.momentaryLufs = meter.momentaryLufs.load();
        levels.shortTermLufs = meter.shortTermLufs.load();
        return levels;
    }

    // The age must exceed the grace time, so exactly 1000 ms is still too young. Across a wrap,
    // retired at 0xFFFFFF00 and asked at 0x00000300 gives 0x400, that is 1024 ms, and the entry
    // may go.
    bool Player::isPlanReleasable (const RetiredPlan& entry, juce::uint32 nowMs) const
    {
        if (entry.inUse)
            return false;

        const auto* plan = entry.plan.get();

        if (plan == currentPlan.load() || plan == audioPlanInUse.load() || plan == audioPreviousPlanInUse.load())
            return false;

        // Unsigned difference: correct across a wrap of the counter.
        return (juce::uint32) (nowMs - entry.retiredAtMs) > retireGraceMs;
    }

    void Player::timerCallback()
    {
        const auto now = millisecondCounter();

        retiredPlans.erase (std::remove_if (retiredPlans.begin(), retiredPlans.end(),
                                            [this, now] (const RetiredPlan& entry) { return isPlanReleasable (entry, now); }),
                            retiredPlans.end());
    }

    void Player::prepareToPlay (int samplesPerBlockExpected, double sampleRate)
    {
        deviceSampleRate = sampleRate;
        meter.prepare (sampleRate);
        transport.prepareToPlay (samplesPerBlockExpected, sampleRate);
    }

    void Player::releaseResources()
    {
        transport.releaseResources();
    }

    void Player::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
    {
        auto& buffer = *info.buffer;
        const int numChannels = buffer.getNumChannels();
        const int start = info.startSample;
        const int count = info.numSamples;

        lastBlockMs.store (millisecondCounter());
        blockPulled.store (true);

        // Where the block's first sample lies in the part, in seconds (0 before the
        // transport knows its rate).
        const double t0 = transport.getCurrentPosition();

        transport.getNextAudioBlock (info);

        if (! buffer.hasBeenCleared())
            sanitiseSamples (buffer.getArrayOfWritePointers(), numChannels, start, count);

        if (mono.load() && numChannels > 1 && count > 0)
            buffer.copyFrom (1, start, buffer, 0, start, count);

        const Plan* latest = currentPlan.load();

        if (jumpPending.exchange (false))
        {
            audioPreviousPlan = nullptr;
            crossfade = 1.0f;
            audioPlan = latest;
        }
        else if (latest != audioPlan)
        {
            // A plan that arrives during a crossfade becomes its new target; the crossfade
            // keeps its start plan and its progress.
            if (crossfade >= 1.0f)
            {
                audioPreviousPlan = audioPlan;
                crossfade = 0.0f;
            }

            audioPlan = latest;
        }

        // Published before either plan is read, so that the sweep leaves them alone.
        audioPreviousPlanInUse.exchange (crossfade < 1.0f ? audioPreviousPlan : nullptr);
        audioPlanInUse.exchange (audioPlan);

        applyGain (info, t0, leveled.load() ? 1.0f : 0.0f);

        if (crossfade >= 1.0f)
            audioPreviousPlanInUse.store (nullptr);

        const int metered = std::min (numChannels, 2);

        for (int c = 0; c < metered; ++c)
            raiseTo (c == 0 ? peakLeft : peakRight, buffer.getMagnitude (c, start, count));

        if (numChannels == 1)
            peakRight.store (peakLeft.load());

        if (metered > 0)
        {
            const float* channels[2] = { buffer.getReadPointer (0) + start,
                                         buffer.getReadPointer (metered - 1) + start };
            meter.process (channels, mono.load() ? 1 : metered, count);
        }
    }

    void Player::applyGain (const juce::AudioSourceChannelInfo& info, double t0, float targetMix) noexcept
    {
        if (! (deviceSampleRate > 0.0))
            return;

        auto& buffer = *info.buffer;
        const int numChannels = buffer.getNumChannels();
        // Asked before the write pointers, because fetching those marks a JUCE buffer as no longer
        // cleared. A silent block skips the multiplication but still moves mix and crossfade on.
        const bool silent = buffer.hasBeenCleared();
        float* const* channels = silent ? nullptr : buffer.getArrayOfWritePointers();

        const double e = std::exp (-1.0 / (deviceSampleRate * 0.004));   // 4 ms smoothing
        // At 44100 Hz the mix covers about 0.57 % of its remaining distance per sample, and a
        // crossfade takes 441 samples.
        const auto smoothing = (float) (1.0 - e);
        const auto step = (float) (1.0 / (deviceSampleRate * 0.01));      // 10 ms crossfade

        const double fileRate = fileSampleRate.load();
        const double sourcePerDeviceSample = fileRate / deviceSampleRate;
        const double firstPosition = fileRate * t0;

        for (int i = 0; i < info.numSamples; ++i)
        {
            mix = (targetMix - mix) * smoothing + mix;

            // Plans are asked by file sample. A 44100 Hz file on a 48000 Hz device at t0 = 2 s
            // starts at 88200, and device sample 480 reads the gain at 88641.
            const double x = sourcePerDeviceSample * (double) i + firstPosition;
            float gain = audioPlan != nullptr ? audioPlan->gainAt (x) : 1.0f;

            if (crossfade < 1.0f)
            {
                const float old = audioPreviousPlan != nullptr ? audioPreviousPlan->gainAt (x) : 1.0f;
                gain = (gain - old) * crossfade + old;
                crossfade = std::min (crossfade + step, 1.0f);
            }

            if (channels != nullptr)
            {
                const float g = (gain - 1.0f) * mix + 1.0f;

                for (int c = 0; c < numChannels; ++c)
                    channels[c][info.startSample + i] *= g;
            }
        }
    }

    float linearToDb (float linear) noexcept
    {
        // Written so that NaN gives the floor too. 0.5 becomes about -6.02 dB, and 1e-7, at -140,
        // is raised to -120.
        if (! (linear > 0.0f))
            return -120.0f;

        return std::max (-120.0f, 20.0f * std::log10 (linear));
    }
}
