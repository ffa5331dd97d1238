#pragma once

#include "engine/playback/LoudnessMeter.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <vector>

namespace trevanta
{
    struct Analysis;
    struct Plan;

    /** Plays the measured part of a set with the current leveling plan applied on the fly
        (LEVELED) or without it (ORIGINAL), switching between the two and between plans
        without a click, and taps the output for the peak and loudness meters.

        Threads: everything but the audio callbacks runs on the message thread. The audio
        thread reads plans through raw pointers and publishes the ones it uses; the message
        thread owns every plan in retiredPlans and releases one only when nothing uses it any
        more and it was replaced more than a second earlier. The audio thread allocates
        nothing, takes no lock of its own and never frees a plan; file reading happens on the
        read-ahead thread. */
    class Player  : public juce::AudioSource,
                    public juce::Timer
    {
    public:
        /** One owner of a plan that was set and not yet released. */
        struct RetiredPlan
        {
            std::shared_ptr<const Plan> plan;
            bool inUse = false;            // the plan most recently set
            juce::uint32 retiredAtMs = 0;  // millisecond counter when added or retired
        };

        /** What the output meter shows. */
        struct Levels
        {
            float peakLeftDb = -120.0f;
            float peakRightDb = -120.0f;
            float momentaryLufs = -120.0f;
            float shortTermLufs = -120.0f;
        };

        /** With openDevice set the player opens the default output and feeds it; without,
            the owner pulls blocks through getNextAudioBlock itself. */
        explicit Player (bool openDevice);
        ~Player() override;

        /** Loads the part of the set that the analysis measured, its first sample at
            position 0. False (and unloaded) when the part cannot be opened. */
        bool load (const Analysis& analysis);

        /** Stops, lets go of the part and of the plan. */
        void unload();

        /** Hands a new plan (or none) to the audio thread. */
        void setPlan (std::shared_ptr<const Plan> plan);

        /** Starts playback, from the beginning when the part has played to its end. */
        void play();

        /** Stops playback where it is. While a device calls back, its next block fades out;
            without one (no device, or one that stopped calling back) it returns at once. */
        void stop();

        /** LEVELED (true) or ORIGINAL; the audio follows within a block, smoothed. */
        void setLeveled (bool shouldBeLeveled);

        /** The peaks since the last call (taken and reset) and the meter's readings. */
        Levels getLevels();

        /** Whether the sweep may drop this entry at the given millisecond count. */
        bool isPlanReleasable (const RetiredPlan& entry, juce::uint32 nowMs) const;

        /** Whether a device is calling back at the given millisecond count: a block was
            pulled no more than audioCallbackSilenceMs before it. */
        bool isAudioCallbackRunning (juce::uint32 nowMs) const noexcept;

        static constexpr juce::uint32 audioCallbackSilenceMs = 250;

        void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
        void releaseResources() override;
        void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

        /** The release sweep, every 250 ms. */
        void timerCallback() override;

        //==============================================================================
        const bool openDevice;
        juce::AudioDeviceManager deviceManager;
        juce::AudioSourcePlayer sourcePlayer;
        juce::TimeSliceThread readAheadThread { "Trevanta read-ahead" };
        std::unique_ptr<juce::AudioFormatReaderSource> readerSource;
        juce::AudioTransportSource transport;
        std::atomic<const Plan*> currentPlan { nullptr };
        std::vector<RetiredPlan> retiredPlans;                     // message thread only
        std::atomic<const Plan*> audioPlanInUse { nullptr };
        std::atomic<const Plan*> audioPreviousPlanInUse { nullptr };
        const Plan* audioPlan = nullptr;                           // audio thread only
        const Plan* audioPreviousPlan = nullptr;                   // audio thread only
        float crossfade = 1.0f;                                    // audio thread only; 1 = none running
        std::atomic<bool> jumpPending { true };
        LoudnessMeter meter;
        std::atomic<float> peakLeft { 0.0f };
        std::atomic<float> peakRight { 0.0f };
        std::atomic<bool> leveled { true };
        std::atomic<bool> mono { false };
        float mix = 1.0f;                                          // audio thread only; 1 leveled, 0 original
        double deviceSampleRate = 44100.0;
        std::atomic<double> fileSampleRate { 44100.0 };
        std::atomic<bool> blockPulled { false };                   // a block was ever pulled
        std::atomic<juce::uint32> lastBlockMs { 0 };               // millisecond counter at the last block

        /** The millisecond counter the plan hand-over and the sweep read; tests may put a
            clock of their own here. */
        juce::uint32 (*millisecondCounter)() = &juce::Time::getMillisecondCounter;

    private:
        void attachToTransport (juce::AudioFormatReaderSource& source);
        void applyGain (const juce::AudioSourceChannelInfo& info, double t0, float targetMix) noexcept;

        JUCE_DECLARE_NON_COPYABLE (Player)
    };

    /** 20 log10 of a linear value, not below -120; -120 for 0 or less. */
    float linearToDb (float linear) noexcept;
}
