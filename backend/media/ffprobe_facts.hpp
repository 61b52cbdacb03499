#pragma once
// Reading a file's facts from ffprobe's JSON report. ffprobe's JSON is taken at face value: a value "is text" only
// when it is a JSON string and numbers are never read as text (nor texts as numbers) except where ffprobe writes a
// number as text. What the report does not say, or says unusably, stays unknown; the reading never fails.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "media/media_facts.hpp"

namespace trackweld::media {

// Reads a report of streams, format and chapters (packets counted or not); the summary is filled.
MediaFacts media_facts_from_report(const nlohmann::json& report);

// "fps" from a rate text such as "30000/1001"; 0 when there is no usable rate.
double frame_rate_from_ratio(const std::string& ratio);

// One run of ffprobe for facts, within a limit that only keeps a hung ffprobe (a stalled network share) from holding a
// run for good.
struct FactsRun {
  std::optional<MediaFacts> facts;
  bool file_refused = false;  // ffprobe ran and could not read the file
  std::string words;          // why there are no facts
};
inline constexpr std::chrono::seconds facts_run_time_limit{300};
FactsRun read_facts_with_ffprobe(const std::filesystem::path& ffprobe, const std::vector<std::string>& args);

}  // namespace trackweld::media
