#pragma once
// The sources the runner's suites share: "video.mp4" and "audio.m4a", two seconds each, made once per suite
// into media_ and removed after it. Base: the suite's own gtest base (::testing::Test, ::testing::TestWithParam).
#include <filesystem>

#include <gtest/gtest.h>

#include "support/temp_home.hpp"

namespace trackweld::testing {

void make_runner_sources(const std::filesystem::path& folder);

template <class Base = ::testing::Test>
class RunnerSources : public Base {
 protected:
  static void SetUpTestSuite() {
    media_ = new TempDir;
    make_runner_sources(media_->path());
  }
  static void TearDownTestSuite() {
    delete media_;
    media_ = nullptr;
  }

  static inline TempDir* media_ = nullptr;
};

}  // namespace trackweld::testing
