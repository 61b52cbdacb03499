// The meter's own figures on samples made here (no decode): gating against the definition computed directly,
// true peak against the sine's analytic peak, silences, phase, DC, the bounded short-term curve, clipped runs,
// and the channel weights by layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <random>

#include "media/audio_meter.hpp"
#include "media/loudness_gating.hpp"
#include "media/loudness_layout.hpp"
#include "media/loudness_true_peak.hpp"

namespace trackweld::media {
namespace {

constexpr unsigned rate = 48000;

double loudness_of(double energy) { return -0.691 + 10 * std::log10(energy); }

// Feeds `seconds` of interleaved frames from `sample(channel, t)` in uneven blocks, as a pipe would.
AudioMeasurement measure(unsigned channels, double seconds, const std::function<double(unsigned, double)>& sample,
                         MeterSettings settings = {}, std::uint32_t mask = 0) {
  AudioMeter meter(settings);
  meter.begin({rate, channels, mask});
  const auto frames = static_cast<std::size_t>(seconds * rate);
  std::vector<float> block;
  for (std::size_t at = 0; at < frames;) {
    const std::size_t count = std::min<std::size_t>(frames - at, 3001);
    block.resize(count * channels);
    for (std::size_t i = 0; i < count; ++i) {
      for (unsigned c = 0; c < channels; ++c) {
        block[i * channels + c] = static_cast<float>(sample(c, static_cast<double>(at + i) / rate));
      }
    }
    EXPECT_TRUE(meter.push(block));
    at += count;
  }
  auto measured = meter.finish("test");
  EXPECT_TRUE(measured) << measured.error().message();
  return measured ? *measured : AudioMeasurement{};
}

double sine(double dbfs, double hz, double t) { return std::pow(10.0, dbfs / 20) * std::sin(2 * M_PI * hz * t); }

TEST(LoudnessHistogram, GatesAsTheDefinitionDoes) {
  // Block energies over 60 dB, with a share under the absolute gate; the figures from the sorted list itself.
  std::mt19937 random(5);
  std::uniform_real_distribution<double> level(-80, -10);
  std::vector<double> energies(20000);
  for (auto& energy : energies) energy = std::pow(10.0, (level(random) + 0.691) / 10);
  LoudnessHistogram histogram;
  for (double energy : energies) histogram.add(energy);

  auto gated = [&](double below) {
    std::vector<double> kept;
    for (double e : energies) {
      if (loudness_of(e) > -70) kept.push_back(e);
    }
    const double gate = loudness_of(std::accumulate(kept.begin(), kept.end(), 0.0) / kept.size()) - below;
    std::erase_if(kept, [&](double e) { return !(loudness_of(e) > gate); });
    return kept;
  };
  const auto integrated_blocks = gated(10);
  const double integrated =
      loudness_of(std::accumulate(integrated_blocks.begin(), integrated_blocks.end(), 0.0) / integrated_blocks.size());
  EXPECT_NEAR(histogram.integrated(), integrated, 0.001);

  auto range_blocks = gated(20);
  std::vector<double> levels;
  for (double e : range_blocks) levels.push_back(loudness_of(e));
  std::sort(levels.begin(), levels.end());
  auto at = [&](double fraction) { return levels[std::lround(fraction * (levels.size() - 1))]; };
  EXPECT_NEAR(histogram.range(), at(0.95) - at(0.10), 0.02);

  LoudnessHistogram quiet;
  quiet.add(std::pow(10.0, (-75 + 0.691) / 10));
  EXPECT_EQ(quiet.integrated(), -INFINITY);
  EXPECT_TRUE(std::isnan(quiet.range()));
}

TEST(TruePeak, ReadsASinesPeakWithinWhatFourTimesOversamplingMisses) {
  // Between oversampled points a sine of frequency f can hide at most cos(pi f / (4 rate)) of its peak; the
  // interpolator itself adds little to that, and never reads high.
  for (double hz : {997.0, 5000.0, 12000.0, 17000.0, 20000.0}) {
    for (double phase = 0; phase < M_PI; phase += M_PI / 7) {
      SCOPED_TRACE(std::to_string(hz) + " Hz, phase " + std::to_string(phase));
      TruePeak peak(rate);
      std::vector<float> samples(rate / 2);
      for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.5f * std::sin(2 * M_PI * hz * i / rate + phase);
      peak.add(samples.data(), samples.size(), 1);
      const double error = 20 * std::log10(peak.peak() / 0.5);
      EXPECT_LE(error, 0.01);
      EXPECT_GE(error, 20 * std::log10(std::cos(M_PI * hz / (4.0 * rate))) - 0.05);
    }
  }
  // At 192 kHz there is nothing to oversample: the samples are the peak.
  TruePeak high(192000);
  const float samples[] = {0.1f, -0.7f, 0.3f};
  high.add(samples, 3, 1);
  EXPECT_EQ(high.factor(), 1u);
  EXPECT_FLOAT_EQ(high.peak(), 0.7f);
}

TEST(AudioMeter, FindsSilencesAndOutOfPhasePassages) {
  // Stereo: tone 0-1 s, nothing 1-3.5 s, tone 3.5-4.5, nothing 4.5-5.5 (too short to count), tone 5.5-6.5, a hum
  // at -70 dBFS 6.5-9.5 (under the -60 dBFS level). The right channel is inverted from 3.5 to 6.5 s, where only
  // the tone's two seconds sound.
  auto level = [](double t) -> double {
    if (t < 1 || (t >= 3.5 && t < 4.5) || (t >= 5.5 && t < 6.5)) return -20.0;
    if (t >= 6.5) return -70.0;
    return -INFINITY;
  };
  const auto m = measure(2, 9.5, [&](unsigned c, double t) {
    const double value = std::isfinite(level(t)) ? sine(level(t), 1000, t) : 0.0;
    return c == 1 && t >= 3.5 && t < 6.5 ? -value : value;
  });
  ASSERT_EQ(m.silences.size(), 2u);
  EXPECT_NEAR(m.silences[0].start_sec, 1.0, 0.011);
  EXPECT_NEAR(m.silences[0].end_sec, 3.5, 0.011);
  EXPECT_NEAR(m.silences[1].start_sec, 6.5, 0.011);
  EXPECT_NEAR(m.silences[1].end_sec, 9.5, 0.011);
  ASSERT_EQ(m.out_of_phase.size(), 1u);
  EXPECT_NEAR(m.out_of_phase[0].start_sec, 3.0, 1.0);
  EXPECT_NEAR(m.out_of_phase[0].end_sec, 7.0, 1.0);
  // One second of tone in phase (and the hum), two against.
  ASSERT_TRUE(m.correlation);
  EXPECT_NEAR(*m.correlation, (1.0 - 2.0) / 3.0, 0.01);
}

TEST(AudioMeter, MeasuresDcOffsetPerChannel) {
  const auto m = measure(2, 2, [](unsigned c, double t) { return c == 0 ? 0.25 + sine(-20, 1000, t) : -0.01; });
  EXPECT_NEAR(m.per_channel[0].dc_offset, 0.25, 1e-4);
  EXPECT_NEAR(m.per_channel[1].dc_offset, -0.01, 1e-6);
}

TEST(AudioMeter, TheShortTermCurveStaysWithinItsCountAndOnItsTimes) {
  // A tone for 5 s, then nothing: a short-term value ending at t holds (5 - (t - 3)) / 3 of the tone's energy
  // between 5 and 8 s (the K-weighting filter rings on for a moment after it). Ten seconds of 0.1 s steps into at most
  // 8 values: 16 steps apart.
  MeterSettings settings;
  settings.max_short_term_values = 8;
  const auto m = measure(2, 10, [](unsigned, double t) { return t < 5 ? sine(-20, 1000, t) : 0.0; }, settings);
  EXPECT_LE(m.short_term.size(), 8u);
  EXPECT_NEAR(m.short_term_step_sec, 1.6, 1e-9);
  ASSERT_EQ(m.short_term.size(), 6u);
  const double tone = -20 + 0.0;  // both channels at -20 dBFS: about -20 LUFS at 1 kHz
  for (std::size_t i = 0; i < m.short_term.size(); ++i) {
    const double end = (i + 1) * m.short_term_step_sec;
    SCOPED_TRACE(end);
    const double share = std::clamp((5 - (end - 3)) / 3, 0.0, 1.0);
    if (share == 0) {
      // Only the filter's ringing after the tone's end is left.
      EXPECT_LT(m.short_term[i], -70);
    } else {
      EXPECT_NEAR(m.short_term[i], tone + 10 * std::log10(share), 0.05);
    }
  }
}

TEST(AudioMeter, CountsClippedRunsOnOneRailOnly) {
  // Per 1 ms: five samples at +full scale, then four alternating between the rails, then two at -full scale.
  const auto m = measure(1, 0.1, [](unsigned, double t) {
    const auto i = static_cast<long>(std::lround(t * rate)) % 48;
    if (i < 5) return 1.0;
    if (i < 9) return i % 2 ? -1.0 : 1.0;
    if (i < 11) return -1.0;
    return 0.0;
  });
  EXPECT_EQ(m.clipped_run_count, 100u);
  ASSERT_FALSE(m.clipped_runs.empty());
  EXPECT_EQ(m.clipped_runs[0].samples, 5u);
  EXPECT_NEAR(m.clipped_runs[1].start_sec, 0.001, 1e-9);
}

TEST(AudioMeter, StopsAtASampleThatIsNotANumber) {
  AudioMeter meter;
  meter.begin({rate, 2, 0});
  std::vector<float> block(9600, 0.1f);
  EXPECT_TRUE(meter.push(block));
  block[4801] = INFINITY;
  EXPECT_FALSE(meter.push(block));
  auto measured = meter.finish("/media/broken.wav");
  ASSERT_FALSE(measured);
  EXPECT_NE(measured.error().message().find("'/media/broken.wav' holds samples that are not numbers"),
            std::string::npos)
      << measured.error().message();
  EXPECT_NE(measured.error().message().find("the first at 0.150000 s on channel 2"), std::string::npos);
}

TEST(LoudnessLayout, WeighsChannelsByTheirPlace) {
  using W = LoudnessWeight;
  struct Case {
    std::string name;
    unsigned channels;
    std::uint32_t mask;
    std::vector<std::pair<std::string, W>> places;
  };
  for (const auto& c : std::vector<Case>{
           {"mono", 1, 0x4, {{"FC", W::Full}}},
           {"5.1 with back surrounds",
            6,
            0x3f,
            {{"FL", W::Full},
             {"FR", W::Full},
             {"FC", W::Full},
             {"LFE", W::Excluded},
             {"BL", W::Surround},
             {"BR", W::Surround}}},
           {"5.1 with side surrounds",
            6,
            0x60f,
            {{"FL", W::Full},
             {"FR", W::Full},
             {"FC", W::Full},
             {"LFE", W::Excluded},
             {"SL", W::Surround},
             {"SR", W::Surround}}},
           {"7.1: the back pair behind the sides",
            8,
            0x63f,
            {{"FL", W::Full},
             {"FR", W::Full},
             {"FC", W::Full},
             {"LFE", W::Excluded},
             {"BL", W::Full},
             {"BR", W::Full},
             {"SL", W::Surround},
             {"SR", W::Surround}}},
           {"six channels without a mask",
            6,
            0,
            {{"FL", W::Full},
             {"FR", W::Full},
             {"FC", W::Full},
             {"LFE", W::Excluded},
             {"BL", W::Surround},
             {"BR", W::Surround}}},
           {"a mask that names too few", 3, 0x3, {{"ch1", W::Full}, {"ch2", W::Full}, {"ch3", W::Full}}},
       }) {
    SCOPED_TRACE(c.name);
    const auto places = channel_places(c.channels, c.mask);
    ASSERT_EQ(places.size(), c.places.size());
    for (std::size_t i = 0; i < places.size(); ++i) {
      EXPECT_EQ(places[i].name, c.places[i].first);
      EXPECT_EQ(places[i].weight, c.places[i].second) << places[i].name;
    }
  }
  EXPECT_EQ(front_pair(channel_places(6, 0x3f)), (std::pair{0u, 1u}));
  EXPECT_EQ(front_pair(channel_places(2, 0)), (std::pair{0u, 1u}));
  EXPECT_FALSE(front_pair(channel_places(1, 0x4)));
}

}  // namespace
}  // namespace trackweld::media
